// Stand-in for the physics, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DStandInTrace.h"

class TKarst3D_Geometry;
class TKarst3D_TerrainEngine;

class TKarst3D_Physics
{
public:
    void Initialize(TKarst3D_Geometry* geometry, TKarst3D_TerrainEngine* terrain)
    {
        Geometry = geometry;
        Terrain = terrain;
        TraceStandIn("Physics.Initialize");
    }
    void Update(float /*dt*/) { TraceStandIn("Physics.Update"); }
    void Clear() { TraceStandIn("Physics.Clear"); }
    void BuildStaticWorld() { TraceStandIn("Physics.BuildStaticWorld"); }
    // The physics library's world; none in the stand-in.
    void* World() const { return nullptr; }

    TKarst3D_Geometry* Geometry = nullptr;
    TKarst3D_TerrainEngine* Terrain = nullptr;
};
