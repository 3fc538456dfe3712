// The main window: an SDL window titled "Morvale" standing in for the form. It owns the
// frame timer whose idle ticks drive everything, creates the engine, the menu and the game,
// runs the game in fixed steps of 0.0125 s with one engine frame per tick, loads levels,
// forwards mouse and key events to the engine's GUI and resets the device on resizes.
//
// The form owns the engine: at exit its destructor frees the game and the menu, clears
// EngineInstance, frees the engine, then the timer, the screen and the window.
//
// The global MainForm is how the game modules reach the game state and the menu. The
// window (the form's Handle) is made by CreateWindow; without one (tests) everything but
// the events works on the headless device. A level load that fails part-way ends at the
// main menu with the queue emptied, the error logged and shown, and no sprite reference
// kept. The map reader dispatches window events while it reads: clicks are dropped then,
// and a level load asked for during another is ignored with a log line.
#pragma once

#include "Karst3DGUI.h"
#include "PlatformForm.h"

#include <cstdint>
#include <memory>
#include <string>

// The level the game opens on, and the first level of a game, whose every load starts a
// round; both relative to the current folder.
inline constexpr const char* kMenuLevel = "Data\\ZombieMaps\\Menu.zombie";
inline constexpr const char* kFirstLevel = "Data\\ZombieMaps\\level00.zombie";

union SDL_Event;
class TGame;
class TMenu;
class TKarst3D_Engine;
class TVexelTimer;

class TMainForm : public Platform::TForm
{
public:
    TMainForm();
    ~TMainForm() override;

    // The window: caption "Morvale", client 787 x 566 at (0, 0), resizable. False on failure.
    bool CreateWindow();
    // Runs InitGame the first time.
    void FormShow();
    // Creates the engine, the menu and the game and loads the menu level; without a "Data"
    // folder in the base folder it shows a box saying so and ends the application instead.
    void InitGame();
    // The timer's tick handler: one tick with the timer's elapsed time.
    void TimerTick();
    // One tick with the timer's elapsed time.
    void Tick(float delta);
    void LoadLevel(const std::string& fileName, bool start, int32_t playerCount);
    void QueueLevel(const std::string& levelName);
    // Client size to the screen and a device reset; nothing before start-up or for 0 x 0.
    void FormResize(int32_t width, int32_t height);
    void FormMouseMove(float x, float y);
    void FormMouseDown(float x, float y);
    void FormMouseUp(float x, float y);
    void FormClick();
    void FormKeyPress(char character);
    // One SDL event as the form events above.
    void HandleEvent(const SDL_Event& event);

    TVexelTimer* Timer = nullptr; // made by InitGame, owned by the form
    float Accumulator = 0;
    std::string PendingLevel;
    int32_t PlayerCount = 0;
    std::unique_ptr<TGame> Game;
    std::unique_ptr<TMenu> Menu;
    std::unique_ptr<TKarst3D_Engine> Engine; // created by InitGame, freed by the destructor
    int32_t ClientWidth = 787, ClientHeight = 566;
    std::string BaseFolder; // the engine's base folder; empty: the executable's folder
    bool Loading = false;   // a level load is running
    uint64_t Steps = 0;     // game steps run so far
    uint64_t Frames = 0;    // engine frames run so far

private:
    void LoadLevelSteps(const std::string& fileName, bool start, int32_t playerCount);
    void SpawnZombies();
    void AbandonLevel();
    std::string GameFolder() const;
    void PrefetchMainMenu(const std::string& folder);
    bool Shown = false;
    bool MenuPrefetched = false;
    int EventListener = -1;
    TKarst3D_GUIFormEvents FormEvents; // the window's raw events as the form's mouse and key events
};

// The one main window; set by its constructor, cleared by its destructor.
extern TMainForm* MainForm;
