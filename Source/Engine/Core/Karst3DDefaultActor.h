// The base of every placed map item (trigger, sound source, dummy, particle emitter,
// light, mesh instance): name, ID within its list, position, rotation (yaw, pitch, roll in
// radians) and scale, with the item-line reader and writer every kind supplies.
#pragma once

#include "D3DXMath.h"

#include <cstdint>
#include <functional>
#include <string>

class TKarst3D_DefaultActor
{
public:
    virtual ~TKarst3D_DefaultActor() = default;

    std::string Name;
    int32_t ID = 0;
    D3DXVECTOR3 Pos{};
    D3DXVECTOR3 Rot{};
    D3DXVECTOR3 Scale{};

    // Reads one item line into the item; False on failure. Conversion errors propagate.
    virtual bool LoadFromString(const std::string& line) = 0;
    // Writes the item as one item line: "<Kind>=<Name>;Pos=...;Rot=...;Scale=...;" and its own keys.
    virtual std::string SaveToString() const = 0;

    // Reads the keys every kind shares ("pos", "rot", "scale" as vector texts);
    // False for any other key. Conversion errors propagate.
    bool ReadPlacementKey(const std::string& key, const std::string& value);

    int32_t GetID() const { return ID; }
    void SetID(int32_t id) { ID = id; }
    const std::string& GetName() const { return Name; }
    void SetName(const std::string& name) { Name = name; }
};

// Reads the item lines of one section (header to "END}") of the trigger and dummy lists:
// after the exact header line, each non-empty line holding "=" goes to readItem; a line
// without "=" skips the rest of the items and makes the result False, "END}" makes it True.
bool ReadItemSection(const std::string& text, const char* header,
                     const std::function<void(const std::string& line)>& readItem);
