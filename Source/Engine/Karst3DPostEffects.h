// Stand-in for the post effects, with the operations the engine calls: the glow effect
// (made by Initialize) keeps its switch and pass counts and draws nothing.
#pragma once

#include "Karst3DStandInTrace.h"

#include <cstdint>
#include <memory>

class TVexelScreen;
class TKarst3D_Textures;

class TKarst3D_PostFXGlow
{
public:
    bool Enabled = false;
    int32_t PassesA = 2, PassesB = 2;
};

class TKarst3D_PostEffects
{
public:
    void Initialize(TVexelScreen* /*screen*/, TKarst3D_Textures* /*textures*/)
    {
        Glow = std::make_unique<TKarst3D_PostFXGlow>();
        TraceStandIn("PostEffects.Initialize");
    }
    void Render() { TraceStandIn("PostEffects.Render"); }
    // Makes the glow targets again.
    void Clear() { TraceStandIn("PostEffects.Clear"); }
    void SetGlow(bool on, int32_t passesA, int32_t passesB)
    {
        if (!Glow)
            return;
        Glow->Enabled = on;
        Glow->PassesA = passesA;
        Glow->PassesB = passesB;
    }

    std::unique_ptr<TKarst3D_PostFXGlow> Glow; // nullptr before Initialize
};
