// The in-game console window: the top half of the screen with the last 24 log lines and an
// edit line whose Enter runs a console command. The engine creates it when option 21
// becomes 1 and hands it to the GUI to be discarded when the option becomes 0; it is not
// on the desktop, so the mouse never hits it.
//
// Owns: its 24 line labels and its edit. Calls: the GUI (fonts, quads, focused edit), the
// texture cache (the generated "$ConsoleTexture"), the log window's lines, the console
// command interpreter and option 21 of its GUI's engine.
#pragma once

#include "Karst3DGUIComponents.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TKarst3D_GUIConsole : public TKarst3D_GUIComponent
{
public:
    static constexpr int kLineCount = 24;

    TKarst3D_GUIConsole(const std::string& name, float x, float y, float width, float height);
    ~TKarst3D_GUIConsole() override;

    // Its background, the refreshed lines and the edit, which then becomes the focused edit.
    void Draw(const TKarst3D_GUIRect& container) override;
    // Leaves the GUI without a focused edit. The labels and the edit go with the console
    // itself, which the GUI frees once no key handler of its edit is running.
    void Release() override;
    // The background texture, font size 2 and vertical centring, the labels and the edit.
    void Setup() override;
    void SetGUI(TKarst3D_GUI* gui) override;
    void MarkRemoved() override;
    // Makes the 2 x 2 "$ConsoleTexture" in the cache unless it is there.
    void CreateTexture();
    // Enter runs the edit's text as a console command and empties it; the backquote or "~"
    // closes the console; other keys edit.
    void EditKey(TKarst3D_GUIComponent* sender, char character, int32_t virtualKey);
    // Label 23 shows the last log line, label 22 the one before, and so on; the rest are empty.
    void RefreshLines();

    std::array<std::unique_ptr<TKarst3D_GUILabel>, kLineCount> Lines;
    std::unique_ptr<TKarst3D_GUIEdit> Edit;
};
