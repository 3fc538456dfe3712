// The vertex store the lightmapper creates: 1,000,001 screen vertices with rhw 1 and the
// texture coordinates of the first four set to the corners of a quad. Nothing draws from it,
// so its 28 MB are made when it is first read, not while the engine starts.
//
// Linked to a screen of the same owner: the first one it meets keeps it until that screen
// is removed.
#pragma once

#include "PlatformComponent.h"
#include "VexelScreen.h"

#include <vector>

constexpr size_t kPrimitiveVertexCount = 1000001;

class TVexelPrimitives : public Platform::TComponent
{
public:
    explicit TVexelPrimitives(Platform::TComponent* owner);

    bool Filled = true;
    // The store, made on the first call.
    std::vector<TVexelScreenVertex>& Vertices();

    TVexelScreen* GetVexelScreen() const { return VexelScreen; }
    void SetVexelScreen(TVexelScreen* screen) { VexelScreen = screen; }
    // A screen that joins the owner links itself (see TVexelScreen's constructor); the
    // removal of the held screen empties the link.
    void Notification(Platform::TComponent* component, Platform::TOperation operation) override;

private:
    TVexelScreen* VexelScreen = nullptr;
    std::vector<TVexelScreenVertex> Store;
};
