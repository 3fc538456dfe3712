// Stand-in for the lightmapper, with the operations the engine and the map reader call.
#pragma once

#include "Karst3DCallTrace.h"
#include "PlatformComponent.h"

class TVexelScreen;
class TKarst3D_Lights;
class TKarst3D_Geometry;
class TKarst3D_Textures;

class TKarst3D_Lightmapper
{
public:
    explicit TKarst3D_Lightmapper(Platform::TComponent* owner) : Owner(owner) {}
    void Initialize(TKarst3D_Lights*, TKarst3D_Geometry*, TVexelScreen*, TKarst3D_Textures*)
    {
        TraceCall("Lightmapper.Initialize");
    }
    // Bakes the lightmaps of the level geometry.
    void Compute() { TraceCall("Lightmapper.Compute"); }

    Platform::TComponent* Owner;
};
