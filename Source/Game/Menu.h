// The menu screens and the heads-up display, built from the engine's GUI (TMenuScreen).
// Show replaces what the GUI shows: every screen but none and the heads-up display resets
// it first; the heads-up display adds to the GUI the level load has just cleared. The
// buttons move between screens, start a game for one to three players, queue the next
// level, switch the glow or quit. Click handlers may reset the GUI: the GUI keeps the
// clicked component alive until the click is over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_GUIButton;
class TKarst3D_GUIComponent;

// The screens of TMenu::Show, by their numbers.
enum TMenuScreen : uint8_t
{
    scMainMenu = 0,      // "MainMenu"
    scCredits = 1,       // "CreditsWindow"
    scNone = 2,          // nothing is built and the GUI stays as it is
    scStageComplete = 3, // "StageCompleteWindow"
    scOptions = 4,       // "OptionWindow"
    scGameOver = 5,      // "GameOverWindow"
    scHeadsUp = 6,       // "HUDWindow", the zombie counter
    scPlayerChoice = 7   // "Player", one to three players
};

class TMenu
{
public:
    // A TMenuScreen; any other number builds nothing.
    void Show(uint8_t screen);
    // The images the main menu may load, in the order it loads them: every background it
    // chooses from, then its buttons' textures.
    static std::vector<std::string> MainMenuTextures();
    // A new button (not yet in a window) with its caption, textures and click handler.
    std::unique_ptr<TKarst3D_GUIButton> AddButton(const std::string& name, const std::string& caption, float x, float y,
                                                  float width, float height, const std::string& normal,
                                                  const std::string& hover,
                                                  void (TMenu::*handler)(TKarst3D_GUIComponent*));
    void ButtonClick(TKarst3D_GUIComponent* sender);
    void CloseClick(TKarst3D_GUIComponent* sender);
    void NextLevelClick(TKarst3D_GUIComponent* sender);
    void BloomClick(TKarst3D_GUIComponent* sender);

    bool Bloom = false;

private:
    void ShowMainMenu(const std::string& background);
    void ShowCredits(const std::string& background);
    void ShowStageComplete(const std::string& background);
    void ShowOptions(const std::string& background);
    void ShowGameOver();
    void ShowHeadsUp();
    void ShowPlayerChoice(const std::string& background);
};
