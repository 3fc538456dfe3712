/*
 * Implements how components are drawn, hit and edited. Drawing and hit testing walk the tree in
 * the same way: a panel adds its own offset to the container's corner and passes the result down,
 * so a component is hit where it appears. Setup turns texture names into indices and installs
 * built-in handlers, which makes it the step between filling in the fields and first use. Clicks
 * and keys arrive through virtual methods that forward to the OnClick and OnKey functions, and
 * hover and focus are read back from the owning GUI.
 */
#include "Karst3DGUIComponents.h"

#include "Karst3DFont.h"
#include "Karst3DGUI.h"
#include "Karst3DTextures.h"

#include <algorithm>
#include <exception>

namespace
{
// Virtual-key codes the edit handles with the character 0.
constexpr int32_t kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37, kKeyRight = 39, kKeyDelete = 46;

// Signed, so that it can be compared with a caret that has gone below zero. Typed text holds one
// Windows-1252 byte per character, so byte positions and caret positions agree.
int32_t TextLength(const std::string& text) { return static_cast<int32_t>(text.size()); }
}

TKarst3D_GUIComponent::TKarst3D_GUIComponent(const std::string& name, float x, float y, float width, float height)
    : X(x), Y(y), Width(width), Height(height), Name(name)
{}

TKarst3D_GUIComponent::~TKarst3D_GUIComponent() = default;

TKarst3D_GUIRect TKarst3D_GUIComponent::Absolute(const TKarst3D_GUIRect& container) const
{
    // Only the container's corner counts, not its size: a component at (5, 5) in a container at
    // (10, 20) lands at (15, 25) and is not clipped.
    return {container.X + X, container.Y + Y, Width, Height};
}

int32_t TKarst3D_GUIComponent::LoadTexture(const std::string& name) const
{
    if (name.empty() || GUI == nullptr || GUI->Textures == nullptr)
        return -1;
    return GUI->Textures->Load(name);
}

void TKarst3D_GUIComponent::Setup()
{
    // Changing a texture name later has no effect until Setup runs again.
    IndexNormal = LoadTexture(TextureNormal);
    IndexHover = LoadTexture(TextureHover);
    IndexDisabled = LoadTexture(TextureDisabled);
}

bool TKarst3D_GUIComponent::IsHovered() const { return GUI != nullptr && GUI->Hovered == this; }

bool TKarst3D_GUIComponent::ContainsPoint(const TKarst3D_GUIRect& container, float mx, float my) const
{
    float left = container.X + X, top = container.Y + Y;
    // Both edges are included, so two components that touch share their border; in a panel the
    // later child then wins.
    return left <= mx && mx <= left + Width && top <= my && my <= top + Height;
}

void TKarst3D_GUIComponent::DrawQuad(int32_t textureIndex, const TKarst3D_GUIRect& container)
{
    // Leaving early matters for -1: drawing without binding would show whatever texture was used
    // last.
    if (textureIndex == -1 || GUI == nullptr)
        return;
    if (GUI->Textures != nullptr)
        GUI->Textures->SetTexture(textureIndex);
    TKarst3D_GUIRect at = Absolute(container);
    GUI->DrawRect(at.X, at.Y, Width, Height);
}

void TKarst3D_GUIComponent::DrawText(std::string_view text, float x, float y)
{
    if (GUI == nullptr || GUI->FontList == nullptr)
        return;
    try {
        GUI->FontList->DrawText(FontIndex, text, x, y, FontSize, Align);
    } catch (const std::exception&) {
        // Text drawing never stops the frame.
    }
}

void TKarst3D_GUIComponent::Draw(const TKarst3D_GUIRect& container)
{
    // There is no fallback between states: a component without a hover texture shows no quad while
    // hovered, and one without a disabled texture shows none while disabled.
    int32_t index = !Enabled ? IndexDisabled : IsHovered() ? IndexHover : IndexNormal;
    DrawQuad(index, container);
}

TKarst3D_GUIComponent* TKarst3D_GUIComponent::HitTest(uint8_t /*kind*/, const TKarst3D_GUIRect& container, float mx,
                                                      float my)
{
    return ContainsPoint(container, mx, my) ? this : nullptr;
}

// The handler is called through a copy, so it may replace itself.
void TKarst3D_GUIComponent::Click(uint8_t value)
{
    if (!OnClick)
        return;
    TKarst3D_GUIClickEvent handler = OnClick;
    handler(this, value);
}

void TKarst3D_GUIComponent::KeyPress(char character, int32_t virtualKey)
{
    if (!OnKey)
        return;
    TKarst3D_GUIKeyEvent handler = OnKey;
    handler(this, character, virtualKey);
}

TKarst3D_GUIPanel::~TKarst3D_GUIPanel() = default;

void TKarst3D_GUIPanel::Draw(const TKarst3D_GUIRect& container)
{
    DrawQuad(IndexNormal, container);
    // Children get the panel's absolute corner as their origin, so they move with it, and a hidden
    // panel hides them too because its Draw is not called.
    TKarst3D_GUIRect inner = Absolute(container);
    for (const auto& child : Children)
        if (child->Visible)
            child->Draw(inner);
}

void TKarst3D_GUIPanel::Release()
{
    // The list is emptied before any child is touched, so code reached from a release sees a panel
    // without children. Nested panels release their own children first. Without a GUI there is no
    // event to wait for, and the local vector frees the children on return.
    std::vector<std::unique_ptr<TKarst3D_GUIComponent>> children;
    children.swap(Children);
    for (auto& child : children) {
        child->Release();
        if (GUI != nullptr)
            GUI->Discard(std::move(child));
    }
}

void TKarst3D_GUIPanel::Setup()
{
    // Because this drops the children, a panel has to be set up before anything is added to it; a
    // second call to reload textures would also empty it.
    Release();
    TKarst3D_GUIComponent::Setup();
}

// Children are hit wherever they are drawn, also beyond the panel's rectangle.
TKarst3D_GUIComponent* TKarst3D_GUIPanel::HitTest(uint8_t kind, const TKarst3D_GUIRect& container, float mx, float my)
{
    TKarst3D_GUIComponent* result = ContainsPoint(container, mx, my) ? this : nullptr;
    TKarst3D_GUIRect inner = Absolute(container);
    // The loop does not stop at the first hit: later children are drawn on top, so the last hit is
    // the one the user sees.
    for (const auto& child : Children)
        if (TKarst3D_GUIComponent* hit = child->HitTest(kind, inner, mx, my))
            result = hit;
    // A press on a child makes that child the result, so pressing a button inside a draggable
    // window does not start a drag.
    if (result == this && Draggable) {
        if (kind == mkPress) {
            Dragging = true;
            DragX = mx;
            DragY = my;
        } else if (kind == mkRelease) {
            Dragging = false;
        }
    }
    return result;
}

void TKarst3D_GUIPanel::SetGUI(TKarst3D_GUI* gui)
{
    GUI = gui;
    for (const auto& child : Children)
        child->SetGUI(gui);
}

void TKarst3D_GUIPanel::MarkRemoved()
{
    Removed = true;
    // Children are marked too, so that a reference such as Hovered to a button deep inside a
    // removed window is also cleared.
    for (const auto& child : Children)
        child->MarkRemoved();
}

int32_t TKarst3D_GUIPanel::Add(std::unique_ptr<TKarst3D_GUIComponent> component)
{
    if (!component)
        return -1;
    component->SetGUI(GUI);
    Children.push_back(std::move(component));
    // The index holds only until an earlier child is extracted, which moves the later ones down by
    // one.
    return ChildCount() - 1;
}

int32_t TKarst3D_GUIPanel::IndexOfChild(const std::string& name) const
{
    for (int32_t i = ChildCount(); i-- > 0;)
        if (Children[static_cast<size_t>(i)]->Name == name)
            return i;
    return -1;
}

TKarst3D_GUIComponent* TKarst3D_GUIPanel::Child(int32_t index) const
{
    return index >= 0 && index < ChildCount() ? Children[static_cast<size_t>(index)].get() : nullptr;
}

std::unique_ptr<TKarst3D_GUIComponent> TKarst3D_GUIPanel::Extract(int32_t index)
{
    if (Child(index) == nullptr)
        return nullptr;
    // Ownership moves to the caller, but Removed and the GUI's references are left as they are;
    // the caller passes the component to Discard to settle those.
    auto child = std::move(Children[static_cast<size_t>(index)]);
    Children.erase(Children.begin() + index);
    return child;
}

// The named child, or the panel itself when none has the name.
TKarst3D_GUIComponent* TKarst3D_GUIPanel::Named(const std::string& name) const
{
    // An unknown name gives index -1, for which Child returns nullptr. The result is therefore
    // never null and the four accessors use it unchecked; hiding an unknown child hides the whole
    // panel.
    TKarst3D_GUIComponent* child = Child(IndexOfChild(name));
    return child != nullptr ? child : const_cast<TKarst3D_GUIPanel*>(this);
}

std::string TKarst3D_GUIPanel::GetChildText(const std::string& name) const { return Named(name)->Text; }

void TKarst3D_GUIPanel::SetChildText(const std::string& name, const std::string& text) { Named(name)->Text = text; }

bool TKarst3D_GUIPanel::GetChildVisible(const std::string& name) const { return Named(name)->Visible; }

void TKarst3D_GUIPanel::SetChildVisible(const std::string& name, bool visible) { Named(name)->Visible = visible; }

void TKarst3D_GUIPanel::DragTo(float mx, float my)
{
    if (!Draggable && !Dragging)
        return;
    // Moves by the difference from the last point and then stores the new one. Pressed at (30, 10)
    // and moved to (35, 12), the panel shifts by 5 and 2, and the next move is measured from (35,
    // 12). The position is not limited to the screen.
    X += mx - DragX;
    Y += my - DragY;
    DragX = mx;
    DragY = my;
}

void TKarst3D_GUIButton::Draw(const TKarst3D_GUIRect& container)
{
    TKarst3D_GUIComponent::Draw(container);
    if (Text.empty())
        return;
    TKarst3D_GUIRect at = Absolute(container);
    // The anchor is the middle of the button, which centres the caption only while Align keeps its
    // default of taCentre.
    DrawText(Text, at.X + Width / 2, at.Y + Height / 2);
}

void TKarst3D_GUIImage::Draw(const TKarst3D_GUIRect& container) { DrawQuad(IndexNormal, container); }

void TKarst3D_GUILabel::Draw(const TKarst3D_GUIRect& container)
{
    if (FontIndex == -1)
        return;
    TKarst3D_GUIRect at = Absolute(container);
    DrawText(Text, at.X, at.Y);
}

void TKarst3D_GUICheckbox::Draw(const TKarst3D_GUIRect& container)
{
    bool hovered = IsHovered();
    // Disabled is tested first, so a disabled box looks the same whether checked or not.
    int32_t index = !Enabled  ? IndexDisabled
                    : Checked ? (hovered ? IndexCheckedHover : IndexChecked)
                              : (hovered ? IndexHover : IndexNormal);
    DrawQuad(index, container);
}

void TKarst3D_GUICheckbox::Setup()
{
    TKarst3D_GUIComponent::Setup();
    IndexChecked = LoadTexture(TextureChecked);
    IndexCheckedHover = LoadTexture(TextureCheckedHover);
    // AutoToggle is read only here, so it must be set before Setup; it replaces any OnClick
    // assigned earlier.
    if (AutoToggle)
        OnClick = [this](TKarst3D_GUIComponent* sender, uint8_t value) { Clicked(sender, value); };
}

void TKarst3D_GUICheckbox::Clicked(TKarst3D_GUIComponent* /*sender*/, uint8_t /*value*/) { Toggle(); }

void TKarst3D_GUIEdit::Draw(const TKarst3D_GUIRect& container)
{
    TKarst3D_GUIComponent::Draw(container);
    TKarst3D_GUIRect at = Absolute(container);
    DrawText(Text, at.X, at.Y);
    // EditKey lets the caret stray, so it is brought back before use. This runs for unfocused
    // edits too. A caret of -1 turned into size_t would be huge and would measure the whole text
    // instead of none of it.
    Caret = std::clamp(Caret, 0, TextLength(Text));
    if (GUI == nullptr || GUI->FocusedEdit != this || !GUI->CaretVisible || GUI->FontList == nullptr)
        return;
    TKarst3D_Font* font = GUI->FontList->Font(FontIndex);
    // Measures the text before the caret at the size it is drawn with: for "abcd" and Caret 2 the
    // bar is placed after the width of "ab".
    float w = font != nullptr ? font->TextWidth(std::string_view(Text).substr(0, size_t(Caret)), FontSize) : 0.0f;
    DrawText(CaretText, at.X + w, at.Y);
}

void TKarst3D_GUIEdit::Setup()
{
    TKarst3D_GUIComponent::Setup();
    Focusable = true;
    // Overrides any alignment or OnKey set before Setup, so changes to either have to follow it.
    Align = taCentreY;
    OnKey = [this](TKarst3D_GUIComponent* sender, char character, int32_t virtualKey) {
        EditKey(sender, character, virtualKey);
    };
    CaretText.assign(1, '|');
}

void TKarst3D_GUIEdit::Focus() { Caret = TextLength(Text); }

// Positions follow the framework's string routines: deleting outside the text does
// nothing, inserting before the start inserts at the start, after the end appends.
void TKarst3D_GUIEdit::EditKey(TKarst3D_GUIComponent* /*sender*/, char character, int32_t virtualKey)
{
    int32_t length = TextLength(Text);
    if (character == 8) {
        // With "abcd" and Caret 3 this erases the "c" at index 2 and leaves Caret at 2. At 0
        // nothing is erased and Caret becomes -1 until the next draw.
        if (Caret >= 1 && Caret <= length)
            Text.erase(size_t(Caret - 1), 1);
        --Caret;
    } else if (character != 0) {
        // Bytes above 127 may be negative as char but are still not 0, so accented letters are
        // inserted like any other. The position is limited here because several keys can arrive
        // between two draws.
        Text.insert(size_t(std::clamp(Caret, 0, length)), 1, character);
        ++Caret;
    } else if (virtualKey == kKeyEnd) {
        Caret = length;
    } else if (virtualKey == kKeyHome) {
        Caret = 0;
    } else if (virtualKey == kKeyLeft) {
        --Caret;
    } else if (virtualKey == kKeyRight) {
        ++Caret;
    } else if (virtualKey == kKeyDelete) {
        // Removes the character after the caret, so Caret itself stays; at the end of the text
        // there is nothing to remove.
        if (Caret >= 0 && Caret < length)
            Text.erase(size_t(Caret), 1);
    }
}
