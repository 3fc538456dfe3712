/*
 * Runs the program from window creation to teardown. Showing the window starts InitGame, which
 * makes the engine, timer, menu and game in that order and loads the menu level. The timer then
 * drives Tick, which performs a queued level load, advances the game in fixed steps and draws one
 * frame. LoadLevel guards LoadLevelSteps against nesting and falls back to the main menu when it
 * throws. SDL events come in through HandleEvent, which passes input on to the engine's GUI.
 */
#include "Main.h"

#include "D3D9.h"
#include "Enemy.h"
#include "Game.h"
#include "LevelLoader.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DLog.h"
#include "Karst3DPostEffects.h"
#include "Karst3DTextures.h"
#include "Menu.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"
#include "PlatformRandom.h"
#include "VexelScreen.h"
#include "VexelTimer.h"

#include <SDL2/SDL.h>

#include <stdexcept>
#include <utility>

TMainForm* MainForm = nullptr;

namespace
{
// Seconds per game step, 80 steps to the second.
constexpr float kStep = 0.0125f;
// Beyond this a level file's counts would stall the load.
constexpr int64_t kMaxZombiesPerKind = 10000;

// 256 + a random offset below range; a range below 1 gives offset 0.
float SpawnCoordinate(int32_t max)
{
    // A max of 2048 gives 256 to 1791. A max of 512 or less gives 256 and takes no random draw.
    int64_t range = static_cast<int64_t>(max) - 512;
    return static_cast<float>(256 + (range < 1 ? 0 : Platform::Random(static_cast<int32_t>(range))));
}
}

TMainForm::TMainForm() : Platform::TForm(nullptr) { MainForm = this; }

TMainForm::~TMainForm()
{
    // The listener captures this form, so it is removed before anything it uses is freed.
    if (EventListener >= 0)
        Platform::Application::Instance().RemoveEventListener(EventListener);
    Platform::Application::Instance().OnIdle = nullptr;
    // The form's own screen, if the engine was made with the form as owner.
    TVexelScreen* screen = Engine && Engine->Screen && Engine->Screen->GetOwner() == this ? Engine->Screen : nullptr;
    // Zombies and gibs remove their sprites through the engine when freed, so the game goes while
    // the engine is still there.
    Game.reset();
    Menu.reset();
    if (EngineInstance == Engine.get())
        EngineInstance = nullptr;
    Engine.reset();
    // The timer and the screen (owned by the form) go before the window they serve.
    delete Timer;
    Timer = nullptr;
    delete screen;
    if (Handle != nullptr)
        SDL_DestroyWindow(Handle);
    if (MainForm == this)
        MainForm = nullptr;
}

// The base folder without a trailing delimiter.
std::string TMainForm::GameFolder() const
{
    std::string folder = BaseFolder.empty() ? Platform::ExecutableFolder() : BaseFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The menu's images decode on other threads while the window and the engine are made.
void TMainForm::PrefetchMainMenu(const std::string& folder)
{
    if (std::exchange(MenuPrefetched, true))
        return;
    for (const std::string& name : TMenu::MainMenuTextures())
        TKarst3D_Textures::Prefetch(Platform::IncludeTrailingPathDelimiter(folder), name);
}

bool TMainForm::CreateWindow()
{
    PrefetchMainMenu(GameFolder());
    // Has to come before SDL_CreateWindow, because SDL fixes a window's OpenGL format when it
    // creates the window.
    D3D9PrepareWindow(false); // the windowed back buffer has the display's format, without alpha
    Handle = SDL_CreateWindow("Morvale", 0, 0, ClientWidth, ClientHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE);
    if (Handle == nullptr)
        return false;
    SDL_GetWindowSize(Handle, &ClientWidth, &ClientHeight);
    EventListener =
        Platform::Application::Instance().AddEventListener([this](const SDL_Event& event) { HandleEvent(event); });
    return true;
}

void TMainForm::FormShow()
{
    if (Shown)
        return;
    // Set before InitGame, so a second shown event, even one that arrives during the start, does
    // not start the game again.
    Shown = true;
    InitGame();
}

void TMainForm::InitGame()
{
    const std::string folder = GameFolder();
    // Without its data the game would open on a black window that nothing explains.
    const std::string dataFolder = Platform::ResolvePath(folder + "/Data");
    if (!Platform::DirectoryExists(dataFolder)) {
        TKarst3D_Textures::DropPrefetched();
        Platform::Application& application = Platform::Application::Instance();
        Platform::ShowMessageBox(application.Title, "The game's data folder is missing: " + dataFolder);
        application.Terminate();
        return;
    }
    PrefetchMainMenu(folder);
    Engine = std::make_unique<TKarst3D_Engine>(this, folder);
    // Set before Initialize and the objects made below, because menu, game and texture code find
    // the engine through this pointer.
    EngineInstance = Engine.get();
    Engine->Initialize(Handle, 800, 600, 32);
    Engine->ScriptsOnLoad = true;
    Engine->LightmapOnLoad = false;
    Engine->SpareSwitch = true;
    Engine->MusicOnLoad = true;
    Engine->PhysicsOnLoad = true;
    Engine->PhysicsEnabled = true;
    Engine->SetOption(eoUseSkybox, 1);
    Timer = new TVexelTimer(this);
    Timer->OnTimer = [this](TVexelTimer&) { TimerTick(); };
    Timer->SetEnabled(false);
    Timer->SetMaxFPS(800);
    Timer->SetEnabled(true);
    // The menu must exist before LoadLevel, which shows a screen on it. Game comes after it, and
    // HandleEvent drops input until Game is there.
    Menu = std::make_unique<TMenu>();
    Engine->PostEffects->SetGlow(true, 2, 8);
    Game = std::make_unique<TGame>();
    LoadLevel(kMenuLevel, false, 0);
}

void TMainForm::TimerTick() { Tick(Timer->Delta); }

void TMainForm::Tick(float delta)
{
    // A queued load waits for the start of a tick, so code inside Game->Update can ask for one
    // without the level being replaced under it.
    if (!PendingLevel.empty()) {
        PendingLevel.clear();
        // A copy: reading the level file replaces NextMap while the name is still in use.
        const std::string next = Game->Level->NextMap;
        LoadLevel(next, true, PlayerCount);
    }
    if (delta == 0)
        return;
    Accumulator = Accumulator + delta;
    // A delta of 0.03 runs two steps and carries 0.005 over to the next tick, so game speed does
    // not depend on the frame rate.
    while (Accumulator > kStep) {
        Accumulator = Accumulator - kStep;
        Game->Update(kStep);
        ++Steps;
    }
    ++Frames;
    EngineInstance->BeginFrame();
    EngineInstance->Frame(delta);
    EngineInstance->EndFrame();
}

void TMainForm::QueueLevel(const std::string& levelName) { PendingLevel = levelName; }

void TMainForm::LoadLevel(const std::string& fileName, bool start, int32_t playerCount)
{
    // A nested load would clear the objects the outer one is still filling, so it is logged and
    // dropped.
    if (Loading) {
        WriteLog("Level load of " + fileName + " ignored: another load is running");
        return;
    }
    Loading = true;
    try {
        LoadLevelSteps(fileName, start, playerCount);
    } catch (const std::exception& error) {
        TKarst3D_Textures::DropPrefetched();
        Loading = false;
        WriteLog("Level load of " + fileName + " failed: " + error.what());
        // The level is abandoned before the error is passed on, so the game is already back at the
        // menu whatever HandleException does.
        AbandonLevel();
        Platform::Application::Instance().HandleException(error);
        return;
    }
    TKarst3D_Textures::DropPrefetched(); // what the level read ahead and did not load
    Loading = false;
}

void TMainForm::LoadLevelSteps(const std::string& fileName, bool start, int32_t playerCount)
{
    // Round goes up before SpawnZombies multiplies the counts by it. The comparison ignores case.
    if (Platform::LowerCase(fileName) == Platform::LowerCase(kFirstLevel))
        Game->Round = Game->Round + 1;
    Game->Running = true;
    Game->RoundOver = false;
    // The order matters: Clear lets zombies and gibs remove their own sprites by ID, ClearMap then
    // empties the scene, and DropSprites forgets the pointers left behind. Loading comes after,
    // since the loader appends and the spawns need its bounds.
    Game->Clear();
    EngineInstance->ClearMap();
    Game->DropSprites();
    TLevelLoader loader(Game->Level.get());
    loader.LoadFromFile(fileName);
    SpawnZombies();
    if (!Game->Level->MapName.empty())
        EngineInstance->LoadMap(Game->Level->MapName);
    EngineInstance->Ambient = {1, 1, 1, 1};
    PlayerCount = playerCount;
    if (!start) {
        Game->Running = false;
        Menu->Show(scMainMenu);
        return;
    }
    Game->StartLevel();
    Menu->Show(scHeadsUp);
    Game->Running = true;
    Game->StartPlayers();
    // Players from playerCount up are made inactive and dealt a start hit at their own position;
    // with a count of 1 that is players 1 and 2.
    for (int32_t i = 0; i < 3; ++i) {
        TPlayer& player = *Game->Players[static_cast<size_t>(i)];
        player.Active = i < playerCount;
        if (i >= playerCount) {
            D3DXVECTOR3 position;
            player.GetPosition(position);
            player.TakeStartHit(position.x, position.y + 10, 9999);
        }
    }
}

void TMainForm::SpawnZombies()
{
    TLevel& level = *Game->Level;
    const int32_t counts[3] = {level.ZombieCount1, level.ZombieCount2, level.ZombieCount3};
    for (int32_t kind = 0; kind < 3; ++kind) {
        int64_t n = static_cast<int64_t>(counts[kind]) * Game->Round;
        if (n >= kMaxZombiesPerKind) {
            WriteLog("Level: " + std::to_string(n + 1) + " zombies of one kind are too many; " +
                     std::to_string(kMaxZombiesPerKind) + " spawn");
            n = kMaxZombiesPerKind - 1;
        }
        // Runs to n inclusive: a count of 30 in round 2 makes 61 zombies, and round 0 still gives
        // one of each kind. A capped n of 9999 spawns the 10000 the log reports, and a negative n
        // spawns none.
        for (int64_t k = 0; k <= n; ++k) {
            // Drawn in separate statements because C++ does not fix the order in which call
            // arguments are evaluated, and the random sequence depends on it.
            float x = SpawnCoordinate(level.MaxX);
            float y = SpawnCoordinate(level.MaxY);
            std::unique_ptr<TEnemy> zombie;
            if (kind == 0)
                zombie = std::make_unique<TZombieRook>();
            else if (kind == 1)
                zombie = std::make_unique<TZombieWisp>();
            else
                zombie = std::make_unique<TZombieQuell>();
            Game->Enemies->Add(std::move(zombie), x, y);
        }
    }
}

void TMainForm::AbandonLevel()
{
    // Without this the next tick would start the queued load and leave the menu again.
    PendingLevel.clear();
    for (auto& player : Game->Players)
        player->Active = false;
    Game->Clear();
    EngineInstance->ClearMap();
    Game->DropSprites();
    Game->Running = false;
    Game->RoundOver = false;
    PlayerCount = 0;
    Menu->Show(scMainMenu);
}

void TMainForm::FormResize(int32_t width, int32_t height)
{
    ClientWidth = width;
    ClientHeight = height;
    // A minimised window can report a size of 0; the client size is stored, but the screen and
    // device are left as they were.
    if (EngineInstance == nullptr || width <= 0 || height <= 0)
        return;
    EngineInstance->Screen->Width = width;
    EngineInstance->Screen->Height = height;
    EngineInstance->ResetDevice();
}

void TMainForm::FormMouseMove(float x, float y)
{
    EngineInstance->GUI->MouseEvent(mkMove, x, y, static_cast<float>(ClientWidth), static_cast<float>(ClientHeight));
}

void TMainForm::FormMouseDown(float x, float y)
{
    EngineInstance->GUI->MouseEvent(mkPress, x, y, static_cast<float>(ClientWidth), static_cast<float>(ClientHeight));
}

void TMainForm::FormMouseUp(float x, float y)
{
    EngineInstance->GUI->MouseEvent(mkRelease, x, y, static_cast<float>(ClientWidth), static_cast<float>(ClientHeight));
}

void TMainForm::FormClick()
{
    EngineInstance->GUI->MouseEvent(mkClick, 0, 0, static_cast<float>(ClientWidth), static_cast<float>(ClientHeight));
}

void TMainForm::FormKeyPress(char character) { EngineInstance->GUI->KeyPress(character, 0); }

void TMainForm::HandleEvent(const SDL_Event& event)
{
    if (Handle == nullptr)
        return;
    Uint32 id = SDL_GetWindowID(Handle);
    switch (event.type) {
    case SDL_WINDOWEVENT:
        // Window events carry the ID of their window; those of other windows are ignored, so they
        // cannot start or resize the game.
        if (event.window.windowID != id)
            return;
        if (event.window.event == SDL_WINDOWEVENT_SHOWN)
            FormShow();
        else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
            FormResize(event.window.data1, event.window.data2);
        return;
    default: break;
    }
    // Input reaches the GUI once the game exists; presses and releases wait while a level loads.
    if (EngineInstance == nullptr || Game == nullptr)
        return;
    if (Loading && (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP))
        return;
    FormEvents.Handle(*EngineInstance->GUI, event, static_cast<float>(ClientWidth), static_cast<float>(ClientHeight));
}
