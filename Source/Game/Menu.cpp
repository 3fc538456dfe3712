/*
 * Builds the menu screens out of engine GUI windows and turns clicks on them into the next step.
 * Show draws a background, resets the GUI and hands over to one private builder, which fills a
 * window with labels and buttons from AddButton. A click calls back into the menu, which shows
 * another screen, ends the application or goes through MainForm to load or queue a level. Screens
 * are rebuilt each time they are shown, so Bloom is kept in the menu itself.
 */
#include "Menu.h"

#include "Game.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DPostEffects.h"
#include "Main.h"
#include "PlatformApplication.h"
#include "PlatformRandom.h"

namespace
{
// Dereferences the engine and its GUI unchecked. Show tests both before it runs a builder; other
// callers of AddButton must make sure of them first.
TKarst3D_GUI& GUI() { return *EngineInstance->GUI; }

const char* const kClose = "Data\\menu\\close_.tga";
const char* const kCloseHover = "Data\\menu\\close.tga";
// The files are numbered from 1, so 3 stands for menu1.jpg to menu3.jpg. Raising it makes both
// Show and MainMenuTextures name one more image, which must then exist.
constexpr int32_t kBackgrounds = 3;

std::string Background(int32_t number) { return "Data\\menu\\menu" + std::to_string(number) + ".jpg"; }

struct TMenuButton
{
    // ButtonClick compares this text to choose the action, so a rename here has to be made there
    // too.
    const char* Name;
    float X, Y;
    const char* Normal;
    const char* Hover;
};

// clang-format off
constexpr TMenuButton kMainMenuButtons[] = {
    {"GAME", 6, 20, "Data\\menu\\start_.tga", "Data\\menu\\start.tga"},
    {"OPTIONS", 60, 30, "Data\\menu\\options_.tga", "Data\\menu\\options.tga"},
    {"CREDITS", 20, 70, "Data\\menu\\Creditsbutton_.tga", "Data\\menu\\Creditsbutton.tga"},
    {"QUIT", 70, 75, "Data\\menu\\quit_.tga", "Data\\menu\\quit.tga"},
};
// clang-format on
}

// Lists all the backgrounds because the draw happens only in Show. With 3 backgrounds and 4
// buttons of 2 images each it returns 11 names. It shares the button table with ShowMainMenu, so a
// button added there is listed here as well.
std::vector<std::string> TMenu::MainMenuTextures()
{
    std::vector<std::string> names;
    for (int32_t number = 1; number <= kBackgrounds; ++number)
        names.push_back(Background(number));
    for (const TMenuButton& button : kMainMenuButtons) {
        names.emplace_back(button.Normal);
        names.emplace_back(button.Hover);
    }
    return names;
}

void TMenu::Show(uint8_t screen)
{
    Platform::Randomize();
    if (EngineInstance == nullptr || !EngineInstance->GUI)
        return;
    // The heads-up display, the game over screen, scNone and unknown numbers are left out, so for
    // them no background is drawn and the GUI isn't reset here.
    bool withBackground = screen == scMainMenu || screen == scCredits || screen == scStageComplete ||
                          screen == scOptions || screen == scPlayerChoice;
    std::string background;
    if (withBackground) {
        // The + 1 moves a draw of 0, 1 or 2 to the file numbers 1 to 3.
        background = Background(Platform::Random(kBackgrounds) + 1);
        GUI().Reset();
    }
    switch (screen) {
    case scMainMenu: ShowMainMenu(background); break;
    case scCredits: ShowCredits(background); break;
    case scStageComplete: ShowStageComplete(background); break;
    case scOptions: ShowOptions(background); break;
    case scGameOver: ShowGameOver(); break;
    case scHeadsUp: ShowHeadsUp(); break;
    case scPlayerChoice: ShowPlayerChoice(background); break;
    default: break;
    }
}

// Attaches the button to nothing: the caller owns the result until it passes it to a window's Add.
// The GUI and both texture names are set before Setup, which loads the textures through that GUI.
std::unique_ptr<TKarst3D_GUIButton> TMenu::AddButton(const std::string& name, const std::string& caption, float x,
                                                     float y, float width, float height, const std::string& normal,
                                                     const std::string& hover,
                                                     void (TMenu::*handler)(TKarst3D_GUIComponent*))
{
    auto button = std::make_unique<TKarst3D_GUIButton>(name, x, y, width, height);
    button->SetGUI(&GUI());
    button->Text = caption;
    button->TextureNormal = normal;
    button->TextureHover = hover;
    button->Setup();
    // Holds a plain pointer to this menu, so the menu must outlive the buttons it makes.
    button->OnClick = [this, handler](TKarst3D_GUIComponent* sender, uint8_t) { (this->*handler)(sender); };
    return button;
}

void TMenu::ShowMainMenu(const std::string& background)
{
    TKarst3D_GUIPanel* window = GUI().AddWindow("MainMenu", background, 0, 0, 100, 100, false);
    for (const TMenuButton& button : kMainMenuButtons)
        window->Add(
            AddButton(button.Name, "", button.X, button.Y, 26, 26, button.Normal, button.Hover, &TMenu::ButtonClick));
}

void TMenu::ShowCredits(const std::string& background)
{
    GUI().AddWindow("CreditsWindow", background, 0, 0, 100, 100, false);
    GUI().AddLabel("CreditsWindow", "Credits", "Credits", 0, 2, 2, 4, taNone);
    // Both windows are named "CreditsWindow", so the Close button is added through the returned
    // pointer, which can only mean this inner one.
    TKarst3D_GUIPanel* panel = GUI().AddWindow("CreditsWindow", "Data\\menu\\credits.tga", 16, 13, 73, 73, false);
    panel->Add(AddButton("Close", "", 24, 67, 20, 20, kClose, kCloseHover, &TMenu::CloseClick));
}

void TMenu::ShowStageComplete(const std::string& background)
{
    TKarst3D_GUIPanel* window = GUI().AddWindow("StageCompleteWindow", background, 0, 0, 100, 100, false);
    window->Add(AddButton("Nextlevel", "", 40, 80, 20, 20, "Data\\menu\\next_.tga", "Data\\menu\\next.tga",
                          &TMenu::NextLevelClick));
}

void TMenu::ShowOptions(const std::string& background)
{
    TKarst3D_GUIPanel* window = GUI().AddWindow("OptionWindow", background, 0, 0, 100, 100, false);
    GUI().AddLabel("OptionWindow", "Bloom", "Bloom", 0, 12, 31, 4, taNone);
    window->Add(AddButton("Close", "", 38, 80, 20, 20, kClose, kCloseHover, &TMenu::CloseClick));
    // Despite its name, this box switches the glow: its click goes to BloomClick.
    auto box = std::make_unique<TKarst3D_GUICheckbox>("FullScreenCB", 25, 30, 5, 5);
    box->SetGUI(&GUI()); // Setup loads the textures through it
    box->TextureNormal = "Data\\menu\\checked_normal.tga";
    box->TextureHover = "Data\\menu\\checked_over.tga";
    box->TextureDisabled = "Data\\menu\\checked_normal.tga";
    box->TextureChecked = "Data\\menu\\checked_checked.tga";
    box->TextureCheckedHover = "Data\\menu\\checked_checkedover.tga";
    // The box is new on every visit to the options, so it takes its tick from the menu's own flag.
    box->Checked = Bloom;
    box->OnClick = [this](TKarst3D_GUIComponent* sender, uint8_t) { BloomClick(sender); };
    box->Setup();
    window->Add(std::move(box));
}

void TMenu::ShowGameOver()
{
    // Show resets only for the screens with a drawn background; this one has a fixed picture and
    // must clear the GUI itself.
    GUI().Reset();
    TKarst3D_GUIPanel* window = GUI().AddWindow("GameOverWindow", "Data\\menu\\gameover.jpg", 0, 0, 100, 100, false);
    window->Add(AddButton("Close", "", 38, 80, 20, 20, kClose, kCloseHover, &TMenu::CloseClick));
}

void TMenu::ShowHeadsUp()
{
    GUI().AddWindow("HUDWindow", "", 0, 0, 100, 100, false);
    GUI().AddLabel("HUDWindow", "zombiecounter", "Zombies left: ", 0, 2, 2, 4, taNone);
}

void TMenu::ShowPlayerChoice(const std::string& background)
{
    TKarst3D_GUIPanel* window = GUI().AddWindow("Player", background, 0, 0, 100, 100, false);
    // The digit in each name is the player count that ButtonClick reads.
    window->Add(AddButton("P1", "", 10, 20, 26, 26, "Data\\menu\\p1_.tga", "Data\\menu\\p1.tga", &TMenu::ButtonClick));
    window->Add(AddButton("P2", "", 20, 70, 26, 26, "Data\\menu\\p2_.tga", "Data\\menu\\p2.tga", &TMenu::ButtonClick));
    window->Add(AddButton("P3", "", 60, 40, 26, 26, "Data\\menu\\p3_.tga", "Data\\menu\\p3.tga", &TMenu::ButtonClick));
}

void TMenu::ButtonClick(TKarst3D_GUIComponent* sender)
{
    // Copied: the handlers below reset the GUI, which lets go of the sender.
    const std::string name = sender->Name;
    if (name == "P1" || name == "P2" || name == "P3") {
        // Set before the load because every load of the first level starts a round; a new game
        // would otherwise go on from the last one's count.
        MainForm->Game->Round = 0;
        // The digit character becomes the count: for "P2", '2' - '0' gives 2.
        MainForm->LoadLevel(kFirstLevel, true, name[1] - '0');
        return;
    }
    if (name == "GAME")
        Show(scPlayerChoice);
    else if (name == "OPTIONS")
        Show(scOptions);
    else if (name == "CREDITS")
        Show(scCredits);
    else if (name == "QUIT")
        Platform::Application::Instance().Terminate();
}

// Shared by the credits, options and game over screens, which all lead back to the main menu.
void TMenu::CloseClick(TKarst3D_GUIComponent* /*sender*/) { Show(scMainMenu); }

// Reads the next map from the level still in place, so a level must be loaded when this button is
// clicked.
void TMenu::NextLevelClick(TKarst3D_GUIComponent* /*sender*/) { MainForm->QueueLevel(MainForm->Game->Level->NextMap); }

void TMenu::BloomClick(TKarst3D_GUIComponent* sender)
{
    // The menu's flag is flipped first and then copied to the box, so the two can't drift apart.
    // Without post effects the flag still changes, but no glow is switched.
    Bloom = !Bloom;
    if (auto* box = dynamic_cast<TKarst3D_GUICheckbox*>(sender))
        box->Checked = Bloom;
    if (EngineInstance != nullptr && EngineInstance->PostEffects)
        EngineInstance->PostEffects->SetGlow(Bloom, 0, 0);
}
