/*
 * Keeps the fog settings and sends them to the Direct3D 9 device as render states. A section's
 * keys go straight into the fields, and the three setters then send them together. The setters
 * store their values even without a device, so Reapply can send them later. Switching goes through
 * EnableDeviceFog, which acts only while Enabled is set, so the order of flag and call matters.
 */
#include "Karst3DFog.h"

#include "Karst3DTexture.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelScreen.h"

namespace
{}

TKarst3D_Fog::TKarst3D_Fog(TVexelScreen* screen, D3DCOLORVALUE* ambient) : Screen(screen), Ambient(ambient) {}

void TKarst3D_Fog::Reset()
{
    SetEnabled(false);
    SetColor({0, 0, 0, 0});
    SetRange(128, 256, 0.5f);
}

bool TKarst3D_Fog::LoadFromText(const std::string& sectionText)
{
    // A section that turns fog off must not leave the device fog of earlier settings on.
    EnableDeviceFog(false);
    // Gives the ambient keys a place to go when no ambient colour was passed in; their numbers are
    // still parsed.
    D3DCOLORVALUE unusedAmbient{};
    D3DCOLORVALUE& ambient = Ambient != nullptr ? *Ambient : unusedAmbient;
    std::string key, value;
    for (const std::string& line : Platform::SplitLines(sectionText)) {
        if (line.find('=') == std::string::npos)
            continue;
        SplitKeyValue(line, key, value);
        key = Platform::LowerCase(key);
        if (key == "enabled")
            Enabled = Platform::LowerCase(value) == "true";
        else if (key == "begin")
            FogStart = StrToFixed(value);
        else if (key == "end")
            FogEnd = StrToFixed(value);
        else if (key == "density")
            FogDensity = StrToFixed(value);
        else if (key == "r")
            Colour.r = StrToFixed(value);
        else if (key == "g")
            Colour.g = StrToFixed(value);
        else if (key == "b")
            Colour.b = StrToFixed(value);
        else if (key == "ar")
            ambient.r = StrToFixed(value);
        else if (key == "ag")
            ambient.g = StrToFixed(value);
        else if (key == "ab")
            ambient.b = StrToFixed(value);
    }
    // Enabled already holds the section's value here, so true passes the guard in EnableDeviceFog.
    // False sends nothing, which is why fog is switched off at the top.
    SetEnabled(Enabled);
    SetColor(Colour);
    SetRange(FogStart, FogEnd, FogDensity);
    return true;
}

void TKarst3D_Fog::SetEnabled(bool on)
{
    // Must come before the flag changes: with Enabled already false, the guard would swallow the
    // call that turns device fog off.
    EnableDeviceFog(on);
    Enabled = on;
}

void TKarst3D_Fog::SetColor(const D3DCOLORVALUE& colour)
{
    Colour = colour;
    if (IDirect3DDevice9* device = DeviceOf(Screen))
        device->SetRenderState(D3DRS_FOGCOLOR, ColourValueToARGB(colour));
}

void TKarst3D_Fog::SetRange(float start, float end, float density)
{
    FogStart = start;
    FogEnd = end;
    FogDensity = density;
    IDirect3DDevice9* device = DeviceOf(Screen);
    if (device == nullptr)
        return;
    // SetRenderState takes a DWORD, so floats travel as their bit pattern; a numeric cast would
    // turn 0.5 into 0.
    device->SetRenderState(D3DRS_FOGSTART, FloatAsDWord(start));
    device->SetRenderState(D3DRS_FOGEND, FloatAsDWord(end));
    device->SetRenderState(D3DRS_FOGDENSITY, FloatAsDWord(density));
}

void TKarst3D_Fog::Reapply()
{
    SetEnabled(Enabled);
    SetColor(Colour);
    SetRange(FogStart, FogEnd, FogDensity);
}

void TKarst3D_Fog::EnableDeviceFog(bool on)
{
    IDirect3DDevice9* device = DeviceOf(Screen);
    if (!Enabled || device == nullptr)
        return;
    device->SetRenderState(D3DRS_FOGENABLE, on ? TRUE : FALSE);
    device->SetRenderState(D3DRS_RANGEFOGENABLE, on ? TRUE : FALSE);
    if (on)
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
}
