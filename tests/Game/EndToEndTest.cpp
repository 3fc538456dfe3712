// The real game on SDL's offscreen driver: the menu clicked through with synthetic mouse
// events to a one-player game, then played with the fire action held while each zombie
// in turn is put in the line of fire, until the stage-complete screen shows. And the game
// heard: a level played through OpenAL Soft's wave back end, quiet until the fire action
// is held.
#include "GameTestSupport.h"
#include "D3D9Internal.h"
#include "PlatformApplication.h"
#include "SoundTestSupport.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

namespace
{
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        InputActions.clear();
        std::string data = TestSupport::GameDataDir();
        data.pop_back();
        std::filesystem::create_directory_symlink(data, Scratch.Path() / "Data");
        Form = std::make_unique<TMainForm>();
        Form->BaseFolder = Scratch.Path().string();
        ASSERT_TRUE(Form->CreateWindow()) << SDL_GetError();
        Form->FormShow();
    }
    void TearDown() override
    {
        Form.reset();
        InputActions.clear();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    // A left click at (x, y) percent of the client area, as the window system delivers it.
    void ClickAt(float xPercent, float yPercent)
    {
        int x = static_cast<int>(xPercent / 100 * static_cast<float>(Form->ClientWidth));
        int y = static_cast<int>(yPercent / 100 * static_cast<float>(Form->ClientHeight));
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        SDL_PushEvent(&event);
        event = SDL_Event{};
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        SDL_PushEvent(&event);
        event.type = SDL_MOUSEBUTTONUP;
        SDL_PushEvent(&event);
        Platform::Application::Instance().ProcessMessages();
    }
    TKarst3D_GUI& GUI() { return *EngineInstance->GUI; }
    std::string Counter()
    {
        TKarst3D_GUIPanel* hud = GUI().FindWindow("HUDWindow");
        return hud == nullptr ? std::string() : hud->GetChildText("zombiecounter");
    }
    // Draws one engine frame and counts the distinct colours of the back buffer before it
    // is presented.
    size_t FrameColours()
    {
        TKarst3D_Engine& engine = *EngineInstance;
        engine.BeginFrame();
        engine.Frame(0.01f);
        IDirect3DDevice9* device = engine.Screen->Device;
        IDirect3DSurface9* target = nullptr;
        IDirect3DSurface9* copy = nullptr;
        std::set<uint32_t> colours;
        D3DLOCKED_RECT locked{};
        D3DSURFACE_DESC desc{};
        if (device != nullptr && SUCCEEDED(device->GetRenderTarget(0, &target)) && SUCCEEDED(target->GetDesc(&desc)) &&
            SUCCEEDED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < int(desc.Height); y += 4)
                for (int x = 0; x < int(desc.Width); x += 4) {
                    uint32_t pixel;
                    std::memcpy(&pixel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
                    colours.insert(pixel & 0xFFFFFFu);
                }
            copy->UnlockRect();
        }
        if (copy != nullptr)
            copy->Release();
        if (target != nullptr)
            target->Release();
        engine.EndFrame();
        return colours.size();
    }
    static void HoldFire()
    {
        for (auto& entry : InputActions)
            if (entry.Name == "P0_Fire")
                entry.Down = 1;
    }

    TestSupport::ScratchDir Scratch;
    std::unique_ptr<TMainForm> Form;
};

// The game asks for depth 24 and stencil 8 before its window is made. Its device starts at
// 800 x 600 on a client area of 787 x 566, so the picture is stretched from a framebuffer of
// the device's own; from the first resize on it has the client's size and draws straight into
// the window. In a real X11 window as well.
TEST_F(EndToEndTest, TheGameDrawsStraightIntoItsWindowOnceTheBackBufferHasItsSize)
{
    auto device = [] { return static_cast<D3D9Impl::Device*>(EngineInstance->Screen->Device); };
    ASSERT_NE(device(), nullptr);
    auto bits = [](GLenum attachment, GLenum name) {
        GLint value = 0;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_READ_FRAMEBUFFER, attachment, name, &value);
        return glGetError() == GL_NO_ERROR ? value : 0;
    };
    EXPECT_EQ(bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24);
    EXPECT_EQ(bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE), 8);
    EXPECT_EQ(device()->BackBufferWidth(), 800u);
    EXPECT_FALSE(device()->BackBufferIsWindow());
    Form->FormResize(Form->ClientWidth, Form->ClientHeight); // as the window's resize handler calls it
    ASSERT_NE(device(), nullptr);
    EXPECT_EQ(device()->BackBufferWidth(), UINT(Form->ClientWidth));
    EXPECT_TRUE(device()->BackBufferIsWindow());
    EXPECT_GT(FrameColours(), 1u) << "the menu is drawn";
}

TEST(EndToEndX11, TheGameDrawsStraightIntoAnX11Window)
{
    TestSupport::PassOnXvfb("EndToEndTest.TheGameDrawsStraightIntoItsWindow*");
}

TEST_F(EndToEndTest, MenuToAOnePlayerGameToStageComplete)
{
    ASSERT_NE(GUI().FindWindow("MainMenu"), nullptr);
    // The message loop's idle passes tick the game through the frame timer.
    Uint64 until = SDL_GetTicks64() + 100;
    while (SDL_GetTicks64() < until)
        Platform::Application::Instance().HandleMessage();
    EXPECT_GT(Form->Frames, 0u);
    EXPECT_GT(FrameColours(), 50u) << "the menu shows";
    ClickAt(19, 33); // GAME
    ASSERT_NE(GUI().FindWindow("Player"), nullptr);
    ClickAt(23, 33); // P1
    TGame& game = *Form->Game;
    ASSERT_TRUE(game.Running);
    EXPECT_EQ(game.Round, 1);
    EXPECT_TRUE(game.Players[0]->Active);
    EXPECT_FALSE(game.Players[1]->Active);

    Form->Tick(0.05f);
    EXPECT_GT(FrameColours(), 50u) << "the level shows";
    int32_t total = game.Enemies->Count();
    EXPECT_EQ(total, 9);
    EXPECT_EQ(Counter(), "Zombies left: " + std::to_string(total));

    TPlayer& player = *game.Players[0];
    bool sawShot = false, sawDeath = false;
    for (int tick = 0; tick < 2000 && game.Running; ++tick) {
        TEnemy& target = *game.Enemies->List.back();
        D3DXVECTOR3 at;
        player.GetPosition(at);
        if (std::abs(target.Sprite->Pos.x - (at.x + 150)) > 40 || std::abs(target.Sprite->Pos.y - at.y) > 20) {
            target.Sprite->Pos = {at.x + 150, at.y, 0};
            target.VelocityY = 0;
        }
        player.Health = player.MaxHealth;
        HoldFire();
        int32_t before = game.Enemies->Count();
        Form->Tick(0.05f);
        sawShot = sawShot || !game.Projectiles->List.empty();
        sawDeath = sawDeath || game.Enemies->Count() < before;
    }
    EXPECT_TRUE(sawShot);
    EXPECT_TRUE(sawDeath);
    EXPECT_EQ(game.Enemies->Count(), 0);
    EXPECT_FALSE(game.Running);
    EXPECT_NE(GUI().FindWindow("StageCompleteWindow"), nullptr);
    EXPECT_EQ(GUI().FindWindow("GameOverWindow"), nullptr);

    ClickAt(50, 90); // Next level
    Form->Tick(0.05f);
    EXPECT_TRUE(game.Running);
    EXPECT_EQ(Counter().substr(0, 14), "Zombies left: ");
}

struct Phase
{
    double Begin = 0, End = 0; // seconds since just before the engine (and its sound) started
};

// Level 00 for one player with the music off and the zombies kept far behind the player and
// quiet, first idle (once the level start's own sounds have ended), then with the fire
// action held. Writes both phases' times to the file
// named by MORVALE_MARKS.
int PlayLevelThenFire()
{
    const char* marks = std::getenv("MORVALE_MARKS");
    if (marks == nullptr || SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return 1;
    TestSupport::ScratchDir scratch;
    std::string data = TestSupport::GameDataDir();
    data.pop_back();
    std::filesystem::create_directory_symlink(data, scratch.Path() / "Data");
    auto form = std::make_unique<TMainForm>();
    form->BaseFolder = scratch.Path().string();
    if (!form->CreateWindow())
        return 2;
    const auto start = std::chrono::steady_clock::now();
    auto now = [&start] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    form->FormShow();
    form->Engine->MusicOnLoad = false;
    form->LoadLevel(kFirstLevel, true, 1);
    TGame& game = *form->Game;
    if (!game.Running)
        return 3;
    TPlayer& player = *game.Players[0];
    auto play = [&](bool fire, double seconds) {
        Phase phase{now(), 0};
        while (now() < phase.Begin + seconds) {
            D3DXVECTOR3 at;
            player.GetPosition(at);
            for (auto& zombie : game.Enemies->List) {
                zombie->Sprite->Pos = {at.x - 3000, at.y, 0};
                zombie->SoundCooldown = 1000;
            }
            player.Health = player.MaxHealth;
            for (auto& entry : InputActions)
                if (entry.Name == "P0_Fire")
                    entry.Down = fire ? 1 : 0;
            form->Tick(0.02f);
        }
        phase.End = now();
        return phase;
    };
    play(false, 0.7); // the hits that leave the unused players out die away
    const Phase idle = play(false, 1.0), firing = play(true, 1.0);
    std::ofstream(marks) << idle.Begin << " " << idle.End << " " << firing.Begin << " " << firing.End << "\n";
    const bool stillRunning = game.Running;
    form.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return stillRunning ? 0 : 4;
}

const TestSupport::Scenario kPlayLevelThenFire("EndToEnd.PlayLevelThenFire", PlayLevelThenFire);

// The recording's clock follows the phases' clock only roughly (the sound opens a little
// after it starts, and a loaded machine delays the mixer), so each phase is judged by its
// windows of 0.3 s: the idle phase has a quiet one, and from the fire phase on a loud one.
TEST(EndToEndSound, TheGameIsQuietUntilTheFireActionIsHeld)
{
    TestSupport::ScratchDir scratch;
    const std::string recording = scratch.Str() + "game.wav", marks = scratch.Str() + "game.marks";
    setenv("MORVALE_MARKS", marks.c_str(), 1);
    ASSERT_EQ(TestSupport::RecordScenario("EndToEnd.PlayLevelThenFire", recording), 0);
    unsetenv("MORVALE_MARKS");
    Phase idle, firing;
    std::ifstream(marks) >> idle.Begin >> idle.End >> firing.Begin >> firing.End;
    ASSERT_GT(firing.End, firing.Begin + 0.9);
    const TestSupport::SoundRecording played = TestSupport::ReadRecording(recording);
    ASSERT_GT(played.Seconds(), firing.End - 0.4);
    auto levels = [&played](int channel, double from, double to) {
        std::vector<double> result;
        for (double t = from; t + 0.3 <= to; t += 0.05)
            result.push_back(played.Level(channel, t, t + 0.3));
        return result;
    };
    for (int channel : {0, 1}) {
        const std::vector<double> quiet = levels(channel, idle.Begin, idle.End);
        const std::vector<double> loud = levels(channel, firing.Begin, played.Seconds());
        ASSERT_FALSE(quiet.empty() || loud.empty());
        EXPECT_LT(*std::min_element(quiet.begin(), quiet.end()), 30.0) << "idle, channel " << channel;
        EXPECT_GT(*std::max_element(loud.begin(), loud.end()), 1000.0) << "firing, channel " << channel;
    }
}
}
