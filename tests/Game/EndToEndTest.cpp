// The real game on SDL's offscreen driver: the menu clicked through with synthetic mouse
// events to a one-player game, then played with the fire action held while each zombie
// in turn is put in the line of fire, until the stage-complete screen shows.
#include "GameTestSupport.h"
#include "D3D9.h"
#include "PlatformApplication.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <filesystem>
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
        if (device != nullptr && SUCCEEDED(device->GetRenderTarget(0, &target)) &&
            SUCCEEDED(device->CreateOffscreenPlainSurface(800, 600, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            SUCCEEDED(device->GetRenderTargetData(target, copy)) &&
            SUCCEEDED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            for (int y = 0; y < 600; y += 4)
                for (int x = 0; x < 800; x += 4) {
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
}
