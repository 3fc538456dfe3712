/*
 * Exercises the glow post effect in two ways: against a canvas that writes its calls down as text,
 * and on a Direct3D 9 device whose pixels are read back. The call tests compare the log with lists
 * built by hand for the one-by-one steps and for the folded form, and cover pass counts, failing
 * targets, the screen size and the two blur targets. The pixel tests draw a known frame, run the
 * glow inside the same scene and compare the result with plain or step-by-step frames. SetGlow
 * comes before Folded is chosen and the frame is rendered.
 */
#include "Karst3DPostEffects.h"

#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DVertexDefs.h"
#include "Karst3DLog.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Platform/D3D9/D3D9TestFixture.h"
#include "PlatformRandom.h"
#include "RenderRig.h"
#include "TestSupport.h"
#include "VexelScreen.h"

#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
using Calls = std::vector<std::string>;

// An engine with the stand-in screen, initialised at the given size.
class GlowEngine
{
public:
    // The default size lies above the limit of 512 that ScreenSizeGate checks for both sides, so a
    // test that names no size gets a glow that draws.
    explicit GlowEngine(int32_t width = 800, int32_t height = 600)
    {
        Karst3DLogForm().Clear();
        Engine = std::make_unique<TKarst3D_Engine>(nullptr, Scratch.Path().string());
        Engine->Initialize(nullptr, width, height, 32);
    }
    ~GlowEngine()
    {
        // The engine goes first, so that anything it logs while shutting down is cleared by the
        // next line too, and so that the scratch directory still exists while it shuts down.
        Engine.reset();
        Karst3DLogForm().Clear();
    }
    TKarst3D_PostFXGlow& Glow() { return *Engine->PostEffects->Glow; }

    // Declared before Engine so that it is built first and destroyed last: the engine is given
    // this directory's path.
    TestSupport::ScratchDir Scratch;
    std::unique_ptr<TKarst3D_Engine> Engine;
};

// Writes every call as text: textures by role (S screen, B1, B2), rectangles to 0.01.
class RecordingCanvas : public TKarst3D_PostFXCanvas
{
public:
    explicit RecordingCanvas(TKarst3D_Engine& engine) : Engine(engine) {}

    void CopyScreen(int32_t texture) override { Add("CopyScreen " + Role(texture)); }
    void CopyTarget(int32_t from, int32_t to) override { Add("Copy " + Role(from) + ">" + Role(to)); }
    void SetCamera() override { Add("Camera"); }
    // A bind is not logged by itself. The role and blend mode, such as B2/3, appear in the text of
    // the next DrawImage, so a bind with no image after it leaves no trace.
    void Bind(int32_t texture, int32_t blendMode) override { Bound = Role(texture) + "/" + std::to_string(blendMode); }
    void DrawImage(float x, float y, float width, float height) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "Image %s (%.2f,%.2f,%.2f,%.2f)", Bound.c_str(), x, y, width, height);
        Add(text);
        // The part before the slash is the role, so B2/3 gives B2. A match with the current target
        // means the image would read the texture it is writing, which Direct3D 9 leaves undefined.
        if (Bound.substr(0, Bound.find('/')) == Current)
            ++SelfSamples;
        DepthTested += !DepthSkipped;
    }
    void DrawFullScreen(int32_t texture) override
    {
        Add("Full " + Role(texture));
        DepthTested += !DepthSkipped;
    }
    void DrawSpread(int32_t from, float x, float y, float width, float height) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "Spread %s>%s (%.2f,%.2f,%.2f,%.2f)", Role(from).c_str(), Current.c_str(), x,
                      y, width, height);
        Add(text);
        if (Role(from) == Current)
            ++SelfSamples;
        DepthTested += !DepthSkipped;
    }
    // Leaves no line in the log, so the expected lists do not show whether it was used. Its answer
    // tells the glow whether the device folds.
    bool DrawTexelCopy(int32_t from) override
    {
        if (Role(from) == Current)
            ++SelfSamples;
        return Folds;
    }
    // Writes the same Spread line as DrawSpread, so a device that folds and one that refuses,
    // where DrawSpread is called instead, can be held to the same expected list.
    bool DrawSpreadFolded(int32_t from, float x, float y, float width, float height) override
    {
        if (Folds)
            DrawSpread(from, x, y, width, height);
        return Folds;
    }
    bool DrawBrightPass(int32_t screenTexture, int32_t multiplies, int32_t scratch, int32_t cleared) override
    {
        // The refusal comes before anything is recorded, so Scratch stays empty and the images
        // drawn one by one instead are the only trace.
        if (!Folds)
            return false;
        // A negative index asks for no clear within the draw. The game's counts give a bare
        // "Bright S x9", with no such line before it.
        if (cleared >= 0)
            Add("Clear " + Role(cleared) + " in");
        Add("Bright " + Role(screenTexture) + " x" + std::to_string(multiplies));
        Scratch = Role(scratch);
        if (Scratch == Current)
            ++SelfSamples;
        // Leaves the screen as the bound texture with blend mode 0, so an image drawn afterwards
        // without a new Bind would be logged under that name and fail the comparison.
        Bound = Role(screenTexture) + "/0";
        return true;
    }
    // The images of one rectangle become one line with their count: two of BLUR2 are "Seed B2 x2"
    // where the single steps give two "Image B2/3" lines.
    bool DrawSeed(int32_t texture, int32_t count, float x, float y, float width, float height) override
    {
        if (!Folds)
            return false;
        char text[96];
        std::snprintf(text, sizeof text, "Seed %s x%d (%.2f,%.2f,%.2f,%.2f)", Role(texture).c_str(), count, x, y, width,
                      height);
        Add(text);
        Bound = Role(texture) + "/3";
        return true;
    }
    void PlainSampling(bool on) override
    {
        // Calls must alternate, beginning with true. Two in a row with the same value, or a false
        // with no true before it, fail the test.
        EXPECT_NE(on, DepthSkipped) << "skipped once, then back";
        DepthSkipped = on;
    }
    // Not logged, but the new target shows after the > of the next Spread line. On failure Current
    // keeps its value, so later draws are still checked against the target in use.
    bool SwitchTarget(int32_t target) override
    {
        if (Role(target) == FailingTarget)
            return false;
        Current = Role(target);
        return true;
    }
    bool BeginRender(int32_t target) override
    {
        // Logged before the failure check, so a refused target still shows its Begin.
        // FailedTargetsSkipTheirPasses relies on this when it expects "Begin B1" as the last call.
        Add("Begin " + Role(target));
        if (Role(target) == FailingTarget)
            return false;
        Current = Role(target);
        return true;
    }
    void ClearTarget(int32_t target) override { Add("Clear " + Role(target)); }
    void EndRender(int32_t target) override
    {
        Add("End " + Role(target));
        Current = "screen";
    }

    // Counts whole lines only, so the role, the blend mode and the rectangle to two decimals must
    // all agree.
    int32_t Count(const std::string& call) const
    {
        return static_cast<int32_t>(std::count(Log.begin(), Log.end(), call));
    }

    Calls Log;
    std::string FailingTarget;
    bool Folds = true;       // false: a device that cannot fold blends
    int32_t SelfSamples = 0; // images drawn from the texture being drawn into
    std::string Scratch;     // the target the folded bright pass goes through
    int32_t DepthTested = 0; // images drawn with the depth test as the frame left it
    bool DepthSkipped = false;

private:
    // The indices are read from the engine at each call, so the names follow the targets when
    // their indices change. Any other texture is shown as its number.
    std::string Role(int32_t index) const
    {
        if (index == Engine.GetScreenTextureIndex())
            return "S";
        if (index == Engine.PostEffects->Glow->Blur1Index)
            return "B1";
        if (index == Engine.PostEffects->Glow->Blur2Index)
            return "B2";
        return std::to_string(index);
    }
    void Add(const std::string& call) { Log.push_back(call); }

    TKarst3D_Engine& Engine;
    std::string Bound;
    std::string Current = "screen";
};

// The calls of the game's glow (passes 2 and 8) before its blur: the screen copied, the
// bright pass of nine images into BLUR2, then BLUR1 begun with BLUR2 spread over it twice.
Calls GameGlowBeforeTheBlur()
{
    Calls expected = {"CopyScreen S", "Camera", "Begin B2", "Clear B2", "Full S"};
    // A second count of 8 gives 8 + 1 = 9 multiplications by the screen, on top of the copy that
    // "Full S" has drawn.
    expected.insert(expected.end(), 9, "Image S/5 (0.00,0.00,100.00,100.00)");
    expected.insert(expected.end(), {"End B2", "Begin B1", "Clear B1"});
    expected.insert(expected.end(), 2, "Image B2/3 (-0.30,-0.30,100.00,100.00)");
    return expected;
}

// The steps one by one, as they are defined.
TEST(PostFXGlow, PassesOfTheGameCounts)
{
    GlowEngine engine;
    engine.Engine->PostEffects->SetGlow(true, 2, 8);
    // The plain calls must be used even though this canvas would accept the folded ones.
    engine.Glow().Folded = false;
    RecordingCanvas canvas(*engine.Engine);
    engine.Glow().Render(&canvas);

    Calls expected = GameGlowBeforeTheBlur();
    // Each string holds the four images of one pass, split at the bars. The shift is 0.10 in the
    // first pass and 0.20 in the second, and the size changes by the same amount: 0.10 goes with
    // 100.10 and -0.10 with 99.90.
    for (const char* rects : {"(0.10,0.00,100.10,100.00)|(0.00,0.10,100.00,100.10)|(0.00,-0.10,100.00,99.90)|"
                              "(-0.10,0.00,99.90,100.00)",
                              "(0.20,0.00,100.20,100.00)|(0.00,0.20,100.00,100.20)|(0.00,-0.20,100.00,99.80)|"
                              "(-0.20,0.00,99.80,100.00)"}) {
        std::string all = rects;
        // For the last piece find gives npos, which min turns into the length of the string. Start
        // then becomes that length plus one and the loop ends, so four rectangles give four copies
        // and four images.
        for (size_t start = 0; start <= all.size();) {
            size_t end = std::min(all.find('|', start), all.size());
            // BLUR1 is the target being drawn into, so its contents go to BLUR2 before each
            // shifted image and are read from there. Without the copy the image would sample its
            // own target.
            expected.push_back("Copy B1>B2");
            expected.push_back("Image B2/3 " + all.substr(start, end - start));
            start = end + 1;
        }
    }
    expected.insert(expected.end(), {"End B1", "Image B1/1 (-0.01,-0.01,100.02,100.02)"});
    EXPECT_EQ(canvas.Log, expected);
    EXPECT_EQ(canvas.SelfSamples, 0) << "no image samples the target it is drawn into";
    // One copy of the screen, nine multiplications, two spreads, eight shifted images and the last
    // one over the screen make 21.
    EXPECT_EQ(canvas.DepthTested, 1 + 9 + 2 + 8 + 1) << "the depth test as it stands";
}

// Folded, the bright pass is one draw over BLUR2 left uncleared, BLUR1's images of BLUR2 one
// draw, and the shifted images go back and forth between the targets, the last one into BLUR1;
// a device that cannot fold gets the bright pass and BLUR1's images one by one.
TEST(PostFXGlow, FoldedPassesOfTheGameCounts)
{
    for (bool folds : {true, false}) {
        GlowEngine engine;
        engine.Engine->PostEffects->SetGlow(true, 2, 8);
        RecordingCanvas canvas(*engine.Engine);
        canvas.Folds = folds;
        engine.Glow().Render(&canvas);

        Calls expected = {"CopyScreen S", "Camera",   "Begin B2", "Bright S x9",
                          "End B2",       "Begin B1", "Clear B1", "Seed B2 x2 (-0.30,-0.30,100.00,100.00)"};
        // Only the start of the list changes, as the shifted images are Spread lines in both runs.
        if (!folds)
            expected = GameGlowBeforeTheBlur();
        // The shifts come in the same order as in the single steps. Each pass has four images, an
        // even number, so a chain that starts from BLUR1 ends in BLUR1, which the last image then
        // reads.
        const char* passes[] = {"B1>B2 (0.10,0.00,100.10,100.00)", "B2>B1 (0.00,0.10,100.00,100.10)",
                                "B1>B2 (0.00,-0.10,100.00,99.90)", "B2>B1 (-0.10,0.00,99.90,100.00)",
                                "B1>B2 (0.20,0.00,100.20,100.00)", "B2>B1 (0.00,0.20,100.00,100.20)",
                                "B1>B2 (0.00,-0.20,100.00,99.80)", "B2>B1 (-0.20,0.00,99.80,100.00)"};
        for (const char* pass : passes)
            expected.push_back(std::string("Spread ") + pass);
        expected.insert(expected.end(), {"End B1", "Image B1/1 (-0.01,-0.01,100.02,100.02)"});
        EXPECT_EQ(canvas.Log, expected) << "folds " << folds;
        EXPECT_EQ(canvas.Scratch, folds ? "B1" : "") << "BLUR1, drawn over again after";
        EXPECT_EQ(canvas.SelfSamples, 0);
        // In the run that refuses to fold this includes "Full S" and the nine multiplications, so
        // the depth test must be off before the bright pass starts.
        EXPECT_EQ(canvas.DepthTested, 0) << "no image goes through the depth test";
        EXPECT_FALSE(canvas.DepthSkipped) << "the depth test is back as it was";
    }
}

// A target that does not clear to zero gets its images one by one, as the fold starts from zero.
TEST(PostFXGlow, TargetsClearedToAColourAreNotFolded)
{
    GlowEngine engine;
    engine.Engine->PostEffects->SetGlow(true, 2, 8);
    TKarst3D_Engine& e = *engine.Engine;
    // The colour stays zero and only alpha is changed, which is already enough to rule the fold
    // out.
    for (int32_t index : {engine.Glow().Blur1Index, engine.Glow().Blur2Index})
        dynamic_cast<TKarst3D_RenderTarget&>(*e.Textures->Get(index)).ClearColor = {0, 0, 0, 0.5f};
    RecordingCanvas canvas(e);
    engine.Glow().Render(&canvas);
    Calls expected = GameGlowBeforeTheBlur();
    // Compares the first 19 calls (5 + 9 + 3 + 2), up to BLUR1's two images of BLUR2. How the
    // shifted images follow is left open here.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), canvas.Log.begin())) << canvas.Log[3];
}

// Checks that zero and negative counts drop their own images but keep the copy of the screen, the
// clearing of BLUR1 and the last image, in the single steps and folded alike.
TEST(PostFXGlow, PassCountEdges)
{
    struct Case
    {
        // Multiplies is B + 1 but not below 0, so B = 0 gives 1 while -1 and -3 give 0. Spreads is
        // A, and Shifted is four images for each of the A passes, so A = 2 gives 8.
        int32_t A, B;
        int32_t Multiplies, Spreads, Shifted;
    } cases[] = {{2, 0, 1, 2, 8}, {2, -1, 0, 2, 8}, {0, 0, 1, 0, 0}, {0, -3, 0, 0, 0}};
    for (const Case& c : cases)
        for (bool folded : {false, true}) {
            GlowEngine engine;
            engine.Engine->PostEffects->SetGlow(true, c.A, c.B);
            engine.Glow().Folded = folded;
            RecordingCanvas canvas(*engine.Engine);
            engine.Glow().Render(&canvas);
            // Folded, the multiplications are one draw; without any, the copy alone is drawn.
            const bool bright = folded && c.Multiplies > 0;
            EXPECT_EQ(canvas.Count("Bright S x" + std::to_string(c.Multiplies)), bright ? 1 : 0) << c.A << "," << c.B;
            EXPECT_EQ(canvas.Count("Image S/5 (0.00,0.00,100.00,100.00)"), bright ? 0 : c.Multiplies);
            EXPECT_EQ(canvas.Count("Full S"), bright ? 0 : 1);
            char seed[64];
            std::snprintf(seed, sizeof seed, "Seed B2 x%d (-0.30,-0.30,100.00,100.00)", c.Spreads);
            EXPECT_EQ(canvas.Count(seed), folded && c.Spreads > 0 ? 1 : 0) << c.A << "," << c.B;
            EXPECT_EQ(canvas.Count("Image B2/3 (-0.30,-0.30,100.00,100.00)"), folded ? 0 : c.Spreads);
            // rfind with position 0 tests whether the line starts with the prefix. Folded, the
            // Spread lines are counted; otherwise the copies are, since each shifted image has
            // exactly one copy before it.
            const auto shifted = std::count_if(canvas.Log.begin(), canvas.Log.end(), [folded](const std::string& call) {
                return call.rfind(folded ? "Spread " : "Copy B1>B2", 0) == 0;
            });
            EXPECT_EQ(shifted, c.Shifted);
            // BLUR1 is cleared and added to the screen even with A = 0, when no image has been
            // drawn into it.
            EXPECT_EQ(canvas.Count("Clear B1"), 1);
            EXPECT_EQ(canvas.Log.back(), "Image B1/1 (-0.01,-0.01,100.02,100.02)");
        }
}

TEST(PostFXGlow, FailedTargetsSkipTheirPasses)
{
    GlowEngine engine;
    engine.Engine->PostEffects->SetGlow(true, 2, 8);
    RecordingCanvas bright(*engine.Engine);
    bright.FailingTarget = "B2";
    engine.Glow().Render(&bright);
    EXPECT_EQ(bright.Count("Full S") + bright.Count("Bright S x9"), 0);
    // A Begin that failed must not be followed by an End for the same target.
    EXPECT_EQ(bright.Count("End B2"), 0);
    EXPECT_EQ(bright.Count("Clear B1"), 1) << "the blur still runs";
    EXPECT_EQ(bright.SelfSamples, 0) << "without BLUR2 the shifted images are left out";
    EXPECT_EQ(bright.Log.back(), "Image B1/1 (-0.01,-0.01,100.02,100.02)");

    // A new canvas brings an empty log and its own failing target, while the engine and its glow
    // settings stay the same.
    RecordingCanvas blur(*engine.Engine);
    blur.FailingTarget = "B1";
    engine.Glow().Render(&blur);
    EXPECT_EQ(blur.Count("Clear B1"), 0);
    // The bright pass into BLUR2 has run by now, but the last image is dropped because BLUR1 holds
    // no blur of this frame.
    EXPECT_EQ(blur.Log.back(), "Begin B1") << "nothing is added over the screen";
    EXPECT_FALSE(blur.DepthSkipped) << "the depth test is back as it was";
}

TEST(PostFXGlow, ScreenSizeGate)
{
    struct Case
    {
        // Both sides must be larger than 512. A single side of exactly 512 stops the glow, and 513
        // by 513 is enough.
        int32_t Width, Height;
        bool Draws;
    } cases[] = {{800, 600, true}, {800, 512, false}, {512, 600, false}, {513, 513, true}};
    for (const Case& c : cases) {
        GlowEngine engine(c.Width, c.Height);
        engine.Engine->PostEffects->SetGlow(true, 2, 8);
        RecordingCanvas canvas(*engine.Engine);
        engine.Glow().Render(&canvas);
        EXPECT_EQ(!canvas.Log.empty(), c.Draws) << c.Width << "x" << c.Height;
    }
    GlowEngine engine;
    engine.Engine->PostEffects->SetGlow(true, 2, 8);
    // SetGlow has just turned this option on, so it must be turned off afterwards for the glow to
    // find no screen texture.
    engine.Engine->SetOption(eoScreenTexture, 0);
    RecordingCanvas canvas(*engine.Engine);
    engine.Glow().Render(&canvas);
    EXPECT_TRUE(canvas.Log.empty()) << "no screen texture, no glow";
}

TEST(PostEffects, SetGlowMakesTheTargets)
{
    GlowEngine engine;
    TKarst3D_Engine& e = *engine.Engine;
    // Looks the name up anew each time, as the index may differ after ClearMap. Gives null when
    // there is no such texture or it is not a render target.
    auto target = [&e](const char* name) {
        return dynamic_cast<TKarst3D_RenderTarget*>(e.Textures->Get(e.Textures->IndexOfName(name)));
    };
    EXPECT_EQ(target("@System\\$HDR_BLUR1"), nullptr) << "nothing while the glow is off";
    e.PostEffects->SetGlow(true, 0, 0);
    EXPECT_TRUE(e.PostEffects->Enabled);
    // The default of -1 is neither 0 nor 1, so an option that was never set cannot pass for on or
    // off.
    EXPECT_EQ(e.GetOption(eoScreenTexture, -1), 1);
    EXPECT_EQ(e.GetOption(eoGlow, -1), 1);
    for (const char* name : {"@System\\$HDR_BLUR1", "@System\\$HDR_BLUR2"}) {
        // Stops the test on null, since the next lines read through the pointer.
        ASSERT_NE(target(name), nullptr) << name;
        EXPECT_EQ(target(name)->Width, 512);
        EXPECT_EQ(target(name)->Height, 512);
    }
    EXPECT_EQ(e.PostEffects->Glow->Blur1Index, e.Textures->IndexOfName("@System\\$HDR_BLUR1"));
    // Changing the counts while the glow is on must reuse both targets. A rise here would mean
    // that each change of the glow leaves more textures behind.
    const int32_t count = e.Textures->Count();
    e.PostEffects->SetGlow(true, 2, 8);
    EXPECT_EQ(e.Textures->Count(), count) << "found again by name";

    e.ClearMap();
    EXPECT_NE(target("@System\\$HDR_BLUR1"), nullptr) << "made again after the map clear";
    // The index kept by the glow must agree with a fresh lookup after the clear, or the glow would
    // draw with whatever texture now has the old number.
    EXPECT_EQ(e.PostEffects->Glow->Blur2Index, e.Textures->IndexOfName("@System\\$HDR_BLUR2"));

    e.PostEffects->SetGlow(false, 0, 0);
    EXPECT_FALSE(e.PostEffects->Enabled);
    EXPECT_EQ(e.GetOption(eoScreenTexture, -1), 0);
    EXPECT_NE(target("@System\\$HDR_BLUR2"), nullptr) << "the targets stay";
}

// Post effects use only the modules they are given: before Initialize every call is inert,
// and without an engine the glow makes its targets in its cache but never turns the screen
// texture on or draws, even while another engine is the global one.
TEST(PostEffects, WithoutAnEngineTheGlowNeverDraws)
{
    TKarst3D_PostEffects idle;
    idle.SetGlow(true, 2, 8);
    idle.Clear();
    idle.Render();
    // The switch is remembered even though there was nothing to make targets in.
    EXPECT_TRUE(idle.Enabled);

    TestSupport::ScratchDir scratch;
    EngineScope global(scratch.Str());
    global->Initialize(nullptr, 800, 600, 32);
    TKarst3D_PostEffects effects;
    // Hands over the global engine's screen, textures and GUI, but not the engine itself.
    effects.Initialize({.Screen = global->Screen, .Textures = global->Textures.get(), .GUI = global->GUI.get()});
    effects.SetGlow(true, 2, 8);
    EXPECT_GE(global->Textures->IndexOfName("@System\\$HDR_BLUR1"), 0);
    EXPECT_EQ(global->GetOption(eoScreenTexture, -1), 0) << "no engine of its own to switch";
    EXPECT_FALSE(effects.Glow->ShouldRender());
    // The canvas uses the global engine only to name textures. The glow under test is the one in
    // effects, and it must leave this log empty.
    RecordingCanvas canvas(*global);
    effects.Glow->Render(&canvas);
    EXPECT_TRUE(canvas.Log.empty());
    effects.Render();
}

// The glow of a real frame: the engine's glow steps drawn on a device with a canvas that
// places percent rectangles on the current target as the GUI does.
class GlowPixels : public D3D9Device
{
protected:
    // The device can be this small because the size that decides whether the glow draws is the one
    // given to GlowEngine, 800 by 600, and not that of this back buffer.
    static constexpr int kScreen = 128;

    // Maps the engine's texture indices to real textures. It must be built while the back buffer
    // is the current target, since the constructor keeps that surface for EndRender to put back.
    class DeviceCanvas : public TKarst3D_PostFXCanvas
    {
    public:
        DeviceCanvas(IDirect3DDevice9* device, std::map<int32_t, ComPtr<IDirect3DTexture9>> textures)
            : Dev(device), Textures(std::move(textures))
        {
            Dev->GetRenderTarget(0, BackBuffer.ReleaseAndGetAddressOf());
        }
        void CopyScreen(int32_t texture) override
        {
            ComPtr<IDirect3DSurface9> current;
            Dev->GetRenderTarget(0, current.ReleaseAndGetAddressOf());
            // The back buffer and the screen texture are both kScreen on a side, so the unfiltered
            // copy is pixel for pixel. CopyTarget likewise works between two targets of 512.
            Dev->StretchRect(current.Get(), nullptr, Level0(texture).Get(), nullptr, D3DTEXF_NONE);
        }
        void CopyTarget(int32_t from, int32_t to) override
        {
            Dev->StretchRect(Level0(from).Get(), nullptr, Level0(to).Get(), nullptr, D3DTEXF_NONE);
        }
        void SetCamera() override {}
        void Bind(int32_t texture, int32_t blendMode) override
        {
            // Source and destination factors by blend mode. Mode 1 adds, and mode 5 multiplies
            // what is there by the image. Mode 3 gives s*s + d*(1 - s), so s = 1 replaces the
            // target and s = 0 leaves it alone. A mode not listed here throws at the lookup.
            static const std::map<int32_t, std::pair<DWORD, DWORD>> kBlends = {
                {0, {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA}},
                {1, {D3DBLEND_ONE, D3DBLEND_ONE}},
                {3, {D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR}},
                {5, {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR}}};
            Dev->SetTexture(0, Textures.at(texture).Get());
            Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            Dev->SetRenderState(D3DRS_SRCBLEND, kBlends.at(blendMode).first);
            Dev->SetRenderState(D3DRS_DESTBLEND, kBlends.at(blendMode).second);
        }
        void DrawImage(float x, float y, float width, float height) override
        {
            D3DVIEWPORT9 view;
            Dev->GetViewport(&view);
            // One percent of the viewport, which Direct3D 9 sets to the whole target on
            // SetRenderTarget, so the same rectangle fits the 128 back buffer and the 512 targets.
            const float w = static_cast<float>(view.Width) / 100, h = static_cast<float>(view.Height) / 100;
            // The position counts double and the size once; the half pixel lines texels up with
            // pixels in Direct3D 9. On a 512 target x = 0.10 gives 2 * 0.10 * 5.12 - 0.5 = 0.524,
            // a shift of about one texel, and a width of 100.10 ends at 513.036.
            const float x0 = 2 * x * w - 0.5f, y0 = 2 * y * h - 0.5f;
            const float x1 = x0 + width * w, y1 = y0 + height * h;
            const ScreenVertex v[6] = {{x0, y0, 0, 1, 0xFFFFFFFF, 0, 0}, {x1, y0, 0, 1, 0xFFFFFFFF, 1, 0},
                                       {x0, y1, 0, 1, 0xFFFFFFFF, 0, 1}, {x1, y0, 0, 1, 0xFFFFFFFF, 1, 0},
                                       {x1, y1, 0, 1, 0xFFFFFFFF, 1, 1}, {x0, y1, 0, 1, 0xFFFFFFFF, 0, 1}};
            Dev->SetFVF(kScreenFVF);
            Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
        }
        void DrawFullScreen(int32_t texture) override
        {
            Bind(texture, 0);
            // Slightly larger than the target so that no edge pixel is missed: at 512 it runs from
            // about -0.40 to 511.70, which covers the pixel centres 0 to 511.
            DrawImage(0.01f, 0.01f, 100.02f, 100.02f);
        }
        bool BeginRender(int32_t target) override { return SUCCEEDED(Dev->SetRenderTarget(0, Level0(target).Get())); }
        // Clears all four channels to zero, alpha included, and leaves the depth buffer alone.
        void ClearTarget(int32_t) override { Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0); }
        void EndRender(int32_t) override { Dev->SetRenderTarget(0, BackBuffer.Get()); }
        // The steps one by one only (the engine's canvas folds them).
        void DrawSpread(int32_t, float, float, float, float) override { ADD_FAILURE() << "folded step"; }
        bool SwitchTarget(int32_t) override
        {
            ADD_FAILURE() << "folded step";
            return false;
        }
        void PlainSampling(bool) override { ADD_FAILURE() << "folded step"; }
        bool DrawBrightPass(int32_t, int32_t, int32_t, int32_t) override
        {
            ADD_FAILURE() << "folded step";
            return false;
        }
        bool DrawSeed(int32_t, int32_t, float, float, float, float) override
        {
            ADD_FAILURE() << "folded step";
            return false;
        }

    private:
        // StretchRect and SetRenderTarget take surfaces, so level 0 is fetched for each use. An
        // index that was not handed to the constructor throws.
        ComPtr<IDirect3DSurface9> Level0(int32_t texture)
        {
            ComPtr<IDirect3DSurface9> surface;
            Textures.at(texture)->GetSurfaceLevel(0, surface.ReleaseAndGetAddressOf());
            return surface;
        }

        IDirect3DDevice9* Dev;
        std::map<int32_t, ComPtr<IDirect3DTexture9>> Textures;
        ComPtr<IDirect3DSurface9> BackBuffer;
    };

    ComPtr<IDirect3DTexture9> Target(UINT size)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(Dev->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     texture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        return texture;
    }

    // One frame: black, optionally a white square in the middle, then the glow.
    std::vector<uint32_t> Frame(bool square, bool glowOn)
    {
        GlowEngine engine;
        engine.Engine->PostEffects->SetGlow(glowOn, 8, 8);
        TKarst3D_PostFXGlow& glow = engine.Glow();
        // DeviceCanvas reports a failure for folded calls, so the glow must take its steps one by
        // one here.
        glow.Folded = false;
        DeviceCanvas canvas(Dev.Get(), {{engine.Engine->GetScreenTextureIndex(), Target(kScreen)},
                                        {glow.Blur1Index, Target(512)},
                                        {glow.Blur2Index, Target(512)}});
        PlainStates();
        // The frame of 128 is scaled to targets of 512 and the shifts are not whole texels, so the
        // images need filtering to blend neighbouring texels.
        Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // Images that reach past an edge repeat the border texel instead of bringing in the
        // opposite side.
        Dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        Dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        Dev->BeginScene();
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        // With no texture and no blending the square is written in its plain vertex colour.
        Dev->SetTexture(0, nullptr);
        Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        if (square)
            DrawScreenQuad(56, 56, 72, 72, 0xFFFFFFFFu);
        // Called with the glow off as well, so the plain frame also checks that a disabled glow
        // draws nothing.
        glow.Render(&canvas);
        Dev->EndScene();
        return ReadBack();
    }
};

TEST_F(GlowPixels, BrightPixelsSpreadAndBlackStaysBlack)
{
    Create(kScreen, kScreen);
    const std::vector<uint32_t> plain = Frame(true, false);
    const std::vector<uint32_t> glowing = Frame(true, true);
    // The point two pixels left of the square is black without the glow, so the red found there
    // below can only come from the effect.
    EXPECT_EQ(Pixel(plain, 54, 64), 0xFF000000u);
    EXPECT_EQ(Pixel(glowing, 64, 64), 0xFFFFFFFFu) << "the square stays white";
    for (auto [x, y] : {std::pair{54, 64}, {74, 64}, {64, 54}, {64, 74}}) {
        const uint32_t red = (Pixel(glowing, UINT(x), UINT(y)) >> 16) & 0xFF;
        EXPECT_GT(red, 8u) << "a glow just outside the square at " << x << "," << y;
    }
    for (auto [x, y] : {std::pair{2, 2}, {125, 2}, {2, 125}, {125, 125}, {20, 64}})
        EXPECT_EQ(Pixel(glowing, UINT(x), UINT(y)), 0xFF000000u) << "far from the square at " << x << "," << y;

    const std::vector<uint32_t> black = Frame(false, true);
    // Setting alpha on both sides takes it out of the comparison, so that only the colour has to
    // be black.
    for (uint32_t pixel : black)
        ASSERT_EQ(pixel | 0xFF000000u, 0xFF000000u);
}
}

namespace
{
// The engine's own glow (its cache's targets, the GUI's camera and images, the renderer's
// quads) over a frame with a white square, on an 800 x 600 device.
class EngineGlowPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Engine.Create(Scratch.Path().string());
        // A fatal failure here keeps the test body from running without a device.
        ASSERT_TRUE(Engine.Open(800, 600)) << Engine.Error;
    }
    void TearDown() override
    {
        Engine.Free();
        Karst3DLogForm().Clear();
    }

    // One frame: black, a white square at (380, 280)-(420, 320) when asked, the post effects;
    // the red channel of the row through the square's middle.
    std::vector<int> FrameRow(bool square)
    {
        IDirect3DDevice9* device = Engine->Screen->Device;
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Engine->Textures->SetTexture(-1);
        Engine->Textures->SetBlendMode(-1);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        // Without the square the same quad is still drawn, in black, so the two kinds of frame
        // differ only in its colour.
        const D3DCOLOR white = square ? 0xFFFFFFFFu : 0xFF000000u;
        const ScreenVertex v[4] = {{380, 280, 0, 1, white, 0, 0},
                                   {420, 280, 0, 1, white, 1, 0},
                                   {380, 320, 0, 1, white, 0, 1},
                                   {420, 320, 0, 1, white, 1, 1}};
        device->SetFVF(kScreenFVF);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        // As the scene pass leaves the vertex format and the sampler.
        device->SetFVF(kFVFLitVertex);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // Must run before EndScene, since the glow draws on the same device as part of this frame.
        Engine->PostEffects->Render();
        device->EndScene();
        // Row 300 lies halfway between the square's top at 280 and its bottom at 320.
        return ReadRow(300);
    }

    // One frame of a hundred overlapping quads with colour gradients, dark to `brightest` (a
    // small quad has it in every channel), white squares of 6 pixels at the given corners, then
    // the post effects; the frame as A8R8G8B8 values.
    std::vector<uint32_t> PatternFrame(int brightest = 255, const std::vector<std::pair<float, float>>& white = {},
                                       float whiteSize = 6)
    {
        IDirect3DDevice9* device = Engine->Screen->Device;
        device->BeginScene();
        // The channels are 16, 32 and 48, below the 127 at which a colour dies in nine
        // multiplications, so the background adds no glow of its own.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
        Engine->Textures->SetTexture(-1);
        Engine->Textures->SetBlendMode(-1);
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        device->SetFVF(kScreenFVF);
        // The fixed seed makes each call with the same arguments draw the same frame. The tests
        // rely on this to compare frames that differ only in the glow.
        Platform::SetRandSeed(11);
        auto channel = [brightest] { return static_cast<D3DCOLOR>(Platform::Random(brightest + 1)); };
        auto colour = [&] { return 0xFF000000u | channel() << 16 | channel() << 8 | channel(); };
        for (int i = 0; i < 100; ++i) {
            const float x = float(Platform::Random(760)), y = float(Platform::Random(560));
            const float w = 8 + float(Platform::Random(200)), h = 8 + float(Platform::Random(200));
            const ScreenVertex v[4] = {{x, y, 0, 1, colour(), 0, 0},
                                       {x + w, y, 0, 1, colour(), 1, 0},
                                       {x, y + h, 0, 1, colour(), 0, 1},
                                       {x + w, y + h, 0, 1, colour(), 1, 1}};
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
        }
        // The product puts the value into all three channels, 128 becoming 0x808080. The random
        // colours may miss the upper limit, so this mark makes sure that some pixels have exactly
        // that value.
        const D3DCOLOR top = 0xFF000000u | static_cast<D3DCOLOR>(brightest) * 0x010101u;
        const ScreenVertex mark[4] = {{300, 300, 0, 1, top, 0, 0},
                                      {304, 300, 0, 1, top, 1, 0},
                                      {300, 304, 0, 1, top, 0, 1},
                                      {304, 304, 0, 1, top, 1, 1}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, mark, sizeof(ScreenVertex));
        // Drawn last and with the depth test off, so no pattern quad covers a white square.
        for (auto [x, y] : white) {
            const float size = whiteSize;
            const ScreenVertex square[4] = {{x, y, 0, 1, 0xFFFFFFFFu, 0, 0},
                                            {x + size, y, 0, 1, 0xFFFFFFFFu, 1, 0},
                                            {x, y + size, 0, 1, 0xFFFFFFFFu, 0, 1},
                                            {x + size, y + size, 0, 1, 0xFFFFFFFFu, 1, 1}};
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof(ScreenVertex));
        }
        // As the scene pass leaves them: the vertex format, the sampler, no lighting.
        device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->SetFVF(kFVFLitVertex);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        Engine->PostEffects->Render();
        device->EndScene();
        UINT width = 0;
        return BackBufferPixels(device, width);
    }

    // The device's draws since its statistics were reset.
    uint64_t Draws()
    {
        D3D9Statistics statistics;
        Engine->Screen->Device->GetStatistics(&statistics);
        return statistics.Draws;
    }

    // The red channels of a row of the current target; -1 where it cannot be read.
    std::vector<int> ReadRow(UINT y)
    {
        // -1 lies outside the range of a channel, so a row that could not be read fails
        // comparisons with 0 or 255 instead of passing as black.
        std::vector<int> row(800, -1);
        std::vector<uint32_t> pixels;
        UINT width = 0;
        // The pixels must hold y + 1 full rows, because the row is read from y * width onwards.
        if (!ReadRenderTarget(Engine.Device(), pixels, width) || width < 800 || pixels.size() < size_t(y + 1) * width)
            return row;
        for (size_t x = 0; x < row.size(); ++x)
            row[x] = int((pixels[size_t(y) * width + x] >> 16) & 0xFF);
        return row;
    }

    TestSupport::ScratchDir Scratch;
    EngineRig Engine;
};

TEST_F(EngineGlowPixels, TheGameGlowAddsAFringeAndKeepsBlackBlack)
{
    const std::vector<int> plain = FrameRow(true);
    // Four pixels left of the square the plain frame is black and its middle is white, which shows
    // that the quad landed where the later checks expect it.
    EXPECT_EQ(plain[376], 0);
    EXPECT_EQ(plain[400], 255);

    Engine->PostEffects->SetGlow(true, 2, 8);
    const std::vector<int> glowing = FrameRow(true);
    EXPECT_EQ(glowing[400], 255) << "the square stays white";
    EXPECT_GT(glowing[377], 8) << "a fringe left of the square";
    EXPECT_GT(glowing[422], 8) << "a fringe right of the square";
    for (int x : {0, 100, 360, 440, 799})
        EXPECT_EQ(glowing[static_cast<size_t>(x)], 0) << "far from the square at " << x;

    const std::vector<int> black = FrameRow(false);
    // A row that could not be read would give -1 as its largest value and fail here too.
    EXPECT_EQ(*std::max_element(black.begin(), black.end()), 0) << "a black frame stays black";
}

// The folded glow gives the picture of the steps as written, within 1/255, over a frame of
// many colours, with the game's pass counts and more.
TEST_F(EngineGlowPixels, FoldedPassesGiveThePictureOfTheStepsOneByOne)
{
    // Besides the game's counts this takes a longer blur with 21 multiplications, and the short
    // cases: -1 has none at all and 0 has a single one.
    for (auto [a, b] : {std::pair{2, 8}, {3, 20}, {1, -1}, {1, 0}, {2, 0}}) {
        Engine->PostEffects->SetGlow(true, a, b);
        Engine->PostEffects->Glow->Folded = false;
        const std::vector<uint32_t> steps = PatternFrame();
        Engine->PostEffects->Glow->Folded = true;
        const std::vector<uint32_t> folded = PatternFrame();
        int worst = 0, changed = 0;
        for (size_t i = 0; i < steps.size(); ++i)
            for (int shift = 0; shift < 24; shift += 8) {
                // Both channels become int before the subtraction, as an unsigned difference would
                // wrap round when the folded value is the larger one.
                const int d = std::abs(int((steps[i] >> shift) & 0xFF) - int((folded[i] >> shift) & 0xFF));
                worst = std::max(worst, d);
                changed += d > 0;
            }
        EXPECT_LE(worst, 1) << a << "," << b << ": " << changed << " channels differ";
        Engine->PostEffects->SetGlow(false, a, b);
        const std::vector<uint32_t> plain = PatternFrame();
        // Guards the comparison above: if neither form drew anything, the two pictures would agree
        // without proving anything.
        EXPECT_NE(plain, folded) << "the glow shows";
    }
}

// Colours up to 127 all fall to 0 by the ninth multiplication (rounded as the blending unit
// does), so the folded glow only clears its targets and the frame is the plain one; 128 times
// itself nine times stays 1, and the glow is drawn.
TEST_F(EngineGlowPixels, AFrameWithNothingBrightEnoughGetsNoBlurAndTheSamePicture)
{
    IDirect3DDevice9* device = Engine->Screen->Device;
    // Times itself over 255 and rounded, 127 goes 63, 31, 15, 7, 3, 1, 0. 128 goes 64, 32, 16, 8,
    // 4, 2, 1, and then 128 / 255 = 0.502 rounds back up to 1 each time. One step of brightness
    // thus decides whether there is any glow.
    for (int brightest : {127, 128}) {
        Engine->PostEffects->SetGlow(false, 2, 8);
        // Counts the draws of the pattern alone, to be taken off the folded frame's count later.
        device->ResetStatistics();
        const std::vector<uint32_t> plain = PatternFrame(brightest);
        const uint64_t plainDraws = Draws();
        Engine->PostEffects->SetGlow(true, 2, 8);
        Engine->PostEffects->Glow->Folded = false;
        const std::vector<uint32_t> steps = PatternFrame(brightest);
        Engine->PostEffects->Glow->Folded = true;
        // Resetting again leaves out the draws of the step-by-step frame, so after the subtraction
        // only those of the folded glow remain.
        device->ResetStatistics();
        const std::vector<uint32_t> folded = PatternFrame(brightest);
        const uint64_t glowDraws = Draws() - plainDraws;
        if (brightest == 127) {
            EXPECT_EQ(steps, plain) << "the steps add nothing";
            EXPECT_EQ(folded, plain);
            // Clearing a target is not a draw, so the cleared targets do not show in this count.
            EXPECT_EQ(glowDraws, 0u);
        } else {
            // The pictures must be equal to the bit here, without the tolerance of 1 that the
            // colourful frame is given.
            EXPECT_EQ(folded, steps);
            EXPECT_GT(glowDraws, 0u);
        }
    }
}

// Bright squares in a dim frame: the folded images are held to where the squares reach, also
// across the edges, where the targets' addressing wraps, and the picture is that of the steps.
TEST_F(EngineGlowPixels, ImagesHeldToWhereTheBrightPartsReachGiveThePictureOfTheSteps)
{
    using Squares = std::vector<std::pair<float, float>>;
    // The squares are 6 pixels wide, so 397, 297 is centred on the screen, 794 ends exactly at the
    // right edge of 800 and 594 at the lower edge of 600. The last two sets have more than one
    // bright part, the final one in opposite corners.
    for (const Squares& white :
         {Squares{{397, 297}}, Squares{{794, 300}}, Squares{{0, 594}, {100, 100}}, Squares{{0, 0}, {794, 594}}}) {
        Engine->PostEffects->SetGlow(false, 2, 8);
        // At 127 the pattern dies in the multiplications, so what glows comes from the white
        // squares alone.
        const std::vector<uint32_t> plain = PatternFrame(127, white);
        Engine->PostEffects->SetGlow(true, 2, 8);
        Engine->PostEffects->Glow->Folded = false;
        const std::vector<uint32_t> steps = PatternFrame(127, white);
        Engine->PostEffects->Glow->Folded = true;
        const std::vector<uint32_t> folded = PatternFrame(127, white);
        // Makes sure there is a glow to compare, since two frames without any would also be equal.
        EXPECT_NE(steps, plain) << white.front().first << ": the squares glow";
        EXPECT_EQ(folded, steps) << white.front().first << "," << white.front().second;
    }
}

// A frame as a level gives it: dim, with a few hundred bright points and small lights strewn over
// all of it, the edges too, so the parts they reach are many and meet; held to those parts, the
// folded images give the picture of the steps, each point glows and the dim parts between them
// stay as they were.
TEST_F(EngineGlowPixels, ManyScatteredBrightPointsGiveThePictureOfTheSteps)
{
    std::vector<std::pair<float, float>> points;
    // The points are drawn up once, before PatternFrame sets its own seed, so the same list serves
    // the three frames of each size.
    Platform::SetRandSeed(5);
    for (int i = 0; i < 300; ++i)
        points.emplace_back(float(Platform::Random(800)), float(Platform::Random(600)));
    // Adds six points in the first and last columns, at the top, middle and bottom rows. At size 3
    // those in the last column reach past the frame and are cut off there.
    for (float x : {0.0f, 799.0f})
        for (float y : {0.0f, 299.0f, 599.0f})
            points.emplace_back(x, y);
    // A point of one pixel is mixed with its dim neighbours when the frame is scaled down to the
    // 512 targets, so far fewer changed pixels are asked of it than of the lights of 3 by 3.
    for (auto [size, glowingAtLeast] : {std::pair{1.0f, size_t{100}}, {3.0f, size_t{1200}}}) {
        Engine->PostEffects->SetGlow(false, 2, 8);
        const std::vector<uint32_t> plain = PatternFrame(127, points, size);
        Engine->PostEffects->SetGlow(true, 2, 8);
        Engine->PostEffects->Glow->Folded = false;
        const std::vector<uint32_t> steps = PatternFrame(127, points, size);
        Engine->PostEffects->Glow->Folded = true;
        const std::vector<uint32_t> folded = PatternFrame(127, points, size);
        // The loop below indexes both frames by one counter, so a difference in size must stop the
        // test.
        ASSERT_EQ(folded.size(), steps.size());
        size_t differ = 0, glowing = 0, dimKept = 0;
        int worst = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int d = std::abs(int((steps[i] >> shift) & 0xFF) - int((folded[i] >> shift) & 0xFF));
                worst = std::max(worst, d);
            }
            // Compares whole pixels, alpha included. The channel differences above only feed the
            // failure message.
            differ += folded[i] != steps[i];
            glowing += steps[i] != plain[i];
            dimKept += steps[i] == plain[i];
        }
        EXPECT_EQ(differ, 0u) << "size " << size << " worst " << worst;
        EXPECT_GE(glowing, glowingAtLeast) << "size " << size << ": the points glow";
        // At 800 by 600 this asks that more than 120,000 of the 480,000 pixels are untouched, so a
        // glow that covers nearly everything fails even if both forms agree.
        EXPECT_GT(dimKept, steps.size() / 4) << "size " << size << ": between them the frame is as it was";
    }
}
}
