// The GUI's components: the base component and its panel, button, image, label, check box
// and edit. Rectangles are percent of the screen, relative to the container's absolute
// top-left corner; every visible component draws one quad of its state's texture at
// depth 50 of the GUI camera, and its text through the GUI's font list.
//
// Owns: a panel owns its children. Calls: the GUI it belongs to (texture cache, font
// list, quad target, hovered and focused components); a component is made without one
// until SetGUI gives it one, and a panel gives its own GUI to what it holds.
// Lifetime: a component taken out of the GUI is marked Removed and lives on until the
// mouse or key event that took it out has returned (TKarst3D_GUI::Discard).
#pragma once

#include "Karst3DFont.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TKarst3D_GUI;
class TKarst3D_GUIComponent;

// A container rectangle: X, Y carry the container's absolute top-left corner.
struct TKarst3D_GUIRect
{
    float X = 0, Y = 0, Width = 100, Height = 100;
};

using TKarst3D_GUIClickEvent = std::function<void(TKarst3D_GUIComponent* sender, uint8_t value)>;
using TKarst3D_GUIKeyEvent = std::function<void(TKarst3D_GUIComponent* sender, char character, int32_t virtualKey)>;

// Mouse event kinds of TKarst3D_GUI::MouseEvent and of hit testing; a click also queues
// its kind as the action value scripts poll.
enum TKarst3D_GUIMouseKind : uint8_t
{
    mkMove = 0,    // the pointer moved
    mkPress = 1,   // a button went down
    mkRelease = 2, // a button went up
    mkClick = 3    // a click, at no position: it goes to the component the last move or press hit
};

class TKarst3D_GUIComponent
{
public:
    TKarst3D_GUIComponent(const std::string& name, float x, float y, float width, float height);
    virtual ~TKarst3D_GUIComponent();
    TKarst3D_GUIComponent(const TKarst3D_GUIComponent&) = delete;
    TKarst3D_GUIComponent& operator=(const TKarst3D_GUIComponent&) = delete;

    // Draws the state's texture over the component (disabled, hovered or normal).
    virtual void Draw(const TKarst3D_GUIRect& container);
    // Lets go of owned parts; the base holds none.
    virtual void Release() {}
    // Resolves the three texture names to indices (-1 for an empty or unloadable name).
    virtual void Setup();
    // Itself when the point lies in its rectangle (edges included), else nullptr. Visible
    // and Enabled are not consulted.
    virtual TKarst3D_GUIComponent* HitTest(uint8_t kind, const TKarst3D_GUIRect& container, float mx, float my);
    // Fires OnClick when assigned.
    virtual void Click(uint8_t value);
    // Fires OnKey when assigned.
    virtual void KeyPress(char character, int32_t virtualKey);
    virtual void Focus() {}
    // Gives this component (and what it holds) to a GUI.
    virtual void SetGUI(TKarst3D_GUI* gui) { GUI = gui; }
    // Marks this component (and what it holds) as taken out of the GUI.
    virtual void MarkRemoved() { Removed = true; }

    bool IsHovered() const;
    bool ContainsPoint(const TKarst3D_GUIRect& container, float mx, float my) const;
    // One quad of the texture over the component; -1 draws nothing.
    void DrawQuad(int32_t textureIndex, const TKarst3D_GUIRect& container);
    // The text with the component's font, size and alignment; failures are swallowed.
    void DrawText(std::string_view text, float x, float y);
    TKarst3D_GUIRect Absolute(const TKarst3D_GUIRect& container) const;

    std::string TextureNormal, TextureHover, TextureDisabled;
    int32_t IndexNormal = -1, IndexHover = -1, IndexDisabled = -1;
    bool Visible = true;
    bool Enabled = true;
    float X, Y, Width, Height;
    int32_t FontIndex = 0;
    float FontSize = 3.0f;
    uint8_t Align = taCentre; // a TKarst3D_TextAlign
    bool Focusable = false;
    std::string Name;
    std::string Text;
    TKarst3D_GUIClickEvent OnClick;
    TKarst3D_GUIKeyEvent OnKey;

    TKarst3D_GUI* GUI = nullptr; // not owned
    bool Removed = false;

protected:
    int32_t LoadTexture(const std::string& name) const;
};

class TKarst3D_GUIPanel : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    ~TKarst3D_GUIPanel() override;

    // Its quad, then every visible child in list order.
    void Draw(const TKarst3D_GUIRect& container) override;
    // Releases every child and lets go of it (through the GUI, which frees it once safe).
    void Release() override;
    // An empty child list and the textures.
    void Setup() override;
    // The last child hit (deepest first), also outside the panel's rectangle; else the
    // panel itself when the point lies in it (which then starts (press) or ends (release) a
    // drag when Draggable); else nullptr.
    TKarst3D_GUIComponent* HitTest(uint8_t kind, const TKarst3D_GUIRect& container, float mx, float my) override;
    void SetGUI(TKarst3D_GUI* gui) override;
    void MarkRemoved() override;

    // Appends a child, which the panel owns from then on; its index (-1 for none).
    int32_t Add(std::unique_ptr<TKarst3D_GUIComponent> component);
    // The last child of that exact name, or -1.
    int32_t IndexOfChild(const std::string& name) const;
    // The named child's Text, or the panel's own when no child has the name.
    std::string GetChildText(const std::string& name) const;
    void SetChildText(const std::string& name, const std::string& text);
    bool GetChildVisible(const std::string& name) const;
    void SetChildVisible(const std::string& name, bool visible);
    // While Draggable or Dragging: moves by the mouse's way since the last drag point.
    void DragTo(float mx, float my);
    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    // nullptr for an index outside the list.
    TKarst3D_GUIComponent* Child(int32_t index) const;
    // Takes the child out of the list and hands it over; nullptr for a bad index.
    std::unique_ptr<TKarst3D_GUIComponent> Extract(int32_t index);

    float DragX = 0, DragY = 0;
    bool Draggable = false, Dragging = false;

private:
    TKarst3D_GUIComponent* Named(const std::string& name) const;

    std::vector<std::unique_ptr<TKarst3D_GUIComponent>> Children;
};

// Its quad and its caption centred on it.
class TKarst3D_GUIButton : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    void Draw(const TKarst3D_GUIRect& container) override;
};

// Its normal texture only.
class TKarst3D_GUIImage : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    void Draw(const TKarst3D_GUIRect& container) override;
};

// Its text at its corner; no quad. FontIndex -1 draws nothing.
class TKarst3D_GUILabel : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    void Draw(const TKarst3D_GUIRect& container) override;
};

class TKarst3D_GUICheckbox : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    // Disabled, else checked (hovered or not), else hovered or normal.
    void Draw(const TKarst3D_GUIRect& container) override;
    // The base textures and the two checked ones; with AutoToggle a click toggles.
    void Setup() override;
    void Toggle() { Checked = !Checked; }
    // The click handler that AutoToggle installs.
    void Clicked(TKarst3D_GUIComponent* sender, uint8_t value);

    int32_t IndexCheckedHover = -1;
    std::string TextureCheckedHover;
    int32_t IndexChecked = -1;
    std::string TextureChecked;
    bool Checked = false;
    bool AutoToggle = false;
};

class TKarst3D_GUIEdit : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    // Its quad, its text and, while focused and in the caret's on phase, the caret.
    // Brings Caret back into 0 .. length of Text.
    void Draw(const TKarst3D_GUIRect& container) override;
    // Focusable, vertically centred text, the editing key handler and the caret "|".
    void Setup() override;
    // The caret goes to the end of the text.
    void Focus() override;
    // 8 deletes before the caret; another non-zero character is inserted at it; 0 with
    // 35 End, 36 Home, 37 Left, 39 Right, 46 Delete moves or deletes.
    void EditKey(TKarst3D_GUIComponent* sender, char character, int32_t virtualKey);

    std::string CaretText = "|";
    int32_t Caret = 0; // characters before the caret; may stray until the next draw
};
