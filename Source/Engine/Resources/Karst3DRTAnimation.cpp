/*
 * Parses a render target's script into a list of events and replays that list each frame.
 * LoadFromText splits the text into lines, MakeEvent turns a key into an event, and the event
 * parses its own value. Update then hands one shared quad through the events in script order, so a
 * Render event draws with the coordinates, texture and blend mode left by the events before it.
 * The quad lives on between frames, which lets Pan accumulate, while Rotate and Wave overwrite its
 * coordinates.
 */
#include "Karst3DRTAnimation.h"

#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelScreen.h"

#include <cmath>
#include <functional>

namespace
{
// Parameter values: pairs of a name, "=", a value and ";". A pair is handed over when its
// ";" arrives; a pair without one at the end is dropped. Names are compared exactly.
void ForEachParameter(const std::string& text, const std::function<void(const std::string&, const std::string&)>& use)
{
    // For "r=0.5;g=1;" the callback gets ("r", "0.5") and then ("g", "1"). Spaces are kept, so "
    // g" would not match "g".
    std::string name, value;
    bool inValue = false;
    for (char c : text) {
        // The "=" only switches to the value and is never stored: "U=1=2;" yields the value "12".
        // A name without "=" is handed over with an empty value.
        if (c == '=') {
            inValue = true;
        } else if (c == ';') {
            use(name, value);
            name.clear();
            value.clear();
            inValue = false;
        } else {
            (inValue ? value : name) += c;
        }
    }
}

// The closing ";" is required, since ForEachParameter hands a pair over only when it meets one.
std::string Pair(const char* name, float value) { return std::string(name) + "=" + FixedToStr(value) + ";"; }

// Expects a lower-case key; LoadFromText lowers it first, so the "Clear=" that SaveToString writes
// is found again. An unknown key gives nullptr, and the line is skipped.
std::unique_ptr<TKarst3D_RTDefaultAniEvent> MakeEvent(const std::string& key, TKarst3D_RenderTarget* target)
{
    if (key == "clear")
        return std::make_unique<TKarst3D_RTAniEventClear>(target);
    if (key == "pan")
        return std::make_unique<TKarst3D_RTAniEventPan>(target);
    if (key == "texture")
        return std::make_unique<TKarst3D_RTAniEventSetTexture>(target);
    if (key == "blend")
        return std::make_unique<TKarst3D_RTAniEventBlendMode>(target);
    if (key == "rotate")
        return std::make_unique<TKarst3D_RTAniEventRotate>(target);
    if (key == "wave")
        return std::make_unique<TKarst3D_RTAniEventWave>(target);
    if (key == "render")
        return std::make_unique<TKarst3D_RTAniEventRender>(target);
    return nullptr;
}

// Lets the events that work through the cache do nothing when there is no target or no cache.
TKarst3D_Textures* CacheOf(const TKarst3D_RenderTarget* target)
{
    return target != nullptr ? target->GetCache() : nullptr;
}
}

void TKarst3D_RTAniEventClear::Apply(TKarst3D_UVQuad& /*quad*/, float /*dt*/)
{
    IDirect3DDevice9* device = Target != nullptr && Target->Screen != nullptr ? Target->Screen->Device : nullptr;
    if (device == nullptr)
        return;
    const D3DCOLORVALUE colour{Red, Green, Blue, Alpha};
    // Depth is cleared to 1.0, the far end of the range, along with the colour, so earlier depths
    // do not hide what is drawn next.
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, ColourValueToARGB(colour), 1.0f, 0);
}

void TKarst3D_RTAniEventClear::LoadFromString(const std::string& value)
{
    ForEachParameter(value, [this](const std::string& name, const std::string& number) {
        if (name == "r")
            Red = StrToFixed(number);
        else if (name == "g")
            Green = StrToFixed(number);
        else if (name == "b")
            Blue = StrToFixed(number);
        else if (name == "a")
            Alpha = StrToFixed(number);
    });
}

std::string TKarst3D_RTAniEventClear::SaveToString() const
{
    return "Clear=" + Pair("r", Red) + Pair("g", Green) + Pair("b", Blue) + Pair("a", Alpha);
}

void TKarst3D_RTAniEventPan::Apply(TKarst3D_UVQuad& quad, float dt)
{
    // The same step for all four corners shifts the picture without distorting it: SpeedU 0.5 and
    // dt 0.02 add 0.01 to each U. The sum is not wrapped.
    for (int k = 0; k < 4; ++k) {
        quad.U[k] += SpeedU * dt;
        quad.V[k] += SpeedV * dt;
    }
}

void TKarst3D_RTAniEventPan::LoadFromString(const std::string& value)
{
    ForEachParameter(value, [this](const std::string& name, const std::string& number) {
        if (name == "U")
            SpeedU = StrToFixed(number);
        else if (name == "V")
            SpeedV = StrToFixed(number);
    });
}

std::string TKarst3D_RTAniEventPan::SaveToString() const { return "Pan=" + Pair("U", SpeedU) + Pair("V", SpeedV); }

void TKarst3D_RTAniEventRender::Apply(TKarst3D_UVQuad& quad, float /*dt*/)
{
    TKarst3D_Textures* cache = CacheOf(Target);
    // The position and size arguments are fixed, so a script can change what the quad shows but
    // not where it is drawn.
    if (cache != nullptr && cache->Render != nullptr)
        cache->Render->DrawQuadUV(quad, D3DXVECTOR3{0, 0, 50}, D3DXVECTOR3{0, 0, 0}, D3DXVECTOR3{1.339f * 100, 100, 1});
}

void TKarst3D_RTAniEventSetTexture::Apply(TKarst3D_UVQuad& /*quad*/, float /*dt*/)
{
    if (TKarst3D_Textures* cache = CacheOf(Target))
        cache->SetTexture(TextureIndex);
}

void TKarst3D_RTAniEventSetTexture::LoadFromString(const std::string& value)
{
    // The value is the bare texture name, not a list of pairs. It is kept even when the load
    // fails, so SaveToString still writes it.
    TextureName = value;
    TKarst3D_Textures* cache = CacheOf(Target);
    TextureIndex = cache != nullptr ? cache->Load(value) : -1;
}

void TKarst3D_RTAniEventSetTexture::Reset()
{
    TextureName.clear();
    TextureIndex = -1;
}

void TKarst3D_RTAniEventBlendMode::Apply(TKarst3D_UVQuad& /*quad*/, float /*dt*/)
{
    if (TKarst3D_Textures* cache = CacheOf(Target))
        cache->SetBlendMode(Mode);
}

// The value is a plain integer; a malformed one raises EConvertError, to which LoadFromText adds
// the line number and key.
void TKarst3D_RTAniEventBlendMode::LoadFromString(const std::string& value) { Mode = Platform::StrToInt(value); }

void TKarst3D_RTAniEventRotate::Apply(TKarst3D_UVQuad& quad, float dt)
{
    // Angle is in radians and keeps growing. The coordinates below are replaced, not added to, so
    // a Pan placed earlier in the script has no effect after this event.
    Angle += dt * Speed;
    const float s = std::sin(Angle), c = std::cos(Angle);
    quad.U[0] = s + 0.5f, quad.V[0] = c - 0.5f;
    quad.U[1] = s + 0.5f, quad.V[1] = s + 0.5f;
    quad.U[2] = c - 0.5f, quad.V[2] = c - 0.5f;
    quad.U[3] = c - 0.5f, quad.V[3] = s + 0.5f;
}

void TKarst3D_RTAniEventRotate::LoadFromString(const std::string& value)
{
    ForEachParameter(value, [this](const std::string& name, const std::string& number) {
        if (name == "Speed")
            Speed = StrToFixed(number);
    });
}

std::string TKarst3D_RTAniEventRotate::SaveToString() const { return "Rotate=" + Pair("Speed", Speed); }

void TKarst3D_RTAniEventWave::Apply(TKarst3D_UVQuad& quad, float dt)
{
    // Moves the default 0 to 1 rectangle as a whole. At Time 0 the sine is 0 and the cosine 1, so
    // with AmpV 0.1 V starts out running from 0.1 to 1.1.
    Time += dt;
    const float su = std::sin(Time * SpeedU) * AmpU;
    const float cv = std::cos(Time * SpeedV) * AmpV;
    quad.U[0] = su + 1, quad.V[0] = cv;
    quad.U[1] = su + 1, quad.V[1] = cv + 1;
    quad.U[2] = su, quad.V[2] = cv;
    quad.U[3] = su, quad.V[3] = cv + 1;
}

void TKarst3D_RTAniEventWave::LoadFromString(const std::string& value)
{
    ForEachParameter(value, [this](const std::string& name, const std::string& number) {
        if (name == "AmpU")
            AmpU = StrToFixed(number);
        else if (name == "AmpV")
            AmpV = StrToFixed(number);
        else if (name == "SpeedU")
            SpeedU = StrToFixed(number);
        else if (name == "SpeedV")
            SpeedV = StrToFixed(number);
    });
}

std::string TKarst3D_RTAniEventWave::SaveToString() const
{
    // Time is not written, so a wave read back starts from the beginning of its cycle.
    return "Wave=" + Pair("AmpU", AmpU) + Pair("AmpV", AmpV) + Pair("SpeedU", SpeedU) + Pair("SpeedV", SpeedV);
}

TKarst3D_RenderTargetAnimation::TKarst3D_RenderTargetAnimation(TKarst3D_RenderTarget* target) : Target(target)
{
    Reset();
}

void TKarst3D_RenderTargetAnimation::Reset()
{
    // The corners run right top, right bottom, left top, left bottom. U is 1 on the right and V is
    // 0 at the top, because V grows downwards while y grows upwards; the three tables must keep
    // the same order.
    static constexpr float kCorners[4][2] = {{0.5f, 0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}};
    static constexpr float kU[4] = {1, 1, 0, 0};
    static constexpr float kV[4] = {0, 1, 0, 1};
    for (int k = 0; k < 4; ++k) {
        Quad.Corners[k] = D3DXVECTOR3{kCorners[k][0], kCorners[k][1], 0};
        Quad.U[k] = kU[k];
        Quad.V[k] = kV[k];
    }
}

void TKarst3D_RenderTargetAnimation::AddEvent(std::unique_ptr<TKarst3D_RTDefaultAniEvent> event)
{
    // Null events are kept out because Update calls each entry without a test.
    if (event)
        Events.push_back(std::move(event));
}

void TKarst3D_RenderTargetAnimation::LoadFromText(const std::string& text)
{
    // Restores only the quad: events from an earlier load stay, and the new ones are appended
    // after them.
    Reset();
    int32_t width = 0, height = 0;
    std::string key, value;
    int32_t lineNumber = 0;
    for (const std::string& line : Platform::SplitLines(text)) {
        // Counted before the empty-line test, so the number in an error message matches the line
        // in the script.
        ++lineNumber;
        if (line.empty())
            continue;
        SplitKeyValue(line, key, value);
        key = Platform::LowerCase(key);
        try {
            if (key == "width") {
                width = Platform::StrToInt(value);
            } else if (key == "height") {
                height = Platform::StrToInt(value);
            } else if (auto event = MakeEvent(key, Target)) {
                // Parsed before it is added, so an event with a malformed number does not enter
                // the list; those from earlier lines remain.
                event->LoadFromString(value);
                AddEvent(std::move(event));
            }
        } catch (const Platform::EConvertError& error) {
            Platform::RaiseConvertErrorAt("line " + std::to_string(lineNumber) + " (" + key + ")", error);
        }
    }
    // Done after the loop so that width and height may stand anywhere in the script. A conversion
    // error leaves before this, with the target's size untouched.
    if (Target != nullptr)
        Target->SetSize(width, height);
}

void TKarst3D_RenderTargetAnimation::Update(float dt)
{
    // EndRender is paired only with a BeginRender that succeeded.
    if (Target == nullptr || !Target->BeginRender())
        return;
    for (const auto& event : Events)
        event->Apply(Quad, dt);
    Target->EndRender();
}
