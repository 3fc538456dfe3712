/*
 * Runs a GUI as a tree of components under one Desktop panel, placed in percent of the screen.
 * Mouse and key input goes through the hovered, captured and focused components, three raw
 * pointers into that tree that must be cleared before their targets are freed. Clicks are queued
 * as actions, to be looked up by name with GetStatus. A window deleted while an event is being
 * handled is parked in Discarded until the outermost handler returns. Initialize has to run before
 * windows can be added, since it creates the Desktop and the font list.
 */
#include "Karst3DGUI.h"

#include "Karst3DOptions.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

#include <algorithm>

namespace
{
constexpr float kCaretPeriod = 0.25f;

// Font 0: the printable ASCII characters in code order.
std::string PrintableCharacters()
{
    std::string characters;
    // Codes 32 to 126 give 95 characters. The loop ends with c at 127, which still fits a signed
    // char.
    for (char c = ' '; c <= '~'; ++c)
        characters += c;
    return characters;
}

}

// Counts nested event handling: a handler that raises another event takes the depth to 2, and only
// the return to 0 frees the parked components.
TKarst3D_GUI::DispatchScope::DispatchScope(TKarst3D_GUI* gui) : GUI(gui)
{
    if (GUI != nullptr)
        ++GUI->DispatchDepth;
}

TKarst3D_GUI::DispatchScope::~DispatchScope()
{
    if (GUI != nullptr && --GUI->DispatchDepth == 0)
        GUI->ReleaseDiscarded();
}

TKarst3D_GUI::TKarst3D_GUI(const std::string& dataPath) : DataPath(dataPath) {}

TKarst3D_GUI::~TKarst3D_GUI() = default;

void TKarst3D_GUI::Initialize(TKarst3D_Textures* textures, TVexelScreen* screen, TKarst3D_Render* render,
                              TKarst3D_EngineOptions* options)
{
    Textures = textures;
    Screen = screen;
    Options = options;
    RenderQuads.Render = render;
    FontList = std::make_unique<TKarst3D_FontList>(DataPath);
    FontList->SetTextures(textures);
    FontList->SetQuadTarget(QuadTarget);
    FontList->SetRasterizerFactory(RasterizerFactory);
    Desktop = std::make_unique<TKarst3D_GUIPanel>("$Desktop", 0.0f, 0.0f, 100.0f, 100.0f);
    Desktop->SetGUI(this);
    Desktop->Setup();
    MouseCursor = std::make_unique<TKarst3D_GUIImage>("$MouseCursor", 50.0f, 50.0f, 4.0f, 4.0f);
    MouseCursor->SetGUI(this);
    MouseCursor->Visible = false;
    // Comes last because it needs the font list to build font 0. It also clears pointers into a
    // Desktop that a repeated Initialize has just replaced.
    Reset();
}

void TKarst3D_GUI::Reset()
{
    // Cleared before Desktop is released, so that no pointer is left to a component that goes with
    // it.
    Hovered = Captured = FocusedEdit = nullptr;
    if (MouseCursor)
        MouseCursor->Visible = false;
    if (Desktop) {
        Desktop->Release();
        Desktop->Setup();
    }
    if (FontList) {
        // Clearing first makes the new font index 0 again, the index AddComponent gives its
        // components. Fonts added later under other indices are gone after a reset.
        FontList->Clear();
        FontList->Add("Arial", PrintableCharacters(), 24, kFontBold);
    }
}

void TKarst3D_GUI::Update(float dt)
{
    CaretTime += dt;
    if (CaretTime > kCaretPeriod) {
        // Restarts from zero and drops the excess, so a call flips the caret at most once: a dt of
        // 1.0 gives one flip, not four.
        CaretTime = 0;
        CaretVisible = !CaretVisible;
    }
}

void TKarst3D_GUI::SetCamera()
{
    Camera.Apply(Screen);
    Camera.SetProjection(Screen);
}

void TKarst3D_GUI::Render()
{
    ClearActions();
    IDirect3DDevice9* device = DeviceOf(Screen);
    // Only the depth buffer is cleared: the picture already drawn stays, and its depths cannot
    // hide the GUI.
    if (device != nullptr)
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    SetCamera();
    if (device != nullptr)
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    if (Desktop)
        Desktop->Draw(DesktopRect());
    // Skipped when a handler calls Render, as that handler may still be using a parked component.
    if (DispatchDepth == 0)
        ReleaseDiscarded();
}

void TKarst3D_GUI::MouseEvent(uint8_t kind, float x, float y, float width, float height)
{
    // Written as a negation so that a NaN size is refused along with zero and negative ones. The
    // Desktop test covers MouseCursor too, as Initialize creates both.
    if (!(width > 0) || !(height > 0) || !Desktop)
        return;
    DispatchScope scope(this);
    // Pixels to percent: x = 200 in a width of 800 gives 25.
    float mx = x / width * 100, my = y / height * 100;
    MouseCursor->X = mx;
    MouseCursor->Y = my;
    const TKarst3D_GUIRect screen = DesktopRect();
    switch (kind) {
    case mkMove:
        // Only a captured panel is dragged. With any other component captured, the pointer keeps
        // hovering over whatever lies beneath it.
        if (auto* panel = dynamic_cast<TKarst3D_GUIPanel*>(Captured)) {
            panel->DragTo(mx, my);
            Hovered = panel;
        } else {
            Hovered = Desktop->HitTest(mkMove, screen, mx, my);
        }
        break;
    case mkPress: // what the press hits is under the pointer, moved or not since the last reset
        Hovered = Captured = Desktop->HitTest(mkPress, screen, mx, my);
        break;
    case mkRelease:
        if (Captured != nullptr) {
            // The release goes to the component that took the press, even when the pointer has
            // since left it.
            Captured->HitTest(mkRelease, screen, mx, my);
            Captured = nullptr;
        } else {
            Desktop->HitTest(mkRelease, screen, mx, my);
        }
        break;
    case mkClick: Click(); break;
    default: break;
    }
}

// The handler may take the component out of the GUI; it is then left alone.
void TKarst3D_GUI::Click()
{
    TKarst3D_GUIComponent* target = Hovered;
    if (target == nullptr)
        return;
    // Queued before the handler runs, so an action the handler queues under the same name is newer
    // and is the one GetStatus returns.
    QueueAction(target->Name, mkClick);
    target->Click(mkClick);
    // Reading target here is valid even if the handler deleted its window: the DispatchScope in
    // MouseEvent keeps discarded components alive until the event ends.
    if (target->Removed || !target->Focusable)
        return;
    FocusedEdit = target;
    target->Focus();
}

bool TKarst3D_GUI::ConsoleKey(char character)
{
    if (character != '`' && character != '~')
        return false;
    if (Options == nullptr)
        return false;
    // With the console already open the key is not consumed, and KeyPress passes it on to the
    // focused component.
    if (Options->GetOption(eoConsole, 0) != 0)
        return false;
    Options->SetOption(eoConsole, 1);
    return true;
}

void TKarst3D_GUI::KeyPress(char character, int32_t virtualKey)
{
    DispatchScope scope(this);
    if (ConsoleKey(character))
        return;
    if (FocusedEdit != nullptr)
        FocusedEdit->KeyPress(character, virtualKey);
}

TKarst3D_GUIPanel* TKarst3D_GUI::AddWindow(const std::string& name, const std::string& texture, float x, float y,
                                           float width, float height, bool draggable)
{
    if (!Desktop)
        return nullptr;
    auto panel = std::make_unique<TKarst3D_GUIPanel>(name, x, y, width, height);
    panel->SetGUI(this);
    panel->TextureNormal = texture;
    panel->Draggable = draggable;
    panel->Setup();
    // Taken before the move empties panel. Desktop owns the window, so the returned pointer is
    // good only until the window is removed.
    TKarst3D_GUIPanel* result = panel.get();
    Desktop->Add(std::move(panel));
    return result;
}

void TKarst3D_GUI::AddComponent(uint8_t kind, const std::string& windowName, float x, float y, float width,
                                float height, const std::string& name, const std::string& textureNormal,
                                const std::string& textureHover)
{
    TKarst3D_GUIPanel* window = FindWindow(windowName);
    if (window == nullptr)
        return;
    std::unique_ptr<TKarst3D_GUIComponent> component;
    if (kind == ckButton) {
        component = std::make_unique<TKarst3D_GUIButton>(name, x, y, width, height);
        // The lambda holds a bare pointer to this GUI, so the button must not be clicked after the
        // GUI is gone.
        component->OnClick = [this](TKarst3D_GUIComponent* sender, uint8_t value) { ButtonClicked(sender, value); };
    } else if (kind == ckImage) {
        component = std::make_unique<TKarst3D_GUIImage>(name, x, y, width, height);
    } else {
        return;
    }
    component->SetGUI(this);
    // The name serves as the caption and also as the key under which clicks are queued.
    component->Text = name;
    component->TextureNormal = textureNormal;
    component->TextureHover = textureHover;
    component->FontIndex = 0;
    component->FontSize = 4.0f;
    component->Setup();
    window->Add(std::move(component));
}

void TKarst3D_GUI::AddLabel(const std::string& windowName, const std::string& name, const std::string& text,
                            int32_t fontIndex, float x, float y, float size, uint8_t align)
{
    TKarst3D_GUIPanel* window = FindWindow(windowName);
    if (window == nullptr)
        return;
    auto label = std::make_unique<TKarst3D_GUILabel>(name, x, y, 0.0f, 0.0f);
    label->SetGUI(this);
    label->FontIndex = fontIndex;
    label->Text = text;
    label->FontSize = size;
    label->Align = align;
    label->Setup();
    window->Add(std::move(label));
}

void TKarst3D_GUI::DeleteWindow(const std::string& name)
{
    int32_t index = IndexOfWindow(name);
    if (index < 0)
        return;
    // Takes ownership out of Desktop, so the window is no longer found by name, while Discard
    // decides when it is freed.
    std::unique_ptr<TKarst3D_GUIComponent> window = Desktop->Extract(index);
    window->Release();
    Discard(std::move(window));
}

int32_t TKarst3D_GUI::IndexOfWindow(const std::string& name) const
{
    if (!Desktop)
        return -1;
    // Runs from the highest index down, so of several windows with one name the highest wins.
    // Components of that name that are not panels are passed over, which is what makes the
    // static_cast in FindWindow valid.
    for (int32_t i = Desktop->ChildCount(); i-- > 0;) {
        TKarst3D_GUIComponent* child = Desktop->Child(i);
        if (child->Name == name && dynamic_cast<TKarst3D_GUIPanel*>(child) != nullptr)
            return i;
    }
    return -1;
}

TKarst3D_GUIPanel* TKarst3D_GUI::FindWindow(const std::string& name) const
{
    int32_t index = IndexOfWindow(name);
    return index < 0 ? nullptr : static_cast<TKarst3D_GUIPanel*>(Desktop->Child(index));
}

int32_t TKarst3D_GUI::GetStatus(const std::string& name) const
{
    // Newest action first. Queued values are 0 to 255, so -1 can only mean that nothing is queued
    // under the name.
    for (auto action = Actions.rbegin(); action != Actions.rend(); ++action)
        if (action->Name == name)
            return action->Value;
    return -1;
}

void TKarst3D_GUI::QueueAction(const std::string& name, uint8_t value) { Actions.push_back({name, value}); }

void TKarst3D_GUI::ButtonClicked(TKarst3D_GUIComponent* sender, uint8_t value)
{
    if (sender != nullptr)
        QueueAction(sender->Name, value);
}

void TKarst3D_GUI::DrawImage(float x, float y, float width, float height) { DrawRect(2 * x, 2 * y, width, height); }

void TKarst3D_GUI::DrawRect(float left, float top, float width, float height)
{
    // Turns a top-left corner in percent, Y down, into a quad centre in camera units, Y up. For 0,
    // 0, 100, 100 the centre is (0, 0) and the scale 133.33 by 100; for 0, 0, 50, 50 the centre is
    // (-33.33, 25).
    Quads().DrawQuad(D3DXVECTOR3{(left + width / 2 - 50) * kGUIAspect, 50 - top - height / 2, 50}, D3DXVECTOR3{0, 0, 0},
                     D3DXVECTOR3{width * kGUIAspect, height, 1});
}

void TKarst3D_GUI::DrawFullScreen(int32_t textureIndex)
{
    if (Textures != nullptr)
        Textures->SetTexture(textureIndex);
    DrawImage(0.01f, 0.01f, 100.02f, 100.02f);
}

void TKarst3D_GUI::Discard(std::unique_ptr<TKarst3D_GUIComponent> component)
{
    if (!component)
        return;
    // Must precede ForgetRemoved, which recognises stale pointers by the Removed flag. Outside
    // event handling the component is then freed on return.
    component->MarkRemoved();
    ForgetRemoved();
    if (DispatchDepth > 0)
        Discarded.push_back(std::move(component));
}

void TKarst3D_GUI::ForgetRemoved()
{
    for (TKarst3D_GUIComponent** reference : {&Hovered, &Captured, &FocusedEdit})
        if (*reference != nullptr && (*reference)->Removed)
            *reference = nullptr;
}

void TKarst3D_GUI::ReleaseDiscarded()
{
    // Swapped into a local first, so Discarded is already empty and can be added to while the
    // components are being destroyed.
    std::vector<std::unique_ptr<TKarst3D_GUIComponent>> discarded;
    discarded.swap(Discarded);
}

void TKarst3D_GUI::SetQuadTarget(TKarst3D_QuadTarget* target)
{
    // A null target selects the renderer's own quads. The choice is stored as well, because
    // Initialize hands it to the font list it creates.
    QuadTarget = target != nullptr ? target : &RenderQuads;
    if (FontList)
        FontList->SetQuadTarget(QuadTarget);
}

void TKarst3D_GUI::SetRasterizerFactory(TKarst3D_RasterizerFactory factory)
{
    RasterizerFactory = std::move(factory);
    // Passes on a copy and keeps the member, which a later Initialize needs for its new font list.
    if (FontList)
        FontList->SetRasterizerFactory(RasterizerFactory);
}
