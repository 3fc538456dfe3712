// Stand-in for the particle engine, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DStandInTrace.h"

#include <string>

class TKarst3D_MeshList;

class TKarst3D_ParticleEngine
{
public:
    void SetMeshList(TKarst3D_MeshList* meshList)
    {
        MeshList = meshList;
        TraceStandIn("Particles.SetMeshList");
    }
    void Update(float /*dt*/) { TraceStandIn("Particles.Update"); }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("Particles.LoadFromText");
        return true;
    }
    void Clear() { TraceStandIn("Particles.Clear"); }

    TKarst3D_MeshList* MeshList = nullptr;
};
