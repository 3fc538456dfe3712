// The map's fog: its settings (read from a "{?FOG" section, which also sets the scene's
// ambient colour) and the device's linear range fog, switched on and off for the scene
// pass. Reads the device through the screen at each call; nothing before it exists.
#pragma once

#include "D3D9Types.h"

#include <string>

class TVexelScreen;

class TKarst3D_Fog
{
public:
    // ambient: the engine's ambient colour, which the section's "ar", "ag", "ab" set.
    TKarst3D_Fog(TVexelScreen* screen, D3DCOLORVALUE* ambient);

    bool Enabled = false;
    D3DCOLORVALUE Colour{};
    float FogStart = 128, FogEnd = 256, FogDensity = 0.5f;

    // Disabled, black, 128 to 256, density 0.5, all sent to the device.
    void Reset();
    // Reads the keys of one section; missing keys keep their values; then sends all.
    // A malformed number raises EConvertError (the map reader reports it).
    bool LoadFromText(const std::string& sectionText);
    // The device first, then the flag.
    void SetEnabled(bool on);
    void SetColor(const D3DCOLORVALUE& colour);
    void SetRange(float start, float end, float density);
    // Sends the stored settings again (after a device reset).
    void Reapply();
    // Device fog on (linear, range based) or off; nothing while not Enabled.
    void EnableDeviceFog(bool on);

private:
    TVexelScreen* Screen = nullptr;
    D3DCOLORVALUE* Ambient = nullptr;
};
