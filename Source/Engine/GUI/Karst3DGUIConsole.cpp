/*
 * Shows the tail of the log over the scene with an input line below it, and runs what is typed
 * there as commands. Setup builds the labels and the edit and hands them the current GUI, so
 * SetGUI has to come first; later SetGUI and MarkRemoved calls are passed on to them. Draw pulls
 * the log text into the labels anew and makes the edit the key target, from where keys arrive in
 * EditKey.
 */
#include "Karst3DGUIConsole.h"

#include "Karst3DOptions.h"
#include "Karst3DGUI.h"
#include "Karst3DLog.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

namespace
{
constexpr const char* kConsoleTexture = "$ConsoleTexture";
}

TKarst3D_GUIConsole::TKarst3D_GUIConsole(const std::string& name, float x, float y, float width, float height)
    : TKarst3D_GUIComponent(name, x, y, width, height)
{}

TKarst3D_GUIConsole::~TKarst3D_GUIConsole() = default;

void TKarst3D_GUIConsole::CreateTexture()
{
    // The name is the cache key: a console opened later finds the texture and reuses it.
    TKarst3D_Textures* textures = GUI != nullptr ? GUI->Textures : nullptr;
    if (textures == nullptr || textures->IndexOfName(kConsoleTexture) >= 0)
        return;
    int32_t slot = textures->Add(tkStatic);
    auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(textures->Get(slot));
    if (texture == nullptr)
        return;
    texture->Name = kConsoleTexture;
    texture->CreateEmpty(textures->Screen, 2, 2, kConsoleTexture);
    IDirect3DTexture9* surface = texture->Texture.Get();
    SetTexturePixel(surface, 0, 0, 0, 0, 0, 192);
    SetTexturePixel(surface, 1, 0, 64, 0, 0, 192);
    SetTexturePixel(surface, 0, 1, 0, 0, 0, 128);
    SetTexturePixel(surface, 1, 1, 64, 64, 128, 128);
}

void TKarst3D_GUIConsole::Setup()
{
    // Must precede the base Setup, which looks the texture name up to get IndexNormal.
    CreateTexture();
    TextureNormal = kConsoleTexture;
    TKarst3D_GUIComponent::Setup();
    FontSize = 2.0f;
    Align = taCentreY;
    for (int i = 0; i < kLineCount; ++i) {
        // Rows are 2 percent apart: label 0 sits at 1, label 23 at 47, just above the edit at 49.
        auto label = std::make_unique<TKarst3D_GUILabel>("ConsoleLine", 1.0f, 2.0f * float(i) + 1.0f, 0.0f, 0.0f);
        label->SetGUI(GUI);
        label->Setup();
        label->FontIndex = FontIndex;
        label->FontSize = FontSize;
        label->Align = Align;
        Lines[size_t(i)] = std::move(label);
    }
    Edit = std::make_unique<TKarst3D_GUIEdit>("ConsoleEdit", 1.0f, 49.0f, 98.0f, 3.0f);
    Edit->SetGUI(GUI);
    Edit->Setup();
    Edit->FontIndex = FontIndex;
    Edit->FontSize = FontSize;
    Edit->Align = Align;
    // Assigned after Edit->Setup, which installs the edit's own handler; EditKey passes ordinary
    // keys on to that one.
    Edit->OnKey = [this](TKarst3D_GUIComponent* sender, char character, int32_t virtualKey) {
        EditKey(sender, character, virtualKey);
    };
}

void TKarst3D_GUIConsole::Release()
{
    for (auto& line : Lines)
        if (line)
            line->Release();
    if (Edit)
        Edit->Release();
    if (GUI != nullptr)
        GUI->FocusedEdit = nullptr;
}

void TKarst3D_GUIConsole::SetGUI(TKarst3D_GUI* gui)
{
    // The null checks let this run before Setup, while no labels or edit exist.
    GUI = gui;
    for (auto& line : Lines)
        if (line)
            line->SetGUI(gui);
    if (Edit)
        Edit->SetGUI(gui);
}

void TKarst3D_GUIConsole::MarkRemoved()
{
    Removed = true;
    for (auto& line : Lines)
        if (line)
            line->MarkRemoved();
    if (Edit)
        Edit->MarkRemoved();
}

// A command may close the console: it then waits, alive, until this key has been handled.
void TKarst3D_GUIConsole::EditKey(TKarst3D_GUIComponent* sender, char character, int32_t virtualKey)
{
    TKarst3D_GUI::DispatchScope scope(GUI);
    if (character == 13) {
        std::string line = Edit->Text;
        ExecuteConsoleCommand(line);
        // Edit is touched after the command has run, so the scope above must outlive this line.
        Edit->Text.clear();
    } else if (character == '`' || character == '~') {
        // Neither character reaches the edit, so a command cannot contain them.
        if (GUI != nullptr && GUI->Options != nullptr)
            GUI->Options->SetOption(eoConsole, 0);
    } else {
        Edit->EditKey(sender, character, virtualKey);
    }
}

void TKarst3D_GUIConsole::RefreshLines()
{
    const TKarst3D_LogLines& log = Karst3DLogForm().Lines();
    size_t count = log.size();
    for (size_t i = 0; i < Lines.size(); ++i) {
        if (!Lines[i])
            continue;
        // With 30 log lines label 0 shows log[6] and label 23 log[29]; with 5, labels 0 to 18 are
        // blank and label 19 shows log[0]. The comparison also keeps the unsigned subtraction from
        // wrapping.
        size_t fromEnd = Lines.size() - i; // label 23 takes the last line
        if (fromEnd <= count)
            Lines[i]->Text.assign(log[count - fromEnd]);
        else
            Lines[i]->Text.clear();
    }
}

void TKarst3D_GUIConsole::Draw(const TKarst3D_GUIRect& container)
{
    DrawQuad(IndexNormal, container);
    RefreshLines();
    for (auto& line : Lines)
        if (line)
            line->Draw(container);
    if (!Edit)
        return;
    Edit->Draw(container);
    // Repeated on every draw, so focus lost to another edit comes back with the next one.
    if (GUI != nullptr)
        GUI->FocusedEdit = Edit.get();
}
