// The renderer on a real device (a hidden square window of RenderPixelRig::kSize, the
// software rasteriser) wired to real modules, for the pixel tests: draw, then ReadBack.
#pragma once

#include "Karst3DCamera.h"
#include "Karst3DFog.h"
#include "Karst3DGeometry.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DParticles.h"
#include "Karst3DRender.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "Platform/D3D9/D3D9TestFixture.h"
#include "VexelScreen.h"

class RenderPixelRig : public D3D9Device
{
protected:
    static constexpr int kSize = 64;

    // The device, the renderer initialised on it, and lighting off as the previous frame leaves it.
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        KeepVideoLoaded();
        Create(kSize, kSize);
        Screen.Device = Dev.Get();
        Render.Initialize({.Screen = &Screen,
                           .Textures = &Textures,
                           .Fog = &Fog,
                           .Terrain = &Terrain,
                           .Lights = &Lights,
                           .Particles = &Particles,
                           .Geometry = &Geometry});
        Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override
    {
        Terrain.Clear();
        Particles.Clear();
        Geometry.Clear();
        Textures.Clear();
        Screen.Device = nullptr;
        Karst3DLogForm().Clear();
        D3D9Device::TearDown();
    }

    TVexelScreen Screen{nullptr};
    D3DCOLORVALUE Ambient{};
    TKarst3D_Fog Fog{&Screen, &Ambient};
    TKarst3D_Textures Textures{""};
    TKarst3D_Geometry Geometry{""};
    TKarst3D_Lights Lights;
    TKarst3D_TerrainEngine Terrain;
    TKarst3D_ParticleEngine Particles;
    TKarst3D_Render Render;
    TKarst3D_Camera Camera; // at the origin, looking down +z
};
