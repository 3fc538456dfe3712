// Stand-in for the GUI, with the operations the engine calls: its camera, the desktop
// panel's rectangle (percent of the screen), and update, render and reset calls.
#pragma once

#include "Karst3DCamera.h"
#include "Karst3DStandInTrace.h"

#include <cstdint>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Render;

struct TKarst3D_GUIRect
{
    float X = 0, Y = 0, Width = 100, Height = 100;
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
    void Update(float /*dt*/) { TraceStandIn("GUI.Update"); }
    void Render() { TraceStandIn("GUI.Render"); }
    // All windows and fonts go; the desktop and the default font are made again.
    void Reset() { TraceStandIn("GUI.Reset"); }
    TKarst3D_GUIRect DesktopRect() const { return {}; }
    // The texture bound last over the rectangle with top-left (2 x, 2 y) and the given size.
    void DrawImage(float /*x*/, float /*y*/, float /*width*/, float /*height*/) { TraceStandIn("GUI.DrawImage"); }
    // Binds the texture and covers the screen with it (0.02 to 100.04 percent).
    void DrawFullScreen(int32_t /*textureIndex*/) { TraceStandIn("GUI.DrawFullScreen"); }

    TKarst3D_Camera Camera;
    TKarst3D_Textures* Textures = nullptr;
    TVexelScreen* Screen = nullptr;
};
