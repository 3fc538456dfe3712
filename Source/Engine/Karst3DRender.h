// Stand-in for the renderer, with the operations the engine calls: its switches and
// filters (engine options 0 to 9), the ambient colour and sky-box dummy it is given, and
// scene pass and quad/line drawing calls that draw nothing. DrawEmitter is the particle
// module's (Karst3DRender_Emitter.cpp).
#pragma once

#include "D3DXMath.h"
#include "Karst3DStandInTrace.h"
#include "VexelScreen.h"

#include <cstdint>
#include <memory>

class TVexelScreen;
class TKarst3D_Textures;
class TKarst3D_Fog;
class TKarst3D_ShaderList;
class TKarst3D_DummyActorList;
class TKarst3D_DummyActor;
class TKarst3D_TerrainEngine;
class TKarst3D_Sound;
class TKarst3D_Lights;
class TKarst3D_ModelList;
class TKarst3D_ParticleEngine;
class TKarst3D_Geometry;
class TKarst3D_TriggerList;
class TKarst3D_Camera;

// Four corners followed by their four u and four v texture coordinates.
struct TKarst3D_UVQuad
{
    D3DXVECTOR3 Corners[4]{};
    float U[4]{};
    float V[4]{};
};

class TKarst3D_Render
{
public:
    bool Wireframe = false;
    bool UseLighting = true;
    bool UseTextures = true;
    bool DrawEditorIcons = false;
    bool UseSkybox = false;
    bool ShowBones = false;
    bool ShowOctree = false;
    int32_t MinFilter = 2, MagFilter = 2, MipFilter = 2; // linear
    D3DCOLORVALUE Ambient{};
    std::shared_ptr<TKarst3D_DummyActor> SkyboxDummy;

    void Initialize(TVexelScreen* screen, TKarst3D_Textures* textures, TKarst3D_Fog*, TKarst3D_ShaderList*,
                    TKarst3D_DummyActorList*, TKarst3D_TerrainEngine*, TKarst3D_Sound*, TKarst3D_Lights*,
                    TKarst3D_ModelList*, TKarst3D_ParticleEngine* particles, TKarst3D_Geometry*,
                    TKarst3D_TriggerList*)
    {
        Screen = screen;
        Textures = textures;
        Particles = particles;
        TraceStandIn("Render.Initialize");
    }
    void Render(TKarst3D_Camera* /*camera*/) { TraceStandIn("Render.Render"); }
    void SetMaterialColours(const D3DCOLORVALUE&, const D3DCOLORVALUE&, const D3DCOLORVALUE&)
    {
        TraceStandIn("Render.SetMaterialColours");
    }
    void DrawLine(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DCOLORVALUE&) { TraceStandIn("Render.DrawLine"); }
    void DrawLineColours(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DCOLORVALUE&, const D3DCOLORVALUE&)
    {
        TraceStandIn("Render.DrawLineColours");
    }
    void DrawQuad(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) { TraceStandIn("Render.DrawQuad"); }
    void DrawQuadUV(const TKarst3D_UVQuad&, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&)
    {
        TraceStandIn("Render.DrawQuadUV");
    }
    // One particle emitter of the particle engine (the sky-box and the main pass).
    void DrawEmitter(int32_t index);
    void LoadEditorIcons() { TraceStandIn("Render.LoadEditorIcons"); }

    TVexelScreen* Screen = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    TKarst3D_Camera* Camera = nullptr; // the camera of the pass under way
    TKarst3D_ParticleEngine* Particles = nullptr;

private:
    IDirect3DDevice9* Device() const { return Screen != nullptr ? Screen->Device : nullptr; }
};
