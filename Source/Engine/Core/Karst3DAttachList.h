// Attachments of one actor to another. Nothing adds a record, so the list stays empty;
// the engine clears it with the map and updates it every frame.
#pragma once

#include "D3DXMath.h"

#include <vector>

class TKarst3D_DefaultActor;

struct TKarst3D_Attachment
{
    D3DXVECTOR3 PosOffset{};
    D3DXVECTOR3 RotOffset{};
    TKarst3D_DefaultActor* Child = nullptr;  // not owned
    TKarst3D_DefaultActor* Parent = nullptr; // not owned
};

class TKarst3D_AttachList
{
public:
    std::vector<TKarst3D_Attachment> Items;

    void Add(const TKarst3D_Attachment& attachment) { Items.push_back(attachment); }
    void Clear() { Items.clear(); }
    // Each record with both actors: the child stands at the parent's position plus the offset
    // turned by the parent's rotation, and turns by the parent's rotation plus the offset.
    void Update();
};
