// Stand-in for the in-game console window, with the operations the engine calls.
#pragma once

#include "Karst3DGUI.h"
#include "Karst3DStandInTrace.h"

#include <string>

class TKarst3D_GUIConsole
{
public:
    TKarst3D_GUIConsole(const std::string& name, float x, float y, float width, float height)
        : Name(name), X(x), Y(y), Width(width), Height(height)
    {
    }
    // Loads its textures and makes its lines and edit.
    void Setup() { TraceStandIn("GUIConsole.Setup"); }
    void Draw(const TKarst3D_GUIRect& /*container*/) { TraceStandIn("GUIConsole.Draw"); }

    std::string Name;
    float X, Y, Width, Height; // percent of the screen
};
