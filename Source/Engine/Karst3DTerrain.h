// Stand-in for the terrain engine, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DStandInTrace.h"

#include <string>

class TVexelScreen;
class TKarst3D_Lights;

class TKarst3D_TerrainEngine
{
public:
    void Initialize(TVexelScreen* screen, TKarst3D_Lights* lights)
    {
        Screen = screen;
        Lights = lights;
        TraceStandIn("Terrain.Initialize");
    }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("Terrain.LoadFromText");
        return true;
    }
    void Clear() { TraceStandIn("Terrain.Clear"); }

    TVexelScreen* Screen = nullptr;
    TKarst3D_Lights* Lights = nullptr;
};
