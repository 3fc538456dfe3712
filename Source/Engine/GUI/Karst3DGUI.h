// The engine's GUI: windows (panels on the desktop) of components in percent coordinates,
// drawn over the scene in a camera of its own (90 degrees, 4:3, everything at depth 50),
// and the main window's mouse and key events turned into hovering, dragging, clicking and
// typing. Clicks are queued by component name until the next Render, for scripts to poll.
//
// Owns: the camera, the font list (font 0 is rebuilt by every Reset), the desktop with
// every window, the hidden mouse-cursor image and the action queue. Calls: the texture
// cache, the screen's device (depth clear, mip filter), the renderer's quad drawing and,
// for the console key, option 21 of the engine it belongs to (handed to Initialize).
// Reads: the fallback font face below the data path it is made with.
//
// Re-entrancy: click and key handlers may reset the GUI, delete windows, load a level or
// close the console from inside the event. Components taken out during an event are
// released at once but freed only when the outermost event returns; the event stops
// touching them, and Hovered, Captured and FocusedEdit never point at them.
#pragma once

#include "Karst3DCamera.h"
#include "Karst3DFont.h"
#include "Karst3DGUIComponents.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

union SDL_Event;
class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Render;
class TKarst3D_EngineOptions;

// What AddComponent makes: a button that queues its clicks, or an image.
enum TKarst3D_GUIComponentKind : uint8_t
{
    ckButton = 0,
    ckImage = 1
};

struct TKarst3D_GUIAction
{
    std::string Name;
    uint8_t Value = 0;
};

class TKarst3D_GUI
{
public:
    // dataPath: the engine's data path (trailing delimiter), where the fallback face lies.
    explicit TKarst3D_GUI(const std::string& dataPath);
    ~TKarst3D_GUI();
    TKarst3D_GUI(const TKarst3D_GUI&) = delete;
    TKarst3D_GUI& operator=(const TKarst3D_GUI&) = delete;

    // Stores the modules, makes the font list, desktop and cursor, then Reset. options: the
    // engine whose console the console key opens (nullptr: the key is an ordinary key).
    void Initialize(TKarst3D_Textures* textures, TVexelScreen* screen, TKarst3D_Render* render,
                    TKarst3D_EngineOptions* options);
    // Every window goes; Hovered, Captured and FocusedEdit are cleared; font 0 is made again.
    void Reset();
    // The caret flips after more than 0.25 s.
    void Update(float dt);
    // The GUI camera's view and projection on the screen's device.
    void SetCamera();
    // Empties the action queue, clears depth, sets the camera and draws the desktop.
    void Render();

    // kind a TKarst3D_GUIMouseKind (others do nothing but place the cursor); x, y in client
    // pixels of a client area width x height (an empty area is ignored). A move or a press
    // makes the component under the pointer the hovered one, which a click acts on.
    void MouseEvent(uint8_t kind, float x, float y, float width, float height);
    // The backquote or "~" opens the console (engine option 21) while it is closed; any
    // other key goes to the focused edit.
    void KeyPress(char character, int32_t virtualKey);

    // A panel appended to the desktop (drawn over earlier windows); nullptr before Initialize.
    TKarst3D_GUIPanel* AddWindow(const std::string& name, const std::string& texture, float x, float y, float width,
                                 float height, bool draggable);
    // Kind a TKarst3D_GUIComponentKind; other kinds and unknown windows add nothing.
    void AddComponent(uint8_t kind, const std::string& windowName, float x, float y, float width, float height,
                      const std::string& name, const std::string& textureNormal, const std::string& textureHover);
    void AddLabel(const std::string& windowName, const std::string& name, const std::string& text, int32_t fontIndex,
                  float x, float y, float size, uint8_t align);
    // The last window of that name with all it holds; an unknown name does nothing.
    void DeleteWindow(const std::string& name);
    // The last desktop panel of that exact name, or -1 / nullptr.
    int32_t IndexOfWindow(const std::string& name) const;
    TKarst3D_GUIPanel* FindWindow(const std::string& name) const;
    // The value of the last queued action of that exact name, or -1.
    int32_t GetStatus(const std::string& name) const;
    void QueueAction(const std::string& name, uint8_t value);
    void ClearActions() { Actions.clear(); }
    // The click handler of buttons made by AddComponent.
    void ButtonClicked(TKarst3D_GUIComponent* sender, uint8_t value);
    // The texture bound last over the rectangle with top-left (2 x, 2 y) and the given size.
    void DrawImage(float x, float y, float width, float height);
    // Binds the texture and covers the screen with it (0.02 to 100.04 percent).
    void DrawFullScreen(int32_t textureIndex);
    // The texture bound last over the percent rectangle with top-left (left, top): the
    // unit quad centred at ((left + width / 2 - 50) x 1.3333, 50 - top - height / 2, 50).
    void DrawRect(float left, float top, float width, float height);
    // The container rectangle of the desktop and the console: the whole screen.
    TKarst3D_GUIRect DesktopRect() const { return {}; }

    // Takes a component out for good: marked Removed, references to it cleared, freed now
    // or, during a mouse or key event, when the outermost event returns.
    void Discard(std::unique_ptr<TKarst3D_GUIComponent> component);
    // Where quads and text go; nullptr restores the renderer.
    void SetQuadTarget(TKarst3D_QuadTarget* target);
    // The glyph rasteriser of fonts made from now on (empty: FreeType).
    void SetRasterizerFactory(TKarst3D_RasterizerFactory factory);
    TKarst3D_QuadTarget& Quads() { return *QuadTarget; }

    // While one lives the GUI is inside an event: discarded components wait.
    class DispatchScope
    {
    public:
        explicit DispatchScope(TKarst3D_GUI* gui);
        ~DispatchScope();
        DispatchScope(const DispatchScope&) = delete;
        DispatchScope& operator=(const DispatchScope&) = delete;

    private:
        TKarst3D_GUI* GUI;
    };

    std::string DataPath;
    TKarst3D_Textures* Textures = nullptr;
    TVexelScreen* Screen = nullptr;
    TKarst3D_EngineOptions* Options = nullptr; // not owned
    TKarst3D_Camera Camera;
    std::vector<TKarst3D_GUIAction> Actions;
    float CaretTime = 0;
    std::unique_ptr<TKarst3D_FontList> FontList;
    std::unique_ptr<TKarst3D_GUIPanel> Desktop;
    TKarst3D_GUIComponent* Hovered = nullptr;
    TKarst3D_GUIComponent* Captured = nullptr;
    TKarst3D_GUIComponent* FocusedEdit = nullptr;
    std::unique_ptr<TKarst3D_GUIImage> MouseCursor;
    bool CaretVisible = false;

private:
    void ForgetRemoved();
    void ReleaseDiscarded();
    void Click();
    bool ConsoleKey(char character);

    TKarst3D_RenderQuadTarget RenderQuads;
    TKarst3D_QuadTarget* QuadTarget = &RenderQuads;
    TKarst3D_RasterizerFactory RasterizerFactory;
    int32_t DispatchDepth = 0;
    std::vector<std::unique_ptr<TKarst3D_GUIComponent>> Discarded;
};

// Turns the main window's raw events into the form events the GUI takes, as a desktop form
// gives them: motion, any button's press and release with the pointer position, a click
// (mkClick, at 0, 0) before the release of a left press made inside the client area (the
// second press of a double click makes none), typed characters from text input as
// Windows-1252 bytes (others are dropped), and Backspace, Tab, Enter and Escape, with key
// repeat, as their character codes; every key with the code 0.
class TKarst3D_GUIFormEvents
{
public:
    // Feeds one event of the window to the GUI; False for events it does not take.
    bool Handle(TKarst3D_GUI& gui, const SDL_Event& event, float clientWidth, float clientHeight);
    // The Windows-1252 bytes of UTF-8 text; characters without one are dropped.
    static std::string ToAnsi(std::string_view utf8);

private:
    bool LeftPressedInside = false;
};
