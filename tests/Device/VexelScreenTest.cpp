/*
 * Checks TVexelScreen against a scripted Direct3D, so that failures, losses and resets can be
 * called up at will and the calls the screen makes can be read back. The fixture installs a
 * factory for the fake, an engine hook object and a halt handler; fake and hooks write to one
 * shared log, which is how the order of calls across them is compared. Results go into the script
 * before the call that uses them up. The tests without the fixture check colour packing, rounding
 * and texel access, the last on fake textures.
 */
#include "VexelScreen.h"

#include "FakeDirect3D.h"
#include "PlatformApplication.h"
#include "PlatformForm.h"
#include "PlatformMessageBox.h"
#include "VexelInput.h"
#include "VexelPrimitives.h"
#include "VexelRenderer.h"
#include "VexelVideo.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Thrown by the halt handler that SetUp installs, so that a fatal error unwinds to the test with
// its exit code instead of ending the process.
struct HaltCalled
{
    int Code;
};

// Writes to the log it is given, here the fake device's own, so hook calls and device calls appear
// in one sequence. Lines keeps the plain log texts apart, for tests that compare the wording
// alone.
class RecordingHooks : public TVexelEngineHooks
{
public:
    explicit RecordingHooks(std::vector<std::string>& log) : Log(log) {}
    void WriteLog(const std::string& text) override
    {
        Lines.push_back(text);
        Log.push_back("log: " + text);
    }
    void ReleaseVolatile() override { Log.push_back("ReleaseVolatile"); }
    void RestoreVolatile() override { Log.push_back("RestoreVolatile"); }
    // The answer ignores the mode asked about; a test sets ModeExists to choose it.
    bool DisplayModeExists(int32_t, int32_t, int32_t) override { return ModeExists; }

    std::vector<std::string>& Log;
    std::vector<std::string> Lines;
    bool ModeExists = true;
};

// An input system with no devices that notes each initialisation of the input component.
class NotingInputSystem : public TInputSystem
{
public:
    // Each creator answers null, which stands for a device that is not there. The log entry is
    // written by the factory lambda in the lost-device test, not by this class.
    std::unique_ptr<TKeyboardDevice> CreateKeyboard(Platform::WindowHandle, uint32_t) override { return nullptr; }
    std::unique_ptr<TMouseDevice> CreateMouse(Platform::WindowHandle, uint32_t) override { return nullptr; }
    std::vector<TControllerInfo> EnumControllers() override { return {}; }
    std::unique_ptr<TJoystickDevice> CreateJoystick(const TControllerInfo&, Platform::WindowHandle, uint32_t) override
    {
        return nullptr;
    }
};

// Screens made here belong to Form, which deletes those a test has not deleted itself. The
// factory, the hooks and the halt handler are set globally, so SetUp installs them and TearDown
// takes them away again.
class VexelScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        Window = SDL_CreateWindow("screen", 40, 30, 320, 200, SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Form = std::make_unique<Platform::TForm>(nullptr);
        Form->Handle = Window;
        // Must be in place before a screen is constructed, since the constructor already asks for
        // the Direct3D object. NoDirect3D is read when the factory is called, so a test can set it
        // after SetUp.
        SetDirect3DFactory([this](UINT) -> IDirect3D9* {
            if (NoDirect3D)
                return nullptr;
            return new FakeD3D::Direct3D(S);
        });
        SetVexelEngineHooks(&Hooks);
        Platform::SetHaltHandler([](int code) { throw HaltCalled{code}; });
    }

    void TearDown() override
    {
        // Form goes first: the screens it still owns shut down while the fake, the hooks and the
        // window exist. The globals are cleared before Hooks, a member of the fixture, is
        // destroyed.
        Form.reset();
        Platform::SetHaltHandler(nullptr);
        SetVexelEngineHooks(nullptr);
        SetDirect3DFactory(nullptr);
        if (Window != nullptr)
            SDL_DestroyWindow(Window);
    }

    TVexelScreen& MakeScreen() { return *new TVexelScreen(Form.get()); }

    TVexelScreen& MakeReadyScreen()
    {
        TVexelScreen& screen = MakeScreen();
        screen.RenderMode = rmHardware;
        screen.Initialize();
        return screen;
    }

    // Runs a call that must end the process; returns the exit code.
    template <typename Call> int ExpectHalt(Call call)
    {
        try {
            call();
        } catch (const HaltCalled& halt) {
            return halt.Code;
        }
        ADD_FAILURE() << "the process did not end";
        return -1;
    }

    // Also checks the caption and buttons of each recorded box, so a test only has to compare
    // texts. Boxes pile up until a test clears them.
    std::vector<std::string> BoxTexts() const
    {
        std::vector<std::string> texts;
        for (const auto& box : Boxes.Shown) {
            EXPECT_EQ(box.Caption, "Error");
            EXPECT_EQ(box.Buttons, Platform::MessageBoxButtons::mbOkCancel);
            texts.push_back(box.Text);
        }
        return texts;
    }

    // start is the size of the log before the call under test; what comes back is what was added
    // since.
    std::vector<std::string> LogFrom(size_t start) const
    {
        return std::vector<std::string>(S.Log.begin() + static_cast<ptrdiff_t>(start), S.Log.end());
    }

    FakeD3D::Script S;
    RecordingHooks Hooks{S.Log};
    Platform::ScopedRecordingMessageBoxes Boxes;
    SDL_Window* Window = nullptr;
    std::unique_ptr<Platform::TForm> Form;
    bool NoDirect3D = false;
};

const std::string kNoDevices = "Could not find any compatible Direct3D\ndevices.";
const std::string kExit = "This application will now exit.";
}

TEST_F(VexelScreenTest, ConstructedWithItsDefaultsAndTheFormsWindow)
{
    TVexelScreen& screen = MakeScreen();
    EXPECT_EQ(screen.Pool, plManaged);
    EXPECT_EQ(screen.RenderMode, rmSoftware);
    EXPECT_EQ(screen.Width, 800);
    EXPECT_EQ(screen.Height, 600);
    EXPECT_EQ(screen.Getbpp(), 16);
    EXPECT_TRUE(screen.ZBuffer);
    EXPECT_FALSE(screen.FullScreen);
    EXPECT_EQ(screen.BBCount, 0);
    EXPECT_EQ(screen.GetColor(), 0xFFFFFFFFu);
    EXPECT_EQ(screen.GetAlpha(), 255);
    EXPECT_FLOAT_EQ(screen.ScaleX, 1.0f);
    EXPECT_EQ(screen.GetWindow(), Window);
    EXPECT_EQ(screen.GetPreviousWindow(), Window);
    EXPECT_EQ(screen.Device, nullptr);
    EXPECT_NE(screen.GetDirect3D(), nullptr);
    EXPECT_FALSE(screen.IsReady());
    EXPECT_FALSE(screen.InScene());
    // Entry i of the ramp is i * 256, so the last one is 255 * 256 = 65280.
    EXPECT_EQ(screen.GetGammaRamp().green[255], 255 * 256);
}

TEST_F(VexelScreenTest, ColourDepthAndColourComponents)
{
    TVexelScreen& screen = MakeScreen();
    for (auto [given, stored] : {std::pair{24, 16}, {8, 16}, {32, 32}, {16, 16}, {0, 16}}) {
        screen.Setbpp(given);
        EXPECT_EQ(screen.Getbpp(), stored) << given;
    }
    screen.SetRed(0x12);
    // The colour is packed as ARGB, so red is bits 16 to 23 and the other bytes keep their 0xFF.
    EXPECT_EQ(screen.GetColor(), 0xFF12FFFFu);
    screen.SetAlpha(0x80);
    EXPECT_EQ(screen.GetColor(), 0x8012FFFFu);
    screen.SetColor(0x11223344u);
    EXPECT_EQ(screen.GetAlpha(), 0x11);
    EXPECT_EQ(screen.GetRed(), 0x22);
    EXPECT_EQ(screen.GetGreen(), 0x33);
    EXPECT_EQ(screen.GetBlue(), 0x44);
}

TEST_F(VexelScreenTest, NoDirect3DObjectIsFatal)
{
    NoDirect3D = true;
    EXPECT_EQ(ExpectHalt([this] { MakeScreen(); }), 1);
    std::vector<std::string> texts = BoxTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
                        "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
                        "was compiled with header files that match\nthe installed DirectX DLLs.");
    EXPECT_EQ(texts[1], kExit);
    // The handler throws out of the constructor, so the form must not be left listing a screen
    // that was never finished.
    EXPECT_EQ(Form->ComponentCount(), 0);
}

TEST_F(VexelScreenTest, HardwareFailureFallsBackToSoftwareOnce)
{
    // One scripted failure: the second creation finds the list used up and succeeds.
    S.CreateResults = {D3DERR_NOTAVAILABLE};
    TVexelScreen& screen = MakeReadyScreen();
    EXPECT_EQ(Hooks.Lines, (std::vector<std::string>{"Unable to initialize in hardware mode: trying software mode!"}));
    EXPECT_EQ(screen.RenderMode, rmSoftware);
    ASSERT_EQ(S.Creations.size(), 2u);
    EXPECT_EQ(S.Creations[0].Type, D3DDEVTYPE_HAL);
    EXPECT_EQ(S.Creations[0].Behaviour, D3DCREATE_HARDWARE_VERTEXPROCESSING);
    // The second attempt still asks for the HAL device; only vertex processing moves to software.
    // RenderMode is changed to match.
    EXPECT_EQ(S.Creations[1].Type, D3DDEVTYPE_HAL);
    EXPECT_EQ(S.Creations[1].Behaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(S.Creations[1].Window, Window);
    EXPECT_TRUE(screen.IsReady());
    EXPECT_NE(screen.Device, nullptr);
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(VexelScreenTest, NoDeviceInEitherModeIsFatal)
{
    S.CreateResults = {D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE};
    TVexelScreen& screen = MakeScreen();
    screen.RenderMode = rmHardware;
    EXPECT_EQ(ExpectHalt([&] { screen.Initialize(); }), 1);
    EXPECT_EQ(Hooks.Lines, (std::vector<std::string>{"Unable to initialize in hardware mode: trying software mode!",
                                                     "Unable to initialize software mode!"}));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kNoDevices, kExit}));
    EXPECT_EQ(S.Direct3DAlive, 0);
}

TEST_F(VexelScreenTest, OtherModesTryOnceWithoutALogLine)
{
    // The default mode is rmSoftware, which has nothing to fall back to, so one failure is enough
    // to end it. It also uses up the script, and the reference screen below gets its device.
    S.CreateResults = {D3DERR_NOTAVAILABLE};
    TVexelScreen& soft = MakeScreen();
    EXPECT_EQ(ExpectHalt([&] { soft.Initialize(); }), 1);
    EXPECT_TRUE(Hooks.Lines.empty());
    ASSERT_EQ(S.Creations.size(), 1u);
    EXPECT_EQ(S.Creations[0].Behaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{kNoDevices, kExit}));

    TVexelScreen& reference = MakeScreen();
    reference.RenderMode = rmReference;
    reference.Initialize();
    EXPECT_EQ(S.Creations.back().Type, D3DDEVTYPE_REF);
    EXPECT_EQ(S.Creations.back().Behaviour, D3DCREATE_SOFTWARE_VERTEXPROCESSING);
}

TEST_F(VexelScreenTest, CapabilityFailureShowsTheMessageOfItsCode)
{
    const std::pair<HRESULT, std::string> cases[] = {{D3DERR_OUTOFVIDEOMEMORY, "Not enough video memory."},
                                                     {E_OUTOFMEMORY, "Not enough memory."},
                                                     {D3DERR_INVALIDCALL, "Generic application error."}};
    for (const auto& [code, message] : cases) {
        Boxes.Shown.clear();
        S.CapsResult = code;
        TVexelScreen& screen = MakeScreen();
        screen.RenderMode = rmHardware;
        EXPECT_EQ(ExpectHalt([&] { screen.Initialize(); }), 1);
        EXPECT_EQ(BoxTexts(), (std::vector<std::string>{message, kExit}));
        EXPECT_EQ(S.DevicesAlive, 0);
        EXPECT_EQ(S.Direct3DAlive, 0) << "released once, not twice";
        EXPECT_EQ(screen.Device, nullptr);
        // Destroying a screen whose start failed has to work too; its device and Direct3D object
        // are already gone.
        delete &screen;
    }
}

TEST_F(VexelScreenTest, DisplayErrorMsgOfKindZeroReturnsTheCode)
{
    TVexelScreen& screen = MakeScreen();
    EXPECT_EQ(screen.DisplayErrorMsg(0, static_cast<int64_t>(D3DERR_OUTOFVIDEOMEMORY)),
              static_cast<int64_t>(D3DERR_OUTOFVIDEOMEMORY));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Not enough video memory."}));
    // The constant above is a negative 32-bit HRESULT and widens to a negative int64_t. This
    // literal is unsigned, so it widens to a positive number and gets the generic message.
    EXPECT_EQ(screen.DisplayErrorMsg(0, 0x88760868), 0x88760868) << "not sign-extended: another code";
    EXPECT_EQ(BoxTexts().back(), "Generic application error.");
}

TEST_F(VexelScreenTest, WindowedPresentationParameters)
{
    S.DisplayFormat = D3DFMT_R5G6B5;
    TVexelScreen& screen = MakeScreen();
    screen.VSYNC = true;
    screen.ZBuffer = false;
    screen.Width = 640;
    screen.Height = 480;
    screen.RenderMode = rmHardware;
    screen.Initialize();
    // p refers to the entry in S.Creations, so it is read before another device is created.
    const D3DPRESENT_PARAMETERS& p = S.Creations.back().Params;
    EXPECT_EQ(p.BackBufferWidth, 640u);
    EXPECT_EQ(p.BackBufferHeight, 480u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_R5G6B5) << "the display mode's format";
    EXPECT_EQ(p.BackBufferCount, 0u);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_DEFAULT) << "whatever VSYNC says";
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_EQ(p.hDeviceWindow, Window);
    EXPECT_EQ(p.Windowed, TRUE);
    EXPECT_EQ(p.EnableAutoDepthStencil, FALSE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(screen.GetDeviceParam().BackBufferWidth, 640u);

    // VSYNC counts from the first reset on: true gives D3DPRESENT_INTERVAL_ONE, false gives
    // D3DPRESENT_INTERVAL_IMMEDIATE. Creation in the window asked for the default interval
    // although VSYNC was set.
    screen.Reset();
    EXPECT_EQ(S.Resets.back().PresentationInterval, D3DPRESENT_INTERVAL_ONE);
    screen.VSYNC = false;
    screen.Width = 0; // a minimised window: the device takes its drawable size
    screen.Reset();
    EXPECT_EQ(S.Resets.back().PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    EXPECT_EQ(S.Resets.back().BackBufferWidth, 0u);
    EXPECT_EQ(S.Resets.back().BackBufferCount, 0u);
    EXPECT_EQ(screen.BBCount, 0);
}

TEST_F(VexelScreenTest, FullScreenPresentationParameters)
{
    TVexelScreen& screen = MakeScreen();
    screen.FullScreen = true;
    screen.Setbpp(32);
    screen.RenderMode = rmHardware;
    screen.Initialize();
    const D3DPRESENT_PARAMETERS& p = S.Creations.back().Params;
    EXPECT_EQ(p.Windowed, FALSE);
    // Creation and reset differ at 32 bits: A8R8G8B8 here, X8R8G8B8 after Reset(). At 16 bits both
    // use R5G6B5.
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(screen.BBCount, 1);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE);
    screen.Reset();
    EXPECT_EQ(S.Resets.back().BackBufferFormat, D3DFMT_X8R8G8B8);

    screen.Setbpp(16);
    screen.Reset();
    EXPECT_EQ(S.Resets.back().BackBufferFormat, D3DFMT_R5G6B5);
    screen.CreateDevice();
    EXPECT_EQ(S.Creations.back().Params.BackBufferFormat, D3DFMT_R5G6B5);
}

TEST_F(VexelScreenTest, FullScreenModeTheDisplayLacksGivesTheFallbackSize)
{
    Hooks.ModeExists = false;
    TVexelScreen& screen = MakeScreen();
    screen.FullScreen = true;
    screen.Width = 1234;
    screen.Height = 777;
    screen.Initialize();
    // The fallback goes into the presentation parameters only; Width keeps 1234, so the later
    // reset asks for that size again.
    EXPECT_EQ(S.Creations.back().Params.BackBufferWidth, 800u);
    EXPECT_EQ(S.Creations.back().Params.BackBufferHeight, 600u);
    EXPECT_EQ(screen.Width, 1234);
    screen.Reset();
    EXPECT_EQ(S.Resets.back().BackBufferWidth, 1234u) << "no display-mode check at a reset";
}

TEST_F(VexelScreenTest, CreationWritesDefaultStatesAndBindsItsVertexBuffer)
{
    MakeReadyScreen();
    EXPECT_EQ(S.RenderStates[D3DRS_LIGHTING], FALSE);
    EXPECT_EQ(S.RenderStates[D3DRS_LASTPIXEL], TRUE);
    EXPECT_EQ(S.RenderStates[D3DRS_CULLMODE], D3DCULL_NONE);
    EXPECT_EQ(S.RenderStates[D3DRS_ZENABLE], D3DZB_TRUE);
    EXPECT_EQ(S.RenderStates[D3DRS_ALPHABLENDENABLE], TRUE);
    EXPECT_EQ(S.RenderStates[D3DRS_SRCBLEND], D3DBLEND_SRCALPHA);
    EXPECT_EQ(S.RenderStates[D3DRS_DESTBLEND], D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(S.RenderStates[D3DRS_DITHERENABLE], FALSE);
    EXPECT_EQ(S.RenderStates[D3DRS_FILLMODE], D3DFILL_SOLID);
    EXPECT_EQ(S.StageStates[D3DTSS_COLOROP], D3DTOP_MODULATE);
    EXPECT_EQ(S.StageStates[D3DTSS_COLORARG1], D3DTA_TEXTURE);
    EXPECT_EQ(S.StageStates[D3DTSS_ALPHAARG2], D3DTA_DIFFUSE);
    EXPECT_EQ(S.SamplerStates[D3DSAMP_MAGFILTER], D3DTEXF_NONE);
    EXPECT_EQ(S.SamplerStates[D3DSAMP_MINFILTER], D3DTEXF_NONE);

    // 917504 is 32768 vertices of 28 bytes, the stride in the log line below: four floats, a
    // colour and two floats, 7 * 4.
    EXPECT_EQ(S.BufferLength, 917504u);
    EXPECT_EQ(S.BufferUsage, D3DUSAGE_WRITEONLY);
    EXPECT_EQ(S.BufferPool, D3DPOOL_MANAGED);
    auto at = std::find(S.Log.begin(), S.Log.end(), "CreateVertexBuffer");
    ASSERT_NE(at, S.Log.end());
    // 324 is D3DFVF_XYZRHW (4) + D3DFVF_DIFFUSE (64) + D3DFVF_TEX1 (256). Format and stream are
    // expected straight after the buffer, with no other logged call between.
    EXPECT_EQ(*(at + 1), "SetFVF 324");
    EXPECT_EQ(*(at + 2), "SetStreamSource buffer 28");
    EXPECT_EQ(S.GammaFlags, D3DSGR_CALIBRATE);
    EXPECT_EQ(S.Gamma.blue[1], 256);

    // A screen with plDefault makes its buffer dynamic. Direct3D 9 does not allow dynamic buffers
    // in the managed pool, so the pool changes together with the usage.
    TVexelScreen& dynamic = MakeScreen();
    dynamic.Pool = plDefault;
    dynamic.Initialize();
    EXPECT_EQ(S.BufferUsage, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC);
    EXPECT_EQ(S.BufferPool, D3DPOOL_DEFAULT);
}

TEST_F(VexelScreenTest, FrameClearsAndPresents)
{
    TVexelScreen& screen = MakeReadyScreen();
    screen.BeginScene();
    EXPECT_TRUE(screen.InScene());
    EXPECT_EQ(screen.Clear(0, 0, 0, 255), D3D_OK);
    EXPECT_EQ(S.ClearFlags, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    EXPECT_EQ(S.ClearColor, 0xFF000000u);
    EXPECT_FLOAT_EQ(S.ClearZ, 1.0f);
    // ZBuffer is looked at when Clear() runs, so switching it off takes effect without a reset.
    screen.ZBuffer = false;
    screen.Clear(0x12, 0x34, 0x56, 0x78);
    EXPECT_EQ(S.ClearFlags, D3DCLEAR_TARGET);
    EXPECT_EQ(S.ClearColor, 0x78123456u);
    screen.EndScene();
    EXPECT_FALSE(screen.InScene());
    EXPECT_EQ(S.Presents, 1);
    screen.EndScene();
    EXPECT_EQ(S.Presents, 1) << "no scene, nothing presented";
}

TEST_F(VexelScreenTest, LostDeviceOpensNoSceneUntilItIsReset)
{
    TVexelInput* input = new TVexelInput(Form.get(), [this]() -> std::unique_ptr<TInputSystem> {
        S.Log.push_back("input initialize");
        return std::make_unique<NotingInputSystem>();
    });
    (void)input;
    TVexelScreen& screen = MakeReadyScreen();
    // Set after Initialize(), so the log holds the callbacks of the reset and not those of the
    // start.
    screen.OnUnInit = [this](TVexelScreen&) { S.Log.push_back("OnUnInit"); };
    screen.OnInit = [this](TVexelScreen&) { S.Log.push_back("OnInit"); };

    // BeginScene() takes one entry as the device's state; with the list empty the device counts as
    // fine, which lets the last frame of this test open its scene.
    S.CooperativeLevels = {D3DERR_DEVICELOST};
    size_t start = S.Log.size();
    screen.BeginScene();
    EXPECT_FALSE(screen.InScene());
    screen.EndScene();
    EXPECT_TRUE(LogFrom(start).empty()) << "no scene, no release, no present";

    S.CooperativeLevels = {D3DERR_DEVICENOTRESET};
    start = S.Log.size();
    screen.BeginScene();
    EXPECT_FALSE(screen.InScene()) << "no scene in the frame of the reset";
    // The releases come before Reset because Direct3D 9 refuses a reset while default-pool
    // resources are alive. Afterwards the screen rebuilds its own buffer, then input is
    // initialised and OnInit called, and RestoreVolatile comes last, when all of that is ready.
    EXPECT_EQ(LogFrom(start), (std::vector<std::string>{"ReleaseVolatile", "unbind stage 0", "OnUnInit",
                                                        "unbind stage 0", "Reset", "CreateVertexBuffer", "SetFVF 324",
                                                        "SetStreamSource buffer 28", "unbind stage 0", "SetGammaRamp",
                                                        "input initialize", "OnInit", "RestoreVolatile"}));
    screen.BeginScene();
    EXPECT_TRUE(screen.InScene());
    screen.EndScene();
}

TEST_F(VexelScreenTest, FailedResetIsRetriedOnTheNextFrame)
{
    TVexelScreen& screen = MakeReadyScreen();
    int inits = 0;
    screen.OnInit = [&](TVexelScreen&) { ++inits; };
    // Two entries for two frames, with only the first reset failing. The frame that fails must
    // restore nothing, as the device is not usable yet.
    S.CooperativeLevels = {D3DERR_DEVICENOTRESET, D3DERR_DEVICENOTRESET};
    S.ResetResults = {D3DERR_DEVICELOST};
    size_t start = S.Log.size();
    screen.BeginScene();
    std::vector<std::string> first = LogFrom(start);
    EXPECT_EQ(std::count(first.begin(), first.end(), "RestoreVolatile"), 0);
    EXPECT_EQ(std::count(first.begin(), first.end(), "CreateVertexBuffer"), 0);
    EXPECT_EQ(inits, 0);
    EXPECT_EQ(S.BuffersAlive, 0) << "the vertex buffer stays released";

    screen.BeginScene();
    EXPECT_EQ(S.Resets.size(), 2u);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(S.Log.back(), "RestoreVolatile");
    EXPECT_EQ(S.BuffersAlive, 1);
    EXPECT_EQ(screen.Reset(), D3D_OK);
}

TEST_F(VexelScreenTest, ManagedStatesSurviveAReset)
{
    TVexelScreen& screen = MakeReadyScreen();
    screen.Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    screen.Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    S.ResetResults = {D3D_OK};
    screen.SaveStates();
    // Wiping the fake's states shows that RestoreStates() writes from the copy SaveStates() made.
    // CULLMODE and MINFILTER were changed by the test; ALPHABLENDENABLE is a default the screen
    // set at creation.
    S.RenderStates.clear();
    S.SamplerStates.clear();
    screen.RestoreStates();
    EXPECT_EQ(S.RenderStates[D3DRS_CULLMODE], D3DCULL_CCW);
    EXPECT_EQ(S.SamplerStates[D3DSAMP_MINFILTER], D3DTEXF_LINEAR);
    EXPECT_EQ(S.RenderStates[D3DRS_ALPHABLENDENABLE], TRUE);

    screen.Device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    // Reset() has to keep the states without being asked: creation writes D3DFILL_SOLID, so
    // writing the defaults again would lose the wireframe value.
    screen.Reset();
    EXPECT_EQ(S.RenderStates[D3DRS_FILLMODE], D3DFILL_WIREFRAME);
}

TEST_F(VexelScreenTest, ToggleFullScreenResetsAndPutsTheWindowBack)
{
    TVexelScreen& screen = MakeReadyScreen();
    int x0 = 0, y0 = 0, w0 = 0, h0 = 0;
    SDL_GetWindowPosition(Window, &x0, &y0);
    SDL_GetWindowSize(Window, &w0, &h0);
    // Starts as true so that the check below also fails if OnInit is not called.
    bool readyDuringReset = true;
    screen.OnInit = [&](TVexelScreen& s) { readyDuringReset = s.IsReady(); };

    EXPECT_EQ(screen.ToggleFullScreen(), 0);
    EXPECT_TRUE(screen.FullScreen);
    EXPECT_EQ(S.Resets.back().Windowed, FALSE);
    EXPECT_FALSE(readyDuringReset);
    EXPECT_TRUE(screen.IsReady());
    // Moves and resizes the window while full screen is on; the way back must restore the values
    // from before the first toggle, not these.
    SDL_SetWindowPosition(Window, x0 + 50, y0 + 20);
    SDL_SetWindowSize(Window, 100, 80);

    screen.ToggleFullScreen();
    EXPECT_FALSE(screen.FullScreen);
    EXPECT_EQ(S.Resets.back().Windowed, TRUE);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(Window, &x, &y);
    SDL_GetWindowSize(Window, &w, &h);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(w, w0);
    EXPECT_EQ(h, h0);
}

TEST_F(VexelScreenTest, SetWindowAndToggleSwapWindows)
{
    SDL_Window* second = SDL_CreateWindow("second", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(second, nullptr) << SDL_GetError();
    {
        TVexelScreen& screen = MakeReadyScreen();
        screen.SetWindow(second);
        EXPECT_EQ(screen.GetWindow(), second);
        EXPECT_EQ(screen.GetPreviousWindow(), Window);
        // Each toggle swaps the two windows, so two toggles end where they began.
        screen.ToggleFullScreen();
        EXPECT_EQ(screen.GetWindow(), Window);
        EXPECT_EQ(screen.GetPreviousWindow(), second);
        screen.ToggleFullScreen();
        EXPECT_EQ(screen.GetWindow(), second);
        EXPECT_EQ(screen.GetPreviousWindow(), Window);

        // At this point the window is second and the previous one is Window. Setting null makes
        // second the previous one; setting Window then replaces null, which is not passed on, so
        // second stays.
        screen.SetWindow(nullptr);
        screen.SetWindow(Window);
        EXPECT_EQ(screen.GetPreviousWindow(), second) << "an empty window does not become the previous one";
        delete &screen;
    }
    SDL_DestroyWindow(second);
}

TEST_F(VexelScreenTest, ReadinessThroughItsLife)
{
    TVexelScreen& screen = MakeScreen();
    EXPECT_FALSE(screen.IsReady());
    screen.Initialize();
    EXPECT_TRUE(screen.IsReady());
    screen.Finalize();
    EXPECT_FALSE(screen.IsReady());
    EXPECT_EQ(screen.Device, nullptr);
    EXPECT_EQ(S.DevicesAlive, 0);
    EXPECT_EQ(S.Direct3DAlive, 0);
    screen.BeginScene(); // no device: nothing happens
    EXPECT_FALSE(screen.InScene());
    EXPECT_EQ(screen.Clear(0, 0, 0, 0), D3DERR_INVALIDCALL);
    // 1 is positive, so FAILED() does not take it for an error; only a comparison with D3D_OK
    // shows that nothing was reset.
    EXPECT_EQ(screen.Reset(), 1);
}

TEST_F(VexelScreenTest, DestructionFinalizesInOrder)
{
    auto* video = new TVexelVideo(Form.get());
    TVexelScreen& screen = MakeReadyScreen();
    EXPECT_TRUE(video->Renderer->Device) << "the quad holds the device";
    // Records whether the video still holds the device at the moment OnUnInit runs; it must have
    // let go by then.
    screen.OnUnInit = [this, video](TVexelScreen&) {
        S.Log.push_back(std::string("OnUnInit, video ") + (video->Renderer->Device ? "ready" : "finalized"));
    };
    screen.OnDestroy = [this](TVexelScreen&) { S.Log.push_back("OnDestroy"); };
    size_t start = S.Log.size();
    delete &screen;
    EXPECT_EQ(LogFrom(start), (std::vector<std::string>{"unbind stage 0", "OnUnInit, video finalized",
                                                        "device released", "Direct3D released", "OnDestroy"}));
    EXPECT_EQ(S.BuffersAlive, 0);
}

TEST_F(VexelScreenTest, WithoutAWindowTheDeviceIsHeadless)
{
    Platform::TForm headless(nullptr);
    auto* screen = new TVexelScreen(&headless);
    screen->RenderMode = rmHardware;
    screen->Initialize();
    // The missing window outranks the render mode: rmHardware was asked for and NULLREF is
    // created.
    EXPECT_EQ(S.Creations.back().Type, D3DDEVTYPE_NULLREF);
    EXPECT_TRUE(screen->IsReady());
    // The owner may be null as well. Being local, this screen and the form above are gone before
    // TearDown removes the fakes.
    TVexelScreen orphan(nullptr);
    orphan.Initialize();
    EXPECT_TRUE(orphan.IsReady());
}

TEST_F(VexelScreenTest, VertexStoresAndVideosAreLinkedToTheScreen)
{
    // Made before there is a screen, so its link is filled in later, when the screen is added to
    // the form. The other two find the screen when they are made.
    auto* early = new TVexelPrimitives(Form.get());
    EXPECT_EQ(early->GetVexelScreen(), nullptr);
    TVexelScreen& screen = MakeScreen();
    EXPECT_EQ(early->GetVexelScreen(), &screen) << "a screen that joins links an empty store";
    auto* late = new TVexelPrimitives(Form.get());
    auto* video = new TVexelVideo(Form.get());
    EXPECT_EQ(late->GetVexelScreen(), &screen);
    EXPECT_EQ(video->GetVexelScreen(), &screen);
    EXPECT_TRUE(late->Filled);
    const std::vector<TVexelScreenVertex>& vertices = late->Vertices();
    ASSERT_EQ(vertices.size(), kPrimitiveVertexCount);
    // Vertex 2 takes the texture's bottom right corner, vertex 3 its bottom left. The last vertex
    // is checked as well, to show that the fill reaches the end.
    EXPECT_FLOAT_EQ(vertices[2].U, 1.0f);
    EXPECT_FLOAT_EQ(vertices[2].V, 1.0f);
    EXPECT_FLOAT_EQ(vertices[3].U, 0.0f);
    EXPECT_FLOAT_EQ(vertices[3].V, 1.0f);
    EXPECT_FLOAT_EQ(vertices[kPrimitiveVertexCount - 1].RHW, 1.0f);
    EXPECT_EQ(&late->Vertices(), &vertices) << "made once";

    // Deleting the screen has to clear the links, or the stores and the video would keep a
    // dangling pointer.
    delete &screen;
    EXPECT_EQ(early->GetVexelScreen(), nullptr);
    EXPECT_EQ(late->GetVexelScreen(), nullptr);
    EXPECT_EQ(video->GetVexelScreen(), nullptr);
}

TEST(VexelColour, PackingHelpers)
{
    // The input has red in its low byte, 0x00BBGGRR, so 0x00563412 becomes 0x123456 with alpha
    // 0xFF. The two values with a nonzero top byte pass through as they are.
    EXPECT_EQ(TColorToARGB(0x000000FFu), 0xFFFF0000u);
    EXPECT_EQ(TColorToARGB(0x00563412u), 0xFF123456u);
    EXPECT_EQ(TColorToARGB(0x80000005u), 0x80000005u);
    EXPECT_EQ(TColorToARGB(0x01000000u), 0x01000000u);
    EXPECT_EQ(RGBAToARGB(0x12, 0x34, 0x56, 0xFF), 0xFF123456u);
    EXPECT_EQ(ColorToARGB(0x00563412u, 0x80), 0x80123456u);
    // ColorToARGB() looks system colours up, which TColorToARGB() does not, and takes alpha from
    // its second argument. An unknown index gives black.
    EXPECT_EQ(ColorToARGB(0x8000000Fu, 0xFF), 0xFFD4D0C8u) << "button face";
    EXPECT_EQ(ColorToARGB(0x80000005u, 0), 0x00FFFFFFu) << "window background";
    EXPECT_EQ(ColorToARGB(0x800000FFu, 0x10), 0x10000000u) << "no such system colour";
}

TEST(VexelRounding, HalvesGoAwayFromZero)
{
    // A value just short of a half can still count as one: 2.49996 lacks 0.00004 and gives 3,
    // while 2.4999 lacks 0.0001 and gives 2. Values beyond int64_t stop at its limits, where a
    // plain cast would be undefined.
    const std::pair<long double, int64_t> cases[] = {{2.5L, 3},  {-2.5L, -3}, {2.49996L, 3},      {2.4999L, 2},
                                                     {-0.4L, 0}, {0.0L, 0},   {1e30L, INT64_MAX}, {-1e30L, INT64_MIN},
                                                     {7.0L, 7},  {-7.49L, -7}};
    for (const auto& [x, expected] : cases)
        EXPECT_EQ(RoundHalfAway(x), expected) << static_cast<double>(x);
}

namespace
{
struct TexelFormat
{
    D3DFORMAT Format;
    int Bytes;
};
}

TEST(VexelTexels, ReadingPackedFormats)
{
    FakeD3D::Texture wide(D3DFMT_R5G6B5, 4, 4, 2);
    wide.TexelBytes(1, 2, 2)[0] = 0xFF;
    wide.TexelBytes(1, 2, 2)[1] = 0xFF;
    uint8_t r = 1, g = 1, b = 1, a = 77;
    GetTexturePixel(&wide, 1, 2, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({248, 252, 248, 77}));
    EXPECT_EQ(wide.LastLockFlags, D3DLOCK_READONLY);

    FakeD3D::Texture argb4(D3DFMT_A4R4G4B4, 2, 2, 2);
    // Low byte first, the texel is 0xF00F: alpha 15, red 0, green 0, blue 15, and 15 * 16 = 240.
    argb4.TexelBytes(0, 1, 2)[0] = 0x0F;
    argb4.TexelBytes(0, 1, 2)[1] = 0xF0;
    GetTexturePixel(&argb4, 0, 1, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 0, 240, 240}));

    FakeD3D::Texture xrgb(D3DFMT_X8R8G8B8, 2, 2, 4);
    uint8_t* texel = xrgb.TexelBytes(1, 1, 4);
    // In memory the order is blue, green, red, X.
    texel[0] = 3, texel[1] = 2, texel[2] = 1, texel[3] = 9;
    GetTexturePixel(&xrgb, 1, 1, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({1, 2, 3, 9})) << "the X byte comes back as alpha";
}

TEST(VexelTexels, WriteThenReadEveryFormat)
{
    const TexelFormat formats[] = {
        {D3DFMT_R8G8B8, 3}, {D3DFMT_A8R8G8B8, 4}, {D3DFMT_X8R8G8B8, 4}, {D3DFMT_R5G6B5, 2}, {D3DFMT_A4R4G4B4, 2}};
    for (const TexelFormat& f : formats) {
        // The texel used below, (4, 2), is the last one of a 5 by 3 level, at byte 2 * Pitch + 4 *
        // Bytes.
        FakeD3D::Texture texture(f.Format, 5, 3, f.Bytes);
        std::vector<uint8_t> before = texture.Bits;
        SetTexturePixel(&texture, 4, 2, 200, 100, 50, 160);
        uint8_t r = 0, g = 0, b = 0, a = 7;
        GetTexturePixel(&texture, 4, 2, r, g, b, a);
        SCOPED_TRACE(static_cast<int>(f.Format));
        // Lost low bits explain the numbers: 50 in five bits is 6 * 8 = 48; in four bits 200 is 12
        // * 16 = 192 and 100 is 6 * 16 = 96. Formats without alpha leave a at 7, except X8R8G8B8,
        // which stores it in the X byte.
        switch (f.Format) {
        case D3DFMT_R8G8B8: EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({200, 100, 50, 7})); break;
        case D3DFMT_R5G6B5: EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({200, 100, 48, 7})); break;
        case D3DFMT_A4R4G4B4: EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({192, 96, 48, 160})); break;
        default: EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({200, 100, 50, 160})); break;
        }
        // Only that texel's bytes changed.
        size_t changedFrom = static_cast<size_t>(2 * texture.Pitch + 4 * f.Bytes);
        for (size_t i = 0; i < before.size(); ++i) {
            if (i < changedFrom || i >= changedFrom + static_cast<size_t>(f.Bytes)) {
                ASSERT_EQ(texture.Bits[i], before[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(texture.Locks, 2);
        EXPECT_EQ(texture.Unlocks, 2);
    }
}

TEST(VexelTexels, OutsideTheTableOrTheLevelOrWithoutALock)
{
    // The helpers have no entry for L8: writing changes nothing, and reading gives black with
    // alpha left alone.
    FakeD3D::Texture luminance(D3DFMT_L8, 4, 4, 1);
    std::vector<uint8_t> before = luminance.Bits;
    SetTexturePixel(&luminance, 1, 1, 1, 2, 3, 4);
    EXPECT_EQ(luminance.Bits, before);
    EXPECT_EQ(luminance.Locks, 1) << "still locked and unlocked";
    EXPECT_EQ(luminance.Unlocks, 1);
    uint8_t r = 9, g = 9, b = 9, a = 9;
    GetTexturePixel(&luminance, 1, 1, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 0, 0, 9}));

    FakeD3D::Texture small(D3DFMT_A8R8G8B8, 4, 4, 4);
    before = small.Bits;
    // Just past each edge, and a pair whose byte offset would overflow 32 bits: 2^30 * 4 is 2^32.
    // They are turned away before the lock, so Locks stays 0.
    for (auto [x, y] : {std::pair{4, 0}, {0, 4}, {-1, 0}, {0, -1}, {1 << 30, 1 << 30}}) {
        SetTexturePixel(&small, x, y, 1, 2, 3, 4);
        r = g = b = a = 9;
        GetTexturePixel(&small, x, y, r, g, b, a);
        EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 0, 0, 9})) << x << "," << y;
    }
    EXPECT_EQ(small.Bits, before);
    EXPECT_EQ(small.Locks, 0);

    // A failed lock must not be followed by an unlock. Without a description or a texture the read
    // gives up as well, and a keeps its 9.
    small.LockFails = true;
    SetTexturePixel(&small, 0, 0, 1, 2, 3, 4);
    GetTexturePixel(&small, 0, 0, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({0, 0, 0}));
    EXPECT_EQ(small.Unlocks, 0);
    small.DescFails = true;
    GetTexturePixel(&small, 0, 0, r, g, b, a);
    GetTexturePixel(nullptr, 0, 0, r, g, b, a);
    EXPECT_EQ(a, 9);
    EXPECT_EQ(small.Bits, before);
}
