// Lights of a map's "{?LIGHTS" section and the light list that puts them on the device's
// fixed-function light slots: all at once, or only those whose range reaches a place (how
// the scene pass lights each mesh instance). The terrain bake and the lightmapper read the
// lights' position, colour, range, brightness and shadow switch directly.
//
// The list owns its lights and hands out indices. It sets device lights through the
// screen's device; results are not looked at, except that a light the device refuses
// (type 0, a direction of zero length or not a number, ...) is never enabled and stays dark.
// Per-frame operations (EnableAll, EnableLightsNear, DisableAll) allocate nothing.
#pragma once

#include "D3D9.h"
#include "Karst3DDefaultActor.h"
#include "Karst3DIDIndex.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;

class TKarst3D_Light : public TKarst3D_DefaultActor
{
public:
    // The defaults: white, radius 256, Pos (0, 0, 0); casts shadows unless dynamic.
    TKarst3D_Light(const std::string& name, bool isDynamic, int32_t id);

    // Fills D3DLight from the fields. A LightType above 2 leaves its Type as it was.
    void UpdateD3DLight();
    float GetRed() const { return Red; }
    float GetGreen() const { return Green; }
    float GetBlue() const { return Blue; }
    // Reads one item line; always True. Conversion errors propagate.
    bool LoadFromString(const std::string& line) override;
    std::string SaveToString() const override;

    D3DLIGHT9 D3DLight{};
    float Radius = 256;                       // range in world units
    float Red = 255, Green = 255, Blue = 255; // whole numbers, 0 to 255 as written (not clamped)
    float Brightness = 256;                   // lightmapper only; 256 is full
    bool IsDynamic;
    bool CastShadows;
    float Att0 = 0, Att1 = 1, Att2 = 0.2f;
    float Falloff = 1;
    float Outercone = 0.5f; // radians; becomes the device's inner angle (Theta), as the data expects
    float Innercone = 1;    // radians; becomes the device's outer angle (Phi)
    uint8_t LightType = 0;  // 0 point, 1 spot, 2 directional; a byte, as stored ("lt=258" gives 2)

private:
    void ApplyKey(const std::string& key, const std::string& value);
};

class TKarst3D_Lights
{
public:
    void SetScreen(TVexelScreen* screen) { Screen = screen; }
    // Stored; no light operation behaves differently with it.
    void SetAtiLightFix(bool on) { AtiLightFix = on; }
    static constexpr int32_t kIDBound = 999999;

    // Appends a light with a new ID; its index, or -1 (nothing added) when every ID is in use.
    int32_t Add(const std::string& name, bool isDynamic);
    // A free ID below kIDBound, or -1.
    int32_t NewID() const;
    // Index of the last light with that ID, or -1.
    int32_t IndexOfID(int32_t id) const;
    int32_t Count() const { return static_cast<int32_t>(Lights.size()); }
    // nullptr for an index out of range.
    TKarst3D_Light* GetLight(int32_t index) const;
    // Removes the light; later ones move down. An index out of range does nothing.
    void Delete(int32_t index);
    void Clear();
    // The "{?LIGHTS" section reader: one light per item line.
    void LoadFromText(const std::string& text);
    // Gouraud shading and specular by On; On puts every light on slot i and enables it,
    // off disables the slots this list enabled.
    void EnableAll(bool on);
    // As EnableAll, but On enables only the lights whose distance from the position is
    // below extra + their radius, on slots from 0 in list order.
    void EnableLightsNear(bool on, const D3DXVECTOR3& position, float extra);
    // True when EnableLightsNear(True, position, extra) would enable a light.
    bool AnyLightNear(const D3DXVECTOR3& position, float extra) const;
    // Disables slots 0 to SlotsUsed - 1; SlotsUsed := 0.
    void DisableAll();
    // Test seam: IDs drawn below bound instead of kIDBound; the list must be empty.
    void SetIDBound(int32_t bound) { IDs.SetBound(bound); }

    TVexelScreen* Screen = nullptr;
    int32_t SlotsUsed = 0;
    bool AtiLightFix = false;
    std::vector<std::unique_ptr<TKarst3D_Light>> Lights;

private:
    IDirect3DDevice9* Device() const;
    void SetCommonStates(IDirect3DDevice9* device, bool on) const;
    void PutOnSlot(IDirect3DDevice9* device, TKarst3D_Light& light, int32_t slot) const;

    TKarst3D_IDIndex<TKarst3D_Light> IDs{kIDBound}; // of the lights made by Add
};
