// Stand-in for the GUI, with the operations the engine calls (its camera, the desktop
// panel's rectangle in percent of the screen, update, render and reset) and the windows,
// buttons, labels and check boxes the game builds. Nothing is drawn. A click (event 3)
// goes to the last component under the last mouse position; windows taken away by Reset
// are freed only at the next Update, so a click handler may reset the GUI.
#pragma once

#include "Karst3DCamera.h"
#include "Karst3DStandInTrace.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Render;
class TKarst3D_GUI;
class TKarst3D_GUIComponent;

struct TKarst3D_GUIRect
{
    float X = 0, Y = 0, Width = 100, Height = 100;
};

using TKarst3D_GUIClickEvent = std::function<void(TKarst3D_GUIComponent* sender, uint8_t value)>;

class TKarst3D_GUIComponent
{
public:
    TKarst3D_GUIComponent(const std::string& name, float x, float y, float width, float height)
        : X(x), Y(y), Width(width), Height(height), Name(name)
    {
    }
    virtual ~TKarst3D_GUIComponent() = default;
    TKarst3D_GUIComponent(const TKarst3D_GUIComponent&) = delete;
    TKarst3D_GUIComponent& operator=(const TKarst3D_GUIComponent&) = delete;

    virtual void Setup() {}
    // The deepest component under the point (percent of the container), or nullptr.
    virtual TKarst3D_GUIComponent* HitTest(const TKarst3D_GUIRect& container, float mx, float my)
    {
        TKarst3D_GUIRect r = Absolute(container);
        return mx >= r.X && mx <= r.X + r.Width && my >= r.Y && my <= r.Y + r.Height ? this : nullptr;
    }
    virtual void Click(uint8_t value)
    {
        if (OnClick)
            OnClick(this, value);
    }
    TKarst3D_GUIRect Absolute(const TKarst3D_GUIRect& container) const
    {
        return {container.X + X * container.Width / 100, container.Y + Y * container.Height / 100,
                Width * container.Width / 100, Height * container.Height / 100};
    }

    std::string TextureNormal, TextureHover, TextureDisabled;
    bool Visible = true;
    bool Enabled = true;
    float X, Y, Width, Height;
    int32_t FontIndex = 0;
    float FontSize = 3.0f;
    uint8_t Align = 3;
    std::string Name;
    std::string Text;
    TKarst3D_GUIClickEvent OnClick;
};

class TKarst3D_GUIPanel : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;

    TKarst3D_GUIComponent* HitTest(const TKarst3D_GUIRect& container, float mx, float my) override
    {
        if (TKarst3D_GUIComponent::HitTest(container, mx, my) == nullptr)
            return nullptr;
        TKarst3D_GUIRect inner = Absolute(container);
        for (auto it = Children.rbegin(); it != Children.rend(); ++it)
            if (TKarst3D_GUIComponent* hit = (*it)->HitTest(inner, mx, my))
                return hit;
        return this;
    }
    int32_t Add(std::unique_ptr<TKarst3D_GUIComponent> component)
    {
        if (!component)
            return -1;
        Children.push_back(std::move(component));
        return ChildCount() - 1;
    }
    int32_t IndexOfChild(const std::string& name) const
    {
        for (int32_t i = ChildCount() - 1; i >= 0; --i)
            if (Children[static_cast<size_t>(i)]->Name == name)
                return i;
        return -1;
    }
    std::string GetChildText(const std::string& name) const
    {
        int32_t i = IndexOfChild(name);
        return i < 0 ? Text : Children[static_cast<size_t>(i)]->Text;
    }
    void SetChildText(const std::string& name, const std::string& text)
    {
        int32_t i = IndexOfChild(name);
        (i < 0 ? Text : Children[static_cast<size_t>(i)]->Text) = text;
    }
    int32_t ChildCount() const { return static_cast<int32_t>(Children.size()); }
    TKarst3D_GUIComponent* Child(int32_t index) const
    {
        return index >= 0 && index < ChildCount() ? Children[static_cast<size_t>(index)].get() : nullptr;
    }

    bool Draggable = false;

private:
    std::vector<std::unique_ptr<TKarst3D_GUIComponent>> Children;
};

class TKarst3D_GUIButton : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
};

class TKarst3D_GUILabel : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
};

class TKarst3D_GUICheckbox : public TKarst3D_GUIComponent
{
public:
    using TKarst3D_GUIComponent::TKarst3D_GUIComponent;
    void Toggle() { Checked = !Checked; }

    std::string TextureCheckedHover;
    std::string TextureChecked;
    bool Checked = false;
    bool AutoToggle = false;
};

class TKarst3D_GUI
{
public:
    void Initialize(TKarst3D_Textures* textures, TVexelScreen* screen, TKarst3D_Render* /*render*/)
    {
        Textures = textures;
        Screen = screen;
        TraceStandIn("GUI.Initialize");
    }
    void SetCamera()
    {
        Camera.Apply(Screen);
        TraceStandIn("GUI.SetCamera");
    }
    void Update(float /*dt*/)
    {
        Discarded.clear();
        TraceStandIn("GUI.Update");
    }
    void Render() { TraceStandIn("GUI.Render"); }
    // All windows go (freed at the next Update).
    void Reset()
    {
        for (auto& window : Windows)
            Discarded.push_back(std::move(window));
        Windows.clear();
        TraceStandIn("GUI.Reset");
    }
    TKarst3D_GUIRect DesktopRect() const { return {}; }

    // Kinds: 0 move, 1 press, 2 release, 3 click; positions in pixels of a width x height area.
    void MouseEvent(uint8_t kind, float x, float y, float width, float height)
    {
        if (kind != 3) {
            if (width > 0 && height > 0) {
                MouseX = x / width * 100;
                MouseY = y / height * 100;
            }
            return;
        }
        for (auto it = Windows.rbegin(); it != Windows.rend(); ++it)
            if (TKarst3D_GUIComponent* hit = (*it)->HitTest(TKarst3D_GUIRect{}, MouseX, MouseY)) {
                hit->Click(0);
                return;
            }
    }
    void KeyPress(char /*character*/, int32_t /*virtualKey*/) {}
    TKarst3D_GUIPanel* AddWindow(const std::string& name, const std::string& texture, float x, float y, float width,
                                 float height, bool draggable)
    {
        auto window = std::make_unique<TKarst3D_GUIPanel>(name, x, y, width, height);
        window->TextureNormal = texture;
        window->Draggable = draggable;
        Windows.push_back(std::move(window));
        return Windows.back().get();
    }
    void AddLabel(const std::string& windowName, const std::string& name, const std::string& text, int32_t fontIndex,
                  float x, float y, float size, uint8_t align)
    {
        TKarst3D_GUIPanel* window = FindWindow(windowName);
        if (window == nullptr)
            return;
        auto label = std::make_unique<TKarst3D_GUILabel>(name, x, y, 0.0f, 0.0f);
        label->Text = text;
        label->FontIndex = fontIndex;
        label->FontSize = size;
        label->Align = align;
        window->Add(std::move(label));
    }
    int32_t IndexOfWindow(const std::string& name) const
    {
        for (int32_t i = static_cast<int32_t>(Windows.size()) - 1; i >= 0; --i)
            if (Windows[static_cast<size_t>(i)]->Name == name)
                return i;
        return -1;
    }
    TKarst3D_GUIPanel* FindWindow(const std::string& name) const
    {
        int32_t i = IndexOfWindow(name);
        return i < 0 ? nullptr : Windows[static_cast<size_t>(i)].get();
    }

    TKarst3D_Camera Camera;
    TKarst3D_Textures* Textures = nullptr;
    TVexelScreen* Screen = nullptr;
    std::vector<std::unique_ptr<TKarst3D_GUIPanel>> Windows;

private:
    std::vector<std::unique_ptr<TKarst3D_GUIPanel>> Discarded;
    float MouseX = 0, MouseY = 0;
};
