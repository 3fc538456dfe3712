// Post effects over the finished scene: the glow. The back buffer is copied into the
// engine's screen texture, its bright parts are isolated in "@System\$HDR_BLUR2" by
// repeated multiplication, blurred into "@System\$HDR_BLUR1" by shifted images, and
// BLUR1 is added over the screen.
//
// Owns: the glow object. The two 512 x 512 targets live in the texture cache (made by
// CreateTargets, which finds them again by name; the cache remakes them after a reset).
// Calls: the texture cache (find, add, bind, blend modes, render targets), the GUI
// (camera, DrawImage, DrawFullScreen), the engine (screen texture and option 10), the
// device (back-buffer and target copies) through a TKarst3D_PostFXCanvas; all of them are
// the ones handed to Initialize, and what is missing is left out.
// Frame order: after the main scene pass, before the GUI.
//
// No image samples the target it is drawn into. Folded (the default), the steps are drawn in
// fewer passes with the same picture, each program blending as the blending unit rounds 8-bit
// colours (the device's blend fold): the bright pass is the full-screen image into BLUR1 and one
// draw of the multiplying images over it into BLUR2, BLUR1's images of BLUR2 one draw, and the
// shifted images of the blur go back and forth between the two targets, each one draw that
// starts from its source's texel at the pixel and blends the shifted image over it (with a
// copy of those texels where the image leaves strips at the edges); no pass waits for a copy,
// and each is handed on to be drawn as soon as its draws are given. Folded, the images also go
// without the depth test, which every one of them passed (each lies at the GUI's one depth over
// a target cleared to 1.0), and without mip filtering (the screen texture and the targets have
// one level); BLUR2 is cleared only when the folded bright pass does not cover it whole, and
// then after the scratch image, in the pass of the multiplying draw. A device that cannot fold,
// or a target that does not clear to zero, gets those images one by one.
// Folded while the screen keeps no alpha, the screen is copied through memory (read back, its
// bright texels found, written into the screen texture) and every image is held to the parts of
// its target that those texels reach, a few rectangles each drawn over by itself (apart for the
// images that blend; the others write the same colour twice): a colour the multiplications take
// to 0 leaves black, and black stays black through every image (in alpha alone the targets
// differ from the steps, which nothing shows); a shifted image of black blended over a colour
// leaves that colour, so the blur's images go only where either target may hold other than
// black. With no bright texel at all both targets are only cleared.
// With Folded off it copies BLUR1 into BLUR2 before each shifted image, as the steps are
// written.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_GUI;
class TKarst3D_EngineOptions;

// The modules the post effects work with; none owned, any may be nullptr.
struct TKarst3D_PostFXModules
{
    TVexelScreen* Screen = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    TKarst3D_GUI* GUI = nullptr;               // camera and image drawing
    TKarst3D_EngineOptions* Options = nullptr; // the screen texture and option 10; no glow without it
};

// A rectangle of pixels (right and bottom outside it) in an image of Width x Height pixels.
struct TKarst3D_GlowArea
{
    int32_t Width = 0, Height = 0;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;

    bool Empty() const { return Right <= Left || Bottom <= Top; }
    bool Whole() const { return Left <= 0 && Top <= 0 && Right >= Width && Bottom >= Height; }
};
using TKarst3D_GlowAreas = std::vector<TKarst3D_GlowArea>;

// What the glow draws with. Rectangles are GUI percent rectangles (X, Y, width, height)
// of the current target, top-left at (2 X, 2 Y).
class TKarst3D_PostFXCanvas
{
public:
    virtual ~TKarst3D_PostFXCanvas() = default;
    // The current render target, whole, into level 0 of the texture.
    virtual void CopyScreen(int32_t texture) = 0;
    // Level 0 of one render-target texture into another of the same size.
    virtual void CopyTarget(int32_t from, int32_t to) = 0;
    virtual void SetCamera() = 0;
    // Binds the texture, then sets the blend mode.
    virtual void Bind(int32_t texture, int32_t blendMode) = 0;
    virtual void DrawImage(float x, float y, float width, float height) = 0;
    // The texture with its own blend mode over (0.01, 0.01, 100.02, 100.02).
    virtual void DrawFullScreen(int32_t texture) = 0;
    // Into the current target (another one): `from` as it stands, then `from`'s shifted
    // image blended over it by mode 3, as drawn over `from` itself.
    virtual void DrawSpread(int32_t from, float x, float y, float width, float height) = 0;
    // Into the current target (of `from`'s size), `from` as it stands, written unblended; false,
    // drawing nothing, when the device cannot.
    virtual bool DrawTexelCopy(int32_t /*from*/) { return false; }
    // Into the current target (of `from`'s size), over the pixels of the shifted image, what
    // DrawSpread leaves there, written unblended (so going twice over a pixel leaves the same);
    // the rest as it was. False, drawing nothing, when the device cannot fold it.
    virtual bool DrawSpreadFolded(int32_t /*from*/, float /*x*/, float /*y*/, float /*width*/, float /*height*/)
    {
        return false;
    }
    // Into the current target, whatever it holds, what a clear to zero, the texture's full-screen
    // image and `multiplies` images of it by mode 5 over (0, 0, 100, 100) leave, in two draws
    // through `scratch` (another target of its size, left changed); `cleared` (the current target's
    // index, or -1) is cleared whole, as ClearTarget does, after the scratch is drawn, so the clear
    // and the second draw go in one pass over the target. False, drawing and clearing nothing,
    // when the device cannot fold them.
    virtual bool DrawBrightPass(int32_t screenTexture, int32_t multiplies, int32_t scratch, int32_t cleared) = 0;
    // Over a target cleared to zero, one draw of what `count` images of the texture by mode 3
    // over the rectangle leave; false, drawing nothing, when the device cannot fold them.
    virtual bool DrawSeed(int32_t texture, int32_t count, float x, float y, float width, float height) = 0;
    // Makes the target current inside the pass of the one begun, without ending it; false
    // when it cannot (no texture).
    virtual bool SwitchTarget(int32_t target) = 0;
    // On: the images below go without the depth test and without mip filtering, which picks
    // nothing from textures of one level but costs a level of detail per pixel (both kept as
    // they were for when it goes off).
    virtual void PlainSampling(bool on) = 0;
    // CopyScreen through memory, which also gives areas of the copy that together hold every
    // texel whose red, green or blue is above `above` (none when no texel is); false, copying
    // nothing, when it cannot.
    virtual bool CopyScreenFindingBright(int32_t /*texture*/, int32_t /*above*/, TKarst3D_GlowAreas& /*areas*/)
    {
        return false;
    }
    // Whether the current target keeps alpha (true when it cannot tell).
    virtual bool KeepsAlpha() { return true; }
    // The images below are drawn once over each of the areas (scaled to the current target's
    // size; images that blend want them apart) and change nothing else of the current target;
    // nullptr: once over all of it.
    virtual void Confine(const TKarst3D_GlowAreas* /*areas*/) {}
    // False when the target cannot be made current.
    virtual bool BeginRender(int32_t target) = 0;
    // Only after a successful BeginRender.
    virtual void ClearTarget(int32_t target) = 0;
    virtual void EndRender(int32_t target) = 0;
};

// The canvas over the modules' cache, GUI and screen device; a missing one draws nothing.
std::unique_ptr<TKarst3D_PostFXCanvas> MakeEngineCanvas(const TKarst3D_PostFXModules& modules);

class TKarst3D_PostFXGlow
{
public:
    explicit TKarst3D_PostFXGlow(const TKarst3D_PostFXModules& modules);

    // Only while Enabled and with a cache: the engine's screen texture on, both targets found
    // or made, sized TargetSize.
    void CreateTargets();
    // The five steps, only while Enabled, the engine's screen texture is on and the screen is
    // wider and taller than 512 pixels. canvas nullptr: the one over the modules.
    void Render(TKarst3D_PostFXCanvas* canvas = nullptr);
    // Whether Render draws at all.
    bool ShouldRender() const;

    TKarst3D_PostFXModules Modules;
    int32_t Blur1Index = -1;
    int32_t Blur2Index = -1;
    bool Enabled = false;
    int32_t PassCountA = 2; // blur passes (option 17)
    int32_t PassCountB = 2; // extra multiply passes (option 18)
    int32_t TargetSize = 512;
    bool Folded = true; // false: the steps as written, one image at a time, the depth test on

private:
    int32_t FindOrAddTarget(const char* name);
    bool ClearsToZero(int32_t target) const;
    void BrightPass(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture);
    bool FindReach(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture);
    void ConfineTo(TKarst3D_PostFXCanvas& canvas, const TKarst3D_GlowAreas& areas);
    void Hold(TKarst3D_PostFXCanvas& canvas, const TKarst3D_GlowAreas& areas);
    bool BlurPass(TKarst3D_PostFXCanvas& canvas);
    void DrawShifted(TKarst3D_PostFXCanvas& canvas, float x, float y, float width, float height);
    void Multiply(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture);
    void Spread(TKarst3D_PostFXCanvas& canvas, TKarst3D_GlowAreas toReach);
    void Passes(TKarst3D_PostFXCanvas& canvas, int32_t screenTexture);

    std::unique_ptr<TKarst3D_PostFXCanvas> OwnCanvas; // over the modules
    bool Confining = false;                           // this frame's folded images are held to Reach
    TKarst3D_GlowAreas Reach;                         // where the bright texels reach in the target drawn last
};

class TKarst3D_PostEffects
{
public:
    // Stores the modules and makes the glow with the same ones.
    void Initialize(const TKarst3D_PostFXModules& modules);
    // Enabled := on, then engine option 10 := 1 or 0 (with an engine).
    void SetEnabled(bool on);
    // SetEnabled(on), the glow's switch and pass counts, then its CreateTargets.
    void SetGlow(bool on, int32_t passCountA, int32_t passCountB);
    // After the cache was emptied: the glow's CreateTargets.
    void Clear();
    // Nothing unless Enabled; else a depth-only clear to 1.0 and, while on, the glow.
    void Render();

    TKarst3D_PostFXModules Modules;
    bool Enabled = false;
    std::unique_ptr<TKarst3D_PostFXGlow> Glow; // nullptr before Initialize
};
