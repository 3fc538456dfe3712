// Stand-in for the particle engine, with the operations the engine and the map reader call
// and the emitters the scene pass draws (filled directly for now).
#pragma once

#include "Karst3DDefaultActor.h"
#include "Karst3DStandInTrace.h"

#include <memory>
#include <string>
#include <vector>

class TKarst3D_MeshList;

class TKarst3D_ParticleEmitter : public TKarst3D_DefaultActor
{
public:
    bool LoadFromString(const std::string& /*line*/) override { return true; }
    std::string SaveToString() const override { return "Emitter=" + Name + ";"; }
};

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
    void Clear()
    {
        Emitters.clear();
        TraceStandIn("Particles.Clear");
    }
    int Count() const { return static_cast<int>(Emitters.size()); }

    TKarst3D_MeshList* MeshList = nullptr;
    std::vector<std::unique_ptr<TKarst3D_ParticleEmitter>> Emitters; // filled directly for now
};
