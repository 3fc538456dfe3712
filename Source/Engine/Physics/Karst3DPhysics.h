// Stand-in for the physics, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DMeshInfo.h"
#include "Karst3DCallTrace.h"

class TKarst3D_Geometry;
class TKarst3D_TerrainEngine;

class TKarst3D_Physics
{
public:
    void Initialize(TKarst3D_Geometry* geometry, TKarst3D_TerrainEngine* terrain)
    {
        Geometry = geometry;
        Terrain = terrain;
        TraceCall("Physics.Initialize");
    }
    void Update(float /*dt*/) { TraceCall("Physics.Update"); }
    void Clear() { TraceCall("Physics.Clear"); }
    void BuildStaticWorld() { TraceCall("Physics.BuildStaticWorld"); }
    // A body for the instance when its ColType is 1 to 7: Body set (the stand-in's handle is
    // the instance itself), HasCol on, PhysicsMatrix := the instance's world matrix.
    void CreateBody(TKarst3D_MeshInfo& instance)
    {
        TraceCall("Physics.CreateBody");
        if (instance.ColType < 1 || instance.ColType > 7)
            return;
        instance.Body = &instance;
        instance.HasCol = true;
        instance.GetWorldMatrix(instance.PhysicsMatrix);
    }
    // Destroys the instance's body in the world (the instance then clears Body).
    void DestroyBody(TKarst3D_MeshInfo& /*instance*/) { TraceCall("Physics.DestroyBody"); }
    // The physics library's world; none in the stand-in.
    void* World() const { return nullptr; }

    TKarst3D_Geometry* Geometry = nullptr;
    TKarst3D_TerrainEngine* Terrain = nullptr;
};
