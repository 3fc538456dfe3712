/*
 * Turns the light lines of a map into device lights and back into text. LoadFromText adds one
 * light per item line and hands the line to the light, whose ApplyKey sets a field for each key it
 * knows; SaveToString writes the fields out again. For drawing, a light's fields are copied into
 * its D3DLIGHT9 just before it goes on a slot, so a changed field shows at the next enabling.
 * SlotsUsed ties the enabling methods to DisableAll, which switches off that many slots. Add,
 * Delete and Clear keep the ID index in step with the list.
 */
#include "Karst3DLight.h"

#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kPlaceholderRange = 99999;
constexpr const char* kSectionHeader = "{?LIGHTS";
constexpr const char* kSectionEnd = "END}";

// In the default rounding mode halves go to even, so 126.5 is written as 126. The colour keys are
// read with StrToInt, so the text must hold no decimals.
std::string WholeNumber(float value) { return std::to_string(static_cast<int64_t>(std::nearbyint(value))); }

std::string FlagText(bool value) { return value ? "-1" : "0"; }

D3DVECTOR ToD3DVector(const D3DXVECTOR3& v) { return D3DVECTOR{v.x, v.y, v.z}; }

// The light reaches a place when it is nearer than its radius plus the extra.
bool Reaches(const TKarst3D_Light& light, const D3DXVECTOR3& position, float extra)
{
    // The comparison is strict: with radius 256 and extra 10, a light 265 away reaches the place
    // and one exactly 266 away does not.
    return Vec3Distance(position, light.Pos) < extra + light.Radius;
}
}

TKarst3D_Light::TKarst3D_Light(const std::string& name, bool isDynamic, int32_t id)
    : IsDynamic(isDynamic), CastShadows(!isDynamic)
{
    Name = name;
    ID = id;
    // 0 is no valid Direct3D light type, so the device refuses the light until UpdateD3DLight has
    // set one of the three real types.
    D3DLight.Type = static_cast<D3DLIGHTTYPE>(0);
}

void TKarst3D_Light::UpdateD3DLight()
{
    static constexpr D3DLIGHTTYPE kTypes[] = {D3DLIGHT_POINT, D3DLIGHT_SPOT, D3DLIGHT_DIRECTIONAL};
    if (LightType < 3)
        D3DLight.Type = kTypes[LightType];
    // Colours are scaled so that 255 becomes 1.0; larger values are not cut, so 510 becomes 2.0.
    // Brightness plays no part here.
    const D3DCOLORVALUE colour{Red / 255.0f, Green / 255.0f, Blue / 255.0f, 1};
    D3DLight.Diffuse = colour;
    D3DLight.Specular = colour;
    D3DLight.Ambient = D3DCOLORVALUE{0, 0, 0, 0};
    D3DLight.Position = ToD3DVector(Pos);
    D3DLight.Direction = ToD3DVector(Rot);
    D3DLight.Range = Radius;
    D3DLight.Falloff = Falloff;
    // Direct3D divides the light by Att0 + Att1 * d + Att2 * d * d. The defaults 0, 1 and 0.2
    // leave a tenth at distance 5 (0 + 5 + 5 = 10).
    D3DLight.Attenuation0 = Att0;
    D3DLight.Attenuation1 = Att1;
    D3DLight.Attenuation2 = Att2;
    D3DLight.Theta = Outercone;
    D3DLight.Phi = Innercone;
}

bool TKarst3D_Light::LoadFromString(const std::string& line)
{
    ForEachItemPiece(line, [this](const std::string& key, const std::string& value) { ApplyKey(key, value); });
    return true;
}

// Looks the key up among the fixed-point fields, then the colours, then the rest; a key that none
// of them takes is ignored. The match is exact, so keys must arrive in lower case.
void TKarst3D_Light::ApplyKey(const std::string& key, const std::string& value)
{
    struct TFixedKey
    {
        const char* Key;
        // A member pointer, so one loop can fill whichever float field the key names.
        float TKarst3D_Light::*Field;
    };
    static constexpr TFixedKey kFixedKeys[] = {
        {"radius", &TKarst3D_Light::Radius},       {"brightness", &TKarst3D_Light::Brightness},
        {"att0", &TKarst3D_Light::Att0},           {"att1", &TKarst3D_Light::Att1},
        {"att2", &TKarst3D_Light::Att2},           {"falloff", &TKarst3D_Light::Falloff},
        {"innercone", &TKarst3D_Light::Innercone}, {"outercone", &TKarst3D_Light::Outercone},
    };
    static constexpr TFixedKey kColourKeys[] = {
        {"r", &TKarst3D_Light::Red}, {"g", &TKarst3D_Light::Green}, {"b", &TKarst3D_Light::Blue}};
    for (const TFixedKey& entry : kFixedKeys)
        if (key == entry.Key) {
            this->*entry.Field = StrToFixed(value);
            return;
        }
    for (const TFixedKey& entry : kColourKeys)
        if (key == entry.Key) {
            this->*entry.Field = static_cast<float>(Platform::StrToInt(value));
            return;
        }
    if (key == "light")
        Name = value;
    else if (ReadPlacementKey(key, value))
        return;
    else if (key == "isdynamic")
        IsDynamic = StrToItemBool(value);
    else if (key == "castshadows")
        CastShadows = StrToItemBool(value);
    else if (key == "lt")
        LightType = static_cast<uint8_t>(Platform::StrToInt(value));
}

std::string TKarst3D_Light::SaveToString() const
{
    std::string line;
    line += "Light=" + Name + ";";
    line += "Pos=" + Vec3ToStr(Pos.x, Pos.y, Pos.z) + ";";
    line += "Rot=" + Vec3ToStr(Rot.x, Rot.y, Rot.z) + ";";
    line += "Scale=" + Vec3ToStr(Scale.x, Scale.y, Scale.z) + ";";
    line += "Radius=" + FixedToStr(Radius) + ";";
    line += "r=" + WholeNumber(Red) + ";";
    line += "g=" + WholeNumber(Green) + ";";
    line += "b=" + WholeNumber(Blue) + ";";
    line += "Brightness=" + FixedToStr(Brightness) + ";";
    line += "IsDynamic=" + FlagText(IsDynamic) + ";";
    line += "CastShadows=" + FlagText(CastShadows) + ";";
    line += "Att0=" + FixedToStr(Att0) + ";";
    line += "Att1=" + FixedToStr(Att1) + ";";
    line += "Att2=" + FixedToStr(Att2) + ";";
    line += "Falloff=" + FixedToStr(Falloff) + ";";
    line += "Innercone=" + FixedToStr(Innercone) + ";";
    line += "Outercone=" + FixedToStr(Outercone) + ";";
    // to_string promotes the byte to int, so type 2 is written as the digit 2 and not as a
    // character code.
    line += "lt=" + std::to_string(LightType) + ";";
    return line;
}

int32_t TKarst3D_Lights::Add(const std::string& name, bool isDynamic)
{
    const int32_t id = NewID();
    if (id < 0)
        return -1;
    // The ID index keeps the light's raw address. That address survives growth of the vector,
    // which moves the unique_ptrs and not the lights.
    Lights.push_back(std::make_unique<TKarst3D_Light>(name, isDynamic, id));
    IDs.Add(id, Lights.back().get());
    return Count() - 1;
}

int32_t TKarst3D_Lights::NewID() const { return IDs.DrawFreeID(); }

int32_t TKarst3D_Lights::IndexOfID(int32_t id) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Lights[static_cast<size_t>(i)]->ID == id)
            return i;
    return -1;
}

TKarst3D_Light* TKarst3D_Lights::GetLight(int32_t index) const
{
    return index >= 0 && index < Count() ? Lights[static_cast<size_t>(index)].get() : nullptr;
}

void TKarst3D_Lights::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    // Must come before the erase, which destroys the light whose ID and address are passed here.
    IDs.Remove(Lights[static_cast<size_t>(index)]->ID, Lights[static_cast<size_t>(index)].get());
    Lights.erase(Lights.begin() + index);
}

void TKarst3D_Lights::Clear()
{
    Lights.clear();
    IDs.Clear();
}

void TKarst3D_Lights::LoadFromText(const std::string& text)
{
    TKarst3D_IDRefusals refusals("lights", IDs.GetBound());
    bool inside = false;
    for (const std::string& line : Platform::SplitLines(text)) {
        // The item test comes before the header test, so a header line only opens the section for
        // the lines after it. Empty lines are skipped, and the first line without '=' closes the
        // section.
        if (inside && !line.empty()) {
            if (line.find('=') == std::string::npos) {
                inside = false;
            } else {
                // The random name lasts only when the line has no light key. Passing false for
                // isDynamic makes CastShadows start as true, and a later isdynamic key does not
                // change that.
                const std::string name = "$LightCreateFromFile" + std::to_string(Platform::Random(kPlaceholderRange));
                if (TKarst3D_Light* light = GetLight(refusals.Check(Add(name, false))))
                    light->LoadFromString(line);
            }
        }
        if (line == kSectionEnd)
            inside = false;
        if (line == kSectionHeader)
            inside = true;
    }
}

IDirect3DDevice9* TKarst3D_Lights::Device() const { return DeviceOf(Screen); }

void TKarst3D_Lights::SetCommonStates(IDirect3DDevice9* device, bool on) const
{
    device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    device->SetRenderState(D3DRS_SPECULARENABLE, on ? TRUE : FALSE);
}

// A light the device refuses keeps its slot disabled, so the slot never shows what it held before.
void TKarst3D_Lights::PutOnSlot(IDirect3DDevice9* device, TKarst3D_Light& light, int32_t slot) const
{
    light.UpdateD3DLight();
    if (SUCCEEDED(device->SetLight(static_cast<DWORD>(slot), &light.D3DLight)))
        device->LightEnable(static_cast<DWORD>(slot), TRUE);
}

void TKarst3D_Lights::EnableAll(bool on)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr)
        return;
    SetCommonStates(device, on);
    if (!on) {
        DisableAll();
        return;
    }
    for (int32_t i = 0; i < Count(); ++i)
        PutOnSlot(device, *Lights[static_cast<size_t>(i)], i);
    // Refused lights count too: slot numbers equal list indices here, so the range has to cover
    // the whole list.
    SlotsUsed = Count();
}

void TKarst3D_Lights::EnableLightsNear(bool on, const D3DXVECTOR3& position, float extra)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr)
        return;
    SetCommonStates(device, on);
    // Switches off the lights of the previous place and sets SlotsUsed to 0, from which the loop
    // below numbers its slots.
    DisableAll();
    if (!on)
        return;
    for (const auto& light : Lights) {
        if (!Reaches(*light, position, extra))
            continue;
        // Slots are packed: if lights 0, 3 and 7 reach the place, they go on slots 0, 1 and 2. A
        // refused light still uses up its number.
        PutOnSlot(device, *light, SlotsUsed);
        ++SlotsUsed;
    }
}

bool TKarst3D_Lights::AnyLightNear(const D3DXVECTOR3& position, float extra) const
{
    return std::any_of(Lights.begin(), Lights.end(),
                       [&](const auto& light) { return Reaches(*light, position, extra); });
}

void TKarst3D_Lights::DisableAll()
{
    // Without a device nothing can be switched off, but the count is still reset.
    IDirect3DDevice9* device = Device();
    if (device != nullptr)
        for (int32_t i = 0; i < SlotsUsed; ++i)
            device->LightEnable(static_cast<DWORD>(i), FALSE);
    SlotsUsed = 0;
}
