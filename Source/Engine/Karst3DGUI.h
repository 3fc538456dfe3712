// Stand-in for the GUI, with the operations the engine calls: its camera, the desktop
// panel's rectangle (percent of the screen), and update, render and reset calls.
#pragma once

#include "Karst3DCamera.h"
#include "Karst3DStandInTrace.h"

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

    TKarst3D_Camera Camera;
    TKarst3D_Textures* Textures = nullptr;
    TVexelScreen* Screen = nullptr;
};
