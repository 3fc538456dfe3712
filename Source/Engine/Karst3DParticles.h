// Stand-in for the particle engine, with the operations the engine and the map reader call
// and the emitter fields the game writes. Particles are spawned alive but never move or
// draw, and emitters stay until Clear.
#pragma once

#include "D3DXMath.h"
#include "Karst3DDefaultActor.h"
#include "Karst3DStandInTrace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_MeshList;

struct TKarst3D_Particle
{
    bool Alive = false;
    int32_t Next = -1;
};

class TKarst3D_ParticleEmitter : public TKarst3D_DefaultActor
{
public:
    TKarst3D_ParticleEmitter() = default;
    TKarst3D_ParticleEmitter(int32_t id, const std::string& name)
    {
        ID = id;
        Name = name;
    }
    bool LoadFromString(const std::string& /*line*/) override { return true; }
    std::string SaveToString() const override { return "Emitter=" + Name + ";"; }

    void SetMaxParticles(int32_t n)
    {
        MaxParticles = n < 0 ? 0 : n;
        LastSpawned = -1;
        Particles.assign(static_cast<size_t>(MaxParticles), TKarst3D_Particle{});
    }
    int32_t GetMaxParticles() const { return MaxParticles; }
    void Spawn(int32_t slot)
    {
        if (slot >= 0 && slot < static_cast<int32_t>(Particles.size())) {
            Particles[static_cast<size_t>(slot)].Alive = true;
            LastSpawned = slot;
        }
    }
    int32_t AliveCount() const
    {
        int32_t n = 0;
        for (const TKarst3D_Particle& p : Particles)
            n += p.Alive ? 1 : 0;
        return n;
    }

    int32_t MaxParticles = 0;
    int32_t LastSpawned = 0;
    std::vector<TKarst3D_Particle> Particles;
    D3DXVECTOR3 Offset{}, MinScale{}, MaxScale{}, MinRotation{}, MaxRotation{}, MaxVelocity{}, MinVelocity{},
        MaxRotVelocity{}, MinRotVelocity{}, MinScaleVelocity{}, MaxScaleVelocity{}, Gravity{};
    D3DCOLORVALUE BeginColour{}, EndColour{};
    uint8_t ParticleType = 0;
    bool Enabled = true;
    int32_t Texture = 0;
    std::string TextureName;
    int32_t BlendMode = 0;
    bool AutoDelete = false, Timed = false;
    float TimeLeft = 0, SpawnInterval = 0, MaxLifeTime = 0, MinLifeTime = 0;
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
    // A new emitter of that name; its index.
    int32_t Add(const std::string& name)
    {
        Emitters.push_back(std::make_unique<TKarst3D_ParticleEmitter>(NextID++, name));
        return Count() - 1;
    }
    void Clear()
    {
        Emitters.clear();
        TraceStandIn("Particles.Clear");
    }
    int Count() const { return static_cast<int>(Emitters.size()); }

    TKarst3D_MeshList* MeshList = nullptr;
    std::vector<std::unique_ptr<TKarst3D_ParticleEmitter>> Emitters;

private:
    int32_t NextID = 1;
};
