/*
 * Takes an engine through construction, Initialize, options, frames, map clear, device reset,
 * screenshots and file loading. Results are read from public fields, from the global log and,
 * where order matters, from a call trace: while CallTrace points at a list, modules append names
 * such as "Sound.Update" to it, and the step named in CallTraceFailure throws. The fixture hands
 * each test an engine that is built but not initialised, so tests that need the device call
 * Initialize themselves. Log, trace and EngineInstance are global, which is why the fixture and
 * the standalone tests tidy up after themselves.
 */
#include "D3DXTexture.h"
#include "D3D9.h"
#include "EngineScope.h"
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DDummyAssign.h"
#include "Karst3DEngine.h"
#include "Karst3DGUIConsole.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DMapProperties.h"
#include "Karst3DMeshList.h"
#include "Karst3DMusic.h"
#include "Karst3DPostEffects.h"
#include "Karst3DRender.h"
#include "Karst3DCallTrace.h"
#include "Karst3DShader.h"
#include "Karst3DSound.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "PlatformFiles.h"
#include "RenderRig.h"
#include "TestSupport.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using Calls = std::vector<std::string>;

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Cleared before the engine is built, because the constructor logs the adapter line and
        // CreationAndInitialization expects to find it first.
        Karst3DLogForm().Clear();
        Engine = std::make_unique<TKarst3D_Engine>(nullptr, Scratch.Path().string());
    }
    void TearDown() override
    {
        CallTrace = nullptr;
        CallTraceFailure.clear();
        // The engine goes after the trace is switched off and before the log is cleared, so
        // nothing its destructor records or logs reaches the next test.
        Engine.reset();
        Karst3DLogForm().Clear();
    }
    void Initialize() { Engine->Initialize(nullptr, 800, 600, 32); }
    // The module calls that body makes.
    template <typename Body> Calls Record(Body body)
    {
        Calls calls;
        CallTrace = &calls;
        // Resets CallTrace even when body throws, as it does in FrameGuards. Without it the global
        // would keep pointing at the local list after Record has returned. Record calls cannot be
        // nested, since the inner one would switch the trace off for the outer one.
        struct Stop
        {
            ~Stop() { CallTrace = nullptr; }
        } stop;
        body();
        return calls;
    }
    bool Logged(const std::string& line) const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Adds a dummy and gives it the variable that ApplyDummyClasses reads its class from. The
    // returned pointer shares ownership, so a caller that keeps it also keeps the dummy alive.
    std::shared_ptr<TKarst3D_DummyActor> AddDummy(const std::string& name, const std::string& engineClass)
    {
        std::shared_ptr<TKarst3D_DummyActor> dummy = Engine->Dummies->Dummies[size_t(Engine->Dummies->Add(name, 0))];
        dummy->Vars.push_back({"engine.CLASS", engineClass});
        return dummy;
    }

    TestSupport::ScratchDir Scratch;
    std::unique_ptr<TKarst3D_Engine> Engine;
};

// The drawing steps leave nothing in the trace, so a fully drawn frame and a frame on a finalised
// screen both give exactly this list.
const Calls kFrameUpdates = {"Sound.Update", "Scripts.Update", "Physics.Update"};
}

TEST_F(EngineTest, CreationAndInitialization)
{
    EXPECT_EQ(Engine->DataPath, Scratch.Str());
    EXPECT_FALSE(Engine->Initialized);
    EXPECT_TRUE(Engine->PhysicsEnabled);
    EXPECT_FALSE(Engine->ScriptsOnLoad || Engine->LightmapOnLoad || Engine->SpareSwitch || Engine->MusicOnLoad ||
                 Engine->PhysicsOnLoad);
    EXPECT_EQ(Engine->Ambient.a, 0.0f);
    EXPECT_NE(GetVexelEngineHooks(), nullptr);
    // The adapter is read by the constructor, before any device exists.
    ASSERT_NE(Engine->Screen->GetDirect3D(), nullptr);
    ASSERT_FALSE(Karst3DLogForm().Lines().empty());
    // Finding the prefix at position 0 is a "starts with" test; the rest of the line is the
    // adapter's name and differs between machines.
    EXPECT_EQ(Karst3DLogForm().Lines().front().rfind("LOG> Video device: ", 0), 0u);
    // Marks where the constructor's lines end, so the check at this index proves that the version
    // line is the first thing Initialize logs.
    const size_t linesBefore = Karst3DLogForm().Lines().size();

    Calls wiring = Record([this] { Initialize(); });
    EXPECT_EQ(Karst3DLogForm().Lines().at(linesBefore), "LOG> Initializing Karst3D v0.9 (DX9.2006)");
    EXPECT_EQ(Engine->Textures->Screen, Engine->Screen);
    EXPECT_EQ(Engine->Textures->Shaders, Engine->ShaderList.get());
    EXPECT_EQ(Engine->Textures->CurrentBlend, -1);
    EXPECT_EQ(Engine->ShaderList->Screen, Engine->Screen);
    EXPECT_EQ(wiring, (Calls{"Sound.Initialize", "Music.Initialize", "Triggers.SetScripts", "Physics.Initialize",
                             "Terrain.Initialize", "Lightmapper.Initialize", "Render.LoadEditorIcons"}));
    EXPECT_TRUE(Engine->Initialized);
    EXPECT_EQ(Engine->Screen->Getbpp(), 32);
    EXPECT_EQ(Engine->Screen->Width, 800);
    EXPECT_TRUE(Logged("LOG> Initializing Karst3D v0.9 (DX9.2006)"));

    TKarst3D_Console& console = *Karst3DLogForm().GetConsole();
    Calls names;
    for (int i = 0; i < console.Count(); ++i)
        names.push_back(console.Command(i).Name);
    // Names are compared whole and in order, so a command that is added, removed or registered at
    // another place has to be changed here too.
    EXPECT_EQ(names, (Calls{"help", "cd", "dir", "pwd", "dump", "netstat", "disconnect", "set", "add"}));

    // The screen reaches the texture cache through the hooks, and its uninitialise event too.
    Engine->Textures->CurrentIndex = 5;
    // The index was set to 5 beforehand because -1 also means that nothing is bound; without that,
    // the check could pass with no reset at all.
    GetVexelEngineHooks()->ReleaseVolatile();
    EXPECT_EQ(Engine->Textures->CurrentIndex, -1);
    Engine->Textures->StagesReset = true;
    GetVexelEngineHooks()->RestoreVolatile();
    EXPECT_FALSE(Engine->Textures->StagesReset);
    GetVexelEngineHooks()->WriteLog("from the screen");
    EXPECT_EQ(Karst3DLogForm().Lines().back(), "LOG> from the screen");
    EXPECT_FALSE(GetVexelEngineHooks()->DisplayModeExists(-1, 600, 32));
    Engine->Textures->CurrentIndex = 5;
    Engine->Screen->Finalize();
    EXPECT_EQ(Engine->Textures->CurrentIndex, -1);
}

TEST_F(EngineTest, OptionsTable)
{
    // Options needing the device or the glow answer the default before Initialize.
    for (int index : {eoScreenTexture, eoGlowPassesA, eoGlowPassesB, eoGlow, eoFullScreen})
        EXPECT_EQ(Engine->GetOption(index, -7), -7) << index;
    // Set too early, the option has no glow to act on and is not remembered: after Initialize it
    // still reads 0.
    Engine->SetOption(eoGlow, 1);
    Initialize();
    EXPECT_EQ(Engine->GetOption(eoGlow, -7), 0);

    // Indexed by option number: entries 7 to 9 are the texture filters, 16 is the physics switch
    // and 17 and 18 are the glow pass counts. Asking with -7 as the default shows that a stored
    // value answered.
    const int32_t defaults[22] = {0, 1, 1, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0, 0, 0, 0, 1, 2, 2, 0, 0, 0};
    for (int index = 0; index < 22; ++index)
        EXPECT_EQ(Engine->GetOption(index, -7), defaults[index]) << index;
    EXPECT_EQ(Engine->GetOption(22, 7), 7);
    EXPECT_EQ(Engine->GetOption(30, 7), 7);
    // The 128 bit of an index is ignored, so 135 reads option 7, the minifying filter, whose value
    // is 2.
    EXPECT_EQ(Engine->GetOption(128 + 7, 0), 2);

    // Rows run in order on one engine, so each starts from what the earlier ones left. A switch
    // turns on for exactly 1, and 2 or -1 turns it off. Index 129 reaches option 1, while 200
    // becomes 72, which is past the table and leaves option 1 as it was. Reading option 22 gives
    // back the default of -7.
    struct Case
    {
        int32_t Index, Value, Read, Expected;
    } cases[] = {
        {1, 2, 1, 0},   {1, 1, 1, 1},   {1, -1, 1, 0},  {129, 0, 1, 0}, {129, 1, 1, 1}, {22, 1, 22, -7},
        {200, 1, 1, 1}, {0, 1, 0, 1},   {4, 1, 4, 1},   {7, 3, 7, 3},   {9, 0, 9, 0},   {11, 1, 11, 1},
        {12, 1, 12, 1}, {13, 1, 13, 1}, {14, 1, 14, 1}, {15, 1, 15, 1}, {16, 0, 16, 0}, {17, 5, 17, 5},
        {18, 8, 18, 8}, {19, 1, 19, 1}, {19, 2, 19, 0}, {21, 1, 21, 1}, {21, 0, 21, 0},
    };
    for (const Case& c : cases) {
        Engine->SetOption(c.Index, c.Value);
        EXPECT_EQ(Engine->GetOption(c.Read, -7), c.Expected) << c.Index << "=" << c.Value;
    }
    EXPECT_TRUE(Engine->ScriptsOnLoad && Engine->LightmapOnLoad && Engine->MusicOnLoad && Engine->PhysicsOnLoad);
    EXPECT_FALSE(Engine->PhysicsEnabled);
    // The glow switch takes the pass counts stored by options 17 and 18.
    Engine->SetOption(eoGlow, 1);
    // 5 and 8 come from the rows for options 17 and 18. The row {19, 2} had switched the glow off
    // again, which is why it is turned on once more before this check.
    EXPECT_EQ(Engine->PostEffects->Glow->PassCountA, 5);
    EXPECT_EQ(Engine->PostEffects->Glow->PassCountB, 8);
}

// The engine's users pass option numbers: each name keeps its number and sets its field.
TEST_F(EngineTest, OptionNamesKeepTheirNumbers)
{
    Initialize();
    const TKarst3D_Render& r = *Engine->Render;
    const TKarst3D_PostFXGlow& glow = *Engine->PostEffects->Glow;
    const TKarst3D_Engine& e = *Engine;
    // Field reads the engine's own member instead of calling GetOption, so a setter and getter
    // that agreed on the wrong member would still be caught. Each Value differs from that option's
    // default, and the three filters and the two pass counts get distinct numbers, so a swapped
    // pair shows up.
    struct Pin
    {
        TKarst3D_Option Name;
        int32_t Number, Value;
        std::function<int32_t()> Field;
    };
    // clang-format off
    const Pin pins[] = {
        {eoWireframe,        0, 1, [&] { return int32_t{r.Wireframe}; }},
        {eoUseLighting,      1, 0, [&] { return int32_t{r.UseLighting}; }},
        {eoUseTextures,      2, 0, [&] { return int32_t{r.UseTextures}; }},
        {eoShowEditorIcons,  3, 1, [&] { return int32_t{r.ShowEditorIcons}; }},
        {eoUseSkybox,        4, 1, [&] { return int32_t{r.UseSkybox}; }},
        {eoShowBones,        5, 1, [&] { return int32_t{r.ShowBones}; }},
        {eoShowOctree,       6, 1, [&] { return int32_t{r.ShowOctree}; }},
        {eoMinFilter,        7, 3, [&] { return r.MinFilter; }},
        {eoMagFilter,        8, 4, [&] { return r.MagFilter; }},
        {eoMipFilter,        9, 5, [&] { return r.MipFilter; }},
        {eoScreenTexture,   10, 1, [&] { return int32_t{e.ScreenTextureEnabled}; }},
        {eoScriptsOnLoad,   11, 1, [&] { return int32_t{e.ScriptsOnLoad}; }},
        {eoLightmapOnLoad,  12, 1, [&] { return int32_t{e.LightmapOnLoad}; }},
        {eoSpareSwitch,     13, 1, [&] { return int32_t{e.SpareSwitch}; }},
        {eoMusicOnLoad,     14, 1, [&] { return int32_t{e.MusicOnLoad}; }},
        {eoPhysicsOnLoad,   15, 1, [&] { return int32_t{e.PhysicsOnLoad}; }},
        {eoPhysicsEnabled,  16, 0, [&] { return int32_t{e.PhysicsEnabled}; }},
        {eoGlowPassesA,     17, 6, [&] { return glow.PassCountA; }},
        {eoGlowPassesB,     18, 7, [&] { return glow.PassCountB; }},
        {eoGlow,            19, 1, [&] { return int32_t{glow.Enabled}; }},
        {eoFullScreen,      20, 1, [&] { return int32_t{e.Screen->FullScreen}; }},
        {eoConsole,         21, 1, [&] { return int32_t{e.Console != nullptr}; }},
    };
    // clang-format on
    ASSERT_EQ(std::size(pins), 22u);
    for (const Pin& pin : pins) {
        EXPECT_EQ(pin.Name, pin.Number);
        Engine->SetOption(pin.Number, pin.Value);
        EXPECT_EQ(pin.Field(), pin.Value) << pin.Number;
    }
}

TEST_F(EngineTest, FullScreenOptionTogglesOnlyOnChange)
{
    Initialize();
    // The screen starts windowed, so this call asks for the state it already has. A setter that
    // toggled on every call would go full screen here, and would return to a window on the second
    // 1 below.
    Engine->SetOption(eoFullScreen, 0);
    EXPECT_FALSE(Engine->Screen->FullScreen);
    Engine->SetOption(eoFullScreen, 1);
    EXPECT_TRUE(Engine->Screen->FullScreen);
    Engine->SetOption(eoFullScreen, 1);
    EXPECT_TRUE(Engine->Screen->FullScreen);
    EXPECT_EQ(Engine->GetOption(eoFullScreen, -1), 1);
}

TEST_F(EngineTest, AdapterDetection)
{
    // Matching looks for text anywhere in the description and ignores case: "Some Corporation
    // device" gets the fix because "Corporation" contains "ati". The second and third rows contain
    // "ati" as well, but also a word that rules the fix out, and that word wins.
    struct Case
    {
        const char* Description;
        bool Fix;
    } cases[] = {
        {"NVIDIA GeForce 8800", false},
        {"ATI/NVIDIA", false},
        {"geforce with ati inside", false},
        {"RADEON 9800", true},
        {"Some Corporation device", true},
        {"llvmpipe (LLVM 15.0.6)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        Karst3DLogForm().Clear();
        // Starts from the opposite of the expected value, so the call has to write false as well
        // as true.
        Engine->Lights->SetAtiLightFix(!c.Fix);
        Engine->ApplyAdapterDescription(c.Description);
        EXPECT_EQ(Engine->Lights->AtiLightFix, c.Fix) << c.Description;
        EXPECT_EQ(Karst3DLogForm().Lines().front(), std::string("LOG> Video device: ") + c.Description);
        EXPECT_EQ(Logged("LOG> It seems you have an ATI card. ATI light fix will be enabled!"), c.Fix);
    }
    // Without an adapter identifier to read nothing is logged and the switch keeps its value.
    Karst3DLogForm().Clear();
    Engine->Lights->SetAtiLightFix(true);
    Engine->DetectAdapter();
    if (Engine->Screen->GetDirect3D() == nullptr) {
        EXPECT_TRUE(Karst3DLogForm().Lines().empty());
        EXPECT_TRUE(Engine->Lights->AtiLightFix);
    } else {
        ASSERT_FALSE(Karst3DLogForm().Lines().empty());
        EXPECT_EQ(Karst3DLogForm().Lines().front().rfind("LOG> Video device: ", 0), 0u);
    }
}

TEST_F(EngineTest, FrameRunsItsStepsInOrder)
{
    Initialize();
    Calls begin = Record([this] { EXPECT_TRUE(Engine->BeginFrame()); });
    EXPECT_TRUE(begin.empty());
    EXPECT_TRUE(Engine->Textures->StagesReset);
    EXPECT_TRUE(Engine->Screen->InScene());
    EXPECT_FALSE(Engine->BeginFrame()); // already inside a scene

    // Frame hands this colour on to Render, where the green value of 0.25 is checked further down.
    Engine->Ambient = {0.5f, 0.25f, 1, 1};
    Engine->ShowConsole(true);
    Calls frame = Record([this] { Engine->Frame(0.016f); });
    // The drawing steps are real modules now; the updates still run first, in order.
    EXPECT_EQ(frame, kFrameUpdates);
    // Without the console the GUI binds nothing after the frame's unbind.
    Engine->ShowConsole(false);
    Engine->Frame(0.016f);
    EXPECT_EQ(Engine->Textures->GetCurrent(), -1);
    EXPECT_EQ(Engine->Render->Ambient.g, 0.25f);
    // InFrame covers a single Frame call, whereas the scene stays open from BeginFrame until
    // EndFrame.
    EXPECT_FALSE(Engine->InFrame);
    Engine->EndFrame();
    EXPECT_FALSE(Engine->Screen->InScene());
}

TEST_F(EngineTest, FrameGuards)
{
    EXPECT_TRUE(Record([this] { Engine->Frame(0.01f); }).empty()); // before Initialize
    Initialize();

    Engine->PhysicsEnabled = false;
    Calls noPhysics = Record([this] { Engine->Frame(0.01f); });
    EXPECT_EQ(std::count(noPhysics.begin(), noPhysics.end(), "Physics.Update"), 0);
    Engine->PhysicsEnabled = true;

    // While a map loads the frame does nothing, but begin and end frame still run.
    Engine->Loading = true;
    EXPECT_TRUE(Engine->BeginFrame());
    EXPECT_TRUE(Record([this] { Engine->Frame(0.01f); }).empty());
    Engine->EndFrame();
    EXPECT_FALSE(Engine->Screen->InScene());
    Engine->Loading = false;

    // A call from inside the frame returns at once and leaves the outer frame's flag alone.
    Engine->InFrame = true;
    EXPECT_TRUE(Record([this] { Engine->Frame(0.01f); }).empty());
    EXPECT_TRUE(Engine->InFrame);
    Engine->InFrame = false;

    // A step that throws still leaves InFrame False.
    CallTraceFailure = "Scripts.Update";
    // Scripts.Update is the second of the three updates, so the exception leaves from the middle
    // of a running frame.
    EXPECT_THROW(Record([this] { Engine->Frame(0.01f); }), std::runtime_error);
    EXPECT_FALSE(Engine->InFrame);
    // Left set, this would make the Frame call on the finalised screen below throw too.
    CallTraceFailure.clear();

    // Screen not ready: only the steps before the drawing run; BeginFrame begins nothing.
    Engine->Screen->Finalize();
    EXPECT_EQ(Record([this] { Engine->Frame(0.01f); }), kFrameUpdates);
    EXPECT_FALSE(Engine->InFrame);
    EXPECT_FALSE(Engine->BeginFrame());
}

TEST_F(EngineTest, ConsoleOptionAndMapClear)
{
    Initialize();
    Calls shown = Record([this] {
        Engine->SetOption(eoConsole, 1);
        Engine->SetOption(eoConsole, 1);
    });
    EXPECT_TRUE(shown.empty());
    ASSERT_NE(Engine->Console, nullptr);
    EXPECT_EQ(Engine->Console->Name, "Karst3D_Console");
    EXPECT_EQ(Engine->Console->Height, 50.0f);

    Engine->SetOption(eoScreenTexture, 1);
    EXPECT_TRUE(Engine->GetScreenTextureEnabled());
    Engine->MapProperties->MapName = "old";
    Calls clear = Record([this] { Engine->ClearMap(); });
    // The list ends with the same icon load that ends Initialize. It is compared whole, so moving
    // one module within the clear fails here.
    EXPECT_EQ(clear, (Calls{"Physics.Clear", "Triggers.Clear", "Scripts.Clear", "Dummies.Clear", "Sound.Clear",
                            "Music.StopAll", "Terrain.Clear", "Render.LoadEditorIcons"}));
    ASSERT_NE(Engine->Console, nullptr); // closed and opened again around the clear
    EXPECT_EQ(Engine->GetOption(eoConsole, -1), 1);
    EXPECT_EQ(Engine->MapProperties->MapName, "");

    // The screen texture is made again in the emptied cache, at the screen's size.
    int32_t index = Engine->Textures->IndexOfName("@system\\$screen_texture");
    ASSERT_GE(index, 0);
    EXPECT_EQ(Engine->GetScreenTextureIndex(), index);
    auto* target = dynamic_cast<TKarst3D_RenderTarget*>(Engine->Textures->Get(index));
    ASSERT_NE(target, nullptr);
    // The lookup above used lower case, so the cache ignores case when it compares names, while
    // the entry keeps the spelling it was made with.
    EXPECT_EQ(target->Name, "@System\\$SCREEN_TEXTURE");
    EXPECT_EQ(target->Width, 800);
    EXPECT_EQ(target->Height, 600);
    int32_t count = Engine->Textures->Count();
    const ComPtr<IDirect3DTexture9> made = target->Texture; // held: a new one cannot take its address
    ASSERT_NE(made.Get(), nullptr);
    Engine->SetScreenTexture(true);
    EXPECT_EQ(Engine->Textures->Count(), count);
    EXPECT_EQ(target->Texture.Get(), made.Get()); // at the screen's size already: kept
    // Changing the field alone, with no device reset, is enough: SetScreenTexture compares the
    // target's size with the screen's and makes the texture again when they differ.
    Engine->Screen->Width = 640;
    Engine->SetScreenTexture(true);
    EXPECT_EQ(target->Width, 640);
    EXPECT_NE(target->Texture.Get(), nullptr);
    Engine->Screen->Width = 800;
    Engine->SetScreenTexture(true);
    EXPECT_EQ(target->Width, 800);
    Engine->SetOption(eoScreenTexture, 0);
    // Switching the option off leaves the texture in the cache at the same index.
    EXPECT_EQ(Engine->Textures->IndexOfName("@System\\$SCREEN_TEXTURE"), index);

    Engine->SetOption(eoConsole, 0);
    EXPECT_EQ(Engine->Console, nullptr);
}

TEST_F(EngineTest, DeviceResetAfterResize)
{
    EXPECT_TRUE(Record([this] { Engine->ResetDevice(); }).empty());
    Initialize();
    Engine->SetScreenTexture(true);
    // Direct3D 9 will not reset a device while default-pool resources exist, and render targets
    // live in that pool, so the texture must be released before the reset and made again after it.
    // The cache entry itself stays, which keeps this pointer usable in the checks below.
    auto* target = dynamic_cast<TKarst3D_RenderTarget*>(Engine->Textures->Get(Engine->GetScreenTextureIndex()));
    ASSERT_NE(target, nullptr);
    // The screen's own reset fires its uninitialise event, which releases the volatile
    // textures a second time (finding nothing left to release); they come back once.
    EXPECT_TRUE(Record([this] { Engine->ResetDevice(); }).empty());
    EXPECT_TRUE(target->Loaded);
    EXPECT_TRUE(target->Texture);
    EXPECT_EQ(target->Width, Engine->Screen->Width);
}

TEST_F(EngineTest, DummyClasses)
{
    Initialize();
    // Class values are matched without regard to case, and a class nobody handles, such as
    // "Something", is passed over.
    AddDummy("cam1", "RenderTargetCamera")->Vars.push_back({"Texture", "cam1.rt"});
    auto firstSky = AddDummy("sky1", "skyboxinfo");
    AddDummy("other", "Something");
    auto secondSky = AddDummy("sky2", "SKYBOXINFO");
    AddDummy("cam2", "rendertargetcamera")->Vars.push_back({"Texture", "cam2.rt"});
    // A dummy with no name and no variables has no class to read, and ApplyDummyClasses must get
    // past it.
    Engine->Dummies->Add("", 0);

    ApplyDummyClasses(*Engine);
    EXPECT_EQ(Engine->CameraList->Count(), 2);
    // With two sky-box dummies in the list, the later one is kept.
    EXPECT_EQ(Engine->Render->SkyboxDummy, secondSky);
    ApplyDummyClasses(*Engine);
    EXPECT_EQ(Engine->CameraList->Count(), 2); // the list is emptied first

    // The sky-box dummy outlives the clear of the dummy list.
    std::weak_ptr<TKarst3D_DummyActor> watch = secondSky;
    // The local pointers have to go first. Otherwise they would keep the dummy alive themselves,
    // and the check after ClearMap would prove nothing about Render holding it.
    secondSky.reset();
    firstSky.reset();
    Engine->ClearMap();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(Engine->Render->SkyboxDummy->Name, "sky2");
    EXPECT_EQ(Engine->CameraList->Count(), 0);
}

// An engine takes itself out of EngineInstance when it goes, and leaves another one there.
TEST(EngineLifetime, TheEngineLeavesTheGlobalWhenItGoes)
{
    TestSupport::ScratchDir scratch;
    EngineScope held(scratch.Str());
    {
        // The destructor may clear EngineInstance just when it points at the engine being
        // destroyed. Clearing it without that check would leave the global null here while the
        // held engine is still alive.
        TKarst3D_Engine other(nullptr, scratch.Str());
    }
    EXPECT_EQ(EngineInstance, held.get());
    held.Engine.reset();
    EXPECT_EQ(EngineInstance, nullptr);
}

TEST(EngineScreenshot, EndFrameSavesTheRenderTargetOnceFirst)
{
    TestSupport::ScratchDir scratch;
    Karst3DLogForm().Clear();
    {
        // The inner block destroys the engine before the last log clear, so lines written while it
        // shuts down are dropped as well.
        EngineRig engine(scratch.Str());
        ASSERT_TRUE(engine.Open(64, 48)) << engine.Error;
        IDirect3DDevice9* device = engine.Device();

        ASSERT_TRUE(engine->BeginFrame());
        // The colour is packed as alpha, red, green, blue: 0xFFFF0000 is opaque red, which must
        // come back as 255, 0, 0, 255. PNG is lossless, so the values can be compared exactly, and
        // since the whole target is one colour the choice of pixel does not matter.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
        engine->ScreenshotFile = scratch.Str() + "shot.png";
        engine->ScreenshotFormat = D3DXIFF_PNG;
        engine->ScreenshotPending = true;
        engine->EndFrame();
        // EndFrame drops the request once it has acted on it, so later frames do not save the file
        // again.
        EXPECT_FALSE(engine->ScreenshotPending);
        EXPECT_FALSE(engine->Screen->InScene());

        ComPtr<IDirect3DTexture9> shot;
        ASSERT_EQ(D3DXCreateTextureFromFileA(device, engine->ScreenshotFile.c_str(), shot.ReleaseAndGetAddressOf()),
                  D3D_OK);
        uint8_t r = 0, g = 0, b = 0, a = 0;
        GetTexturePixel(shot.Get(), 3, 3, r, g, b, a);
        EXPECT_EQ(r, 255);
        EXPECT_EQ(g, 0);
        EXPECT_EQ(b, 0);
        EXPECT_EQ(a, 255);

        // A file that cannot be written is said so in the log; the frame still ends.
        ASSERT_TRUE(engine->BeginFrame());
        engine->ScreenshotFile = scratch.Str() + "no/such/folder/shot.bmp";
        engine->ScreenshotFormat = D3DXIFF_BMP;
        engine->ScreenshotPending = true;
        engine->EndFrame();
        // A failed save drops the request too, so it is not tried again on each following frame.
        EXPECT_FALSE(engine->ScreenshotPending);
        EXPECT_EQ(Karst3DLogForm().Lines().back(), "ERROR> Unable to save the screenshot " + engine->ScreenshotFile);
    }
    Karst3DLogForm().Clear();
}

// Every module that opens a file by a name from a map or a script keeps to the data folder:
// the same file outside it (reached by "..") is refused as a missing one is, with a line that
// names it, while inside it loads by a name that climbs and comes back.
TEST_F(EngineTest, ModulesOpenNoFileOutsideTheDataFolder)
{
    Initialize();
    TestSupport::ScratchDir outside;
    // This name leads to the other folder because both scratch folders have the same parent. The
    // file really exists there, so the refusal comes from its place and not from a missing file.
    const std::string out = "..\\" + outside.Path().filename().string() + "\\";
    struct Case
    {
        const char* Source; // below the game's data folder, or the fixtures
        const char* Extension;
        std::function<bool(TKarst3D_Engine&, const std::string&)> Opens;
    };
    // An entry in the cache is not enough to count as opened; the texture must also report that it
    // is loaded.
    auto texture = [](TKarst3D_Engine& engine, const std::string& name) {
        const TKarst3D_Texture* loaded = engine.Textures->Get(engine.Textures->Load(name));
        return loaded != nullptr && loaded->GetLoaded();
    };
    const Case cases[] = {
        {"Textures/Images/Red.bmp", ".bmp", texture},
        {"Video/Broadcast.mpg", ".mpg", texture},
        {"Meshes/Sprite.mesh", ".mesh",
         [](TKarst3D_Engine& engine, const std::string& name) {
             return engine.Geometry->GetMeshList()->AddFromFile(name) >= 0;
         }},
        {"Music/Night.wav", ".wav",
         [](TKarst3D_Engine& engine, const std::string& name) { return engine.Music->PlayFile(name) >= 0; }},
        {"Sound/gun01.wav", ".wav",
         [](TKarst3D_Engine& engine, const std::string& name) {
             // Sounds take their file name from map text, so the name goes through the parser
             // first and the file is opened by CreateBuffers. Infos.back() is the entry just
             // parsed, and a BufferIndex below 0 means that no buffer was made for it.
             engine.Sound->LoadFromText("{?SOUNDS\nSound=s;Pos=(0,0,0);Vol=50;File=" + name + ";\nEND}\n");
             engine.Sound->CreateBuffers();
             return engine.Sound->Infos.back()->BufferIndex >= 0;
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string source = std::string(c.Source).starts_with("Textures/")
                                       ? TestSupport::FixtureDir() + c.Source
                                       : TestSupport::GameDataDir() + c.Source;
        const std::optional<std::string> bytes = Platform::ReadFile(source);
        // Stops the test when a source file is missing, as the bytes are dereferenced just below.
        ASSERT_TRUE(bytes) << source;
        // The counter gives every case its own name, such as file0.bmp and then file1.mpg. Logged
        // searches the whole log, so a refusal line from an earlier case cannot satisfy a later
        // one.
        const std::string file = "file" + std::to_string(n++) + c.Extension;
        outside.Write(file, *bytes);
        Scratch.Write("Sub/" + file, *bytes);
        EXPECT_FALSE(c.Opens(*Engine, out + file)) << c.Source;
        EXPECT_TRUE(Logged("ERROR> Refused a file outside the data folder: " + out + file)) << c.Source;
        // The path resolves to Sub inside the data folder, so the decision has to rest on where a
        // name ends up; refusing every name that contains ".." would fail here.
        EXPECT_TRUE(c.Opens(*Engine, "Sub\\..\\Sub\\" + file)) << c.Source;
    }
}
