// Render-target animation: the ".rtx" script of a render target (a size and a list of
// drawing events) and its playback, once per frame, into the target: clear to a colour,
// bind a texture, pick a blend mode, move the quad's texture coordinates (pan, rotate,
// wave) and draw the quad.
//
// Owns: the events. Calls: the target's BeginRender, EndRender and SetSize, the texture
// cache that holds the target (Load, SetTexture, SetBlendMode), the target screen's
// device (Clear) and the DrawQuadUV of the renderer that cache was given.
// Reads: the script text handed to LoadFromText.
//
// Pan moves the quad's coordinates cumulatively and Rotate and Wave keep their own clocks,
// so the picture depends on the time since the load.
#pragma once

#include "Karst3DRender.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_RenderTarget;

class TKarst3D_RTDefaultAniEvent
{
public:
    explicit TKarst3D_RTDefaultAniEvent(TKarst3D_RenderTarget* target) : Target(target) {}
    virtual ~TKarst3D_RTDefaultAniEvent() = default;

    // The event's work for one frame; dt in seconds.
    virtual void Apply(TKarst3D_UVQuad& quad, float dt) = 0;
    // Reads the parameters from the value of the script line; EConvertError for a
    // malformed number.
    virtual void LoadFromString(const std::string& value) = 0;
    // The event as a script line that LoadFromText reads back.
    virtual std::string SaveToString() const = 0;
    // Drops the event's parameters.
    virtual void Reset() = 0;

    TKarst3D_RenderTarget* Target; // not owned; nullptr after Reset of Clear and Render
};

class TKarst3D_RTAniEventClear : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    void LoadFromString(const std::string& value) override;
    std::string SaveToString() const override;
    void Reset() override { Target = nullptr; }
    float Red = 0, Green = 0, Blue = 0, Alpha = 0;
};

class TKarst3D_RTAniEventPan : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    void LoadFromString(const std::string& value) override;
    std::string SaveToString() const override;
    void Reset() override {}
    float SpeedU = 0, SpeedV = 0;
};

class TKarst3D_RTAniEventRender : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    void LoadFromString(const std::string& /*value*/) override {}
    std::string SaveToString() const override { return "Render=True;"; }
    void Reset() override { Target = nullptr; }
};

class TKarst3D_RTAniEventSetTexture : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    // The texture is loaded now through the target's cache; -1 when it cannot be.
    void LoadFromString(const std::string& value) override;
    std::string SaveToString() const override { return "Texture=" + TextureName; }
    void Reset() override;
    std::string TextureName;
    int32_t TextureIndex = -1;
};

class TKarst3D_RTAniEventBlendMode : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    void LoadFromString(const std::string& value) override;
    std::string SaveToString() const override { return "Blend=" + std::to_string(Mode); }
    void Reset() override { Mode = 0; }
    int32_t Mode = 0;
};

class TKarst3D_RTAniEventRotate : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    void LoadFromString(const std::string& value) override;
    std::string SaveToString() const override;
    void Reset() override {}
    float Angle = 0, Speed = 0;
};

class TKarst3D_RTAniEventWave : public TKarst3D_RTDefaultAniEvent
{
public:
    using TKarst3D_RTDefaultAniEvent::TKarst3D_RTDefaultAniEvent;
    void Apply(TKarst3D_UVQuad& quad, float dt) override;
    void LoadFromString(const std::string& value) override;
    std::string SaveToString() const override;
    void Reset() override {}
    float Time = 0, AmpU = 0, AmpV = 0, SpeedU = 0, SpeedV = 0;
};

class TKarst3D_RenderTargetAnimation
{
public:
    // target: the render target painted (not owned). Starts with the default quad.
    explicit TKarst3D_RenderTargetAnimation(TKarst3D_RenderTarget* target);
    // The default quad; the events stay.
    void Reset();
    void AddEvent(std::unique_ptr<TKarst3D_RTDefaultAniEvent> event);
    // Reads a script and ends with the target's SetSize (width and height, 0 when absent).
    // EConvertError ("line n (key): ...") for a width, height or blend value that is not an
    // integer and for a malformed parameter number.
    void LoadFromText(const std::string& text);
    // One frame: BeginRender, every event in order, EndRender; nothing when BeginRender fails.
    void Update(float dt);

    TKarst3D_RenderTarget* Target;
    TKarst3D_UVQuad Quad;
    std::vector<std::unique_ptr<TKarst3D_RTDefaultAniEvent>> Events;
};
