/*
 * Runs one scene pass for a camera and holds the device-state helpers the pass leans on.
 * RenderScene puts the device into a known state, then draws the sky box, level geometry, terrain,
 * meshes, emitters and overlays in that order, each stage relying on states left by the one
 * before. The Camera field is shared state: the sky box swaps in its own camera for a while and
 * puts the pass camera back. PolyCount restarts with the pass and grows with the draws. Initialize
 * must have run first, and modules that are null are skipped.
 */
#include "Karst3DRender.h"

#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DFog.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DParticles.h"
#include "Karst3DQuadTree.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "PlatformConvert.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr uint32_t kWhite = 0xFFFFFFFFu;
// Level geometry and terrain share this stride, so both buffers must hold the vertex type that
// kFVFLightmapVertex describes.
constexpr uint32_t kLightmapStride = sizeof(TKarst3D_LightmapVertex);
constexpr int kSamplerStages = 8;
}

TKarst3D_Render::TKarst3D_Render()
    : Octree(std::make_unique<TKarst3D_QuadTree>()), SkyCamera(std::make_unique<TKarst3D_Camera>())
{}

// Defaulted here rather than in the header because the unique_ptr members need the complete quad
// tree and camera types to delete them.
TKarst3D_Render::~TKarst3D_Render() = default;

IDirect3DDevice9* TKarst3D_Render::Device() const { return DeviceOf(Screen); }

void TKarst3D_Render::Initialize(const TKarst3D_RenderModules& modules)
{
    // Assigning through the base class copies all the module pointers at once and leaves the
    // renderer's other fields alone. It must come first, because Device() below reads Screen.
    static_cast<TKarst3D_RenderModules&>(*this) = modules;
    Camera = nullptr;
    LoadEditorIcons();
    if (IDirect3DDevice9* device = Device())
        CreateBuffers(device);
    // Set even when there was no device and so no buffers; RenderScene asks for the device again
    // on each call.
    Initialized = true;
}

void TKarst3D_Render::Render(TKarst3D_Camera* camera) { RenderScene(camera, true, true, true, true, true, false); }

// Shadows are never asked for by any caller; the argument is accepted and ignored.
void TKarst3D_Render::RenderScene(TKarst3D_Camera* camera, bool meshes, bool world, bool terrain, bool skybox,
                                  bool particles, bool /*shadows*/)
{
    IDirect3DDevice9* device = Device();
    if (!Initialized || camera == nullptr || device == nullptr)
        return;
    Camera = camera;
    camera->Apply(Screen);
    for (DWORD stage = 0; stage < kSamplerStages; ++stage) {
        device->SetSamplerState(stage, D3DSAMP_MINFILTER, static_cast<DWORD>(MinFilter));
        device->SetSamplerState(stage, D3DSAMP_MAGFILTER, static_cast<DWORD>(MagFilter));
    }
    // The minifying and magnifying filters go to all eight stages, but the mip filter is set on
    // stage 0 alone.
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, static_cast<DWORD>(MipFilter));
    PolyCount = 0;
    UnbindTextures();
    if (Textures != nullptr)
        Textures->SetBlendMode(0);
    // Device fog is off while the sky box is drawn and comes on only afterwards, unless the pass
    // is in wireframe.
    if (Fog != nullptr)
        Fog->EnableDeviceFog(false);
    ApplyFillState(device);
    if (skybox && UseSkybox && SkyboxDummy)
        RenderSkybox(device, *SkyboxDummy);

    D3DXMATRIX keptWorld;
    device->GetTransform(D3DTS_WORLD, &keptWorld);
    UnbindTextures();
    if (Fog != nullptr)
        Fog->EnableDeviceFog(!Wireframe);
    if (world)
        RenderGeometry(device);
    // The pair ends with lighting off, ambient white and the lights told to switch off, which is
    // the state the later stages start from.
    SetLighting(true);
    SetLighting(false);

    Camera->Apply(Screen);
    device->SetRenderState(D3DRS_AMBIENT, kWhite);
    device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    UnbindTextures();
    // Read again after the level geometry and the camera's Apply; this second copy is the one
    // restored after the meshes, before the overlays and at the end.
    device->GetTransform(D3DTS_WORLD, &keptWorld);
    if (terrain)
        RenderTerrain(device);
    if (meshes)
        RenderMeshes(device);
    device->SetTransform(D3DTS_WORLD, &keptWorld);
    UnbindTextures();

    if (particles && Particles != nullptr) {
        device->SetFVF(kFVFLitVertex);
        // Set only around the emitter drawing, as it borrows the camera's frustum without owning
        // it. Left set, it would make later DrawEmitters calls outside the pass drop sprites
        // against an old view.
        EmitterFrustum = Camera->Frustum.get();
        DrawEmitters();
        EmitterFrustum = nullptr;
    }
    if (Fog != nullptr)
        Fog->EnableDeviceFog(false);
    device->SetTransform(D3DTS_WORLD, &keptWorld);
    DrawOverlays();
    device->SetTransform(D3DTS_WORLD, &keptWorld);
}

void TKarst3D_Render::UnbindTextures()
{
    if (Textures != nullptr)
        Textures->SetTextureWithLightmap(-1, -1);
}

void TKarst3D_Render::ApplyFillState(IDirect3DDevice9* device)
{
    if (Wireframe) {
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    } else {
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
}

void TKarst3D_Render::DrawOverlays()
{
    if (ShowOctree)
        Octree->DebugDraw(*this);
    // Bones: the model list is always empty, so there is nothing to draw.
    if (ShowEditorIcons)
        DrawEditorIcons();
}

void TKarst3D_Render::SetLighting(bool on)
{
    IDirect3DDevice9* device = Device();
    if (device != nullptr) {
        if (on) {
            device->SetRenderState(D3DRS_AMBIENT, ColourValueToARGB(Ambient));
            device->SetRenderState(D3DRS_LIGHTING, TRUE);
            device->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        } else {
            device->SetRenderState(D3DRS_LIGHTING, FALSE);
            device->SetRenderState(D3DRS_AMBIENT, kWhite);
        }
    }
    // Outside the device check, so the lights are told of the switch even when there is no device.
    if (Lights != nullptr)
        Lights->EnableAll(on);
}

void TKarst3D_Render::SetMaterial(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& ambient,
                                  const D3DCOLORVALUE& specular, const D3DCOLORVALUE& emissive, float power)
{
    IDirect3DDevice9* device = Device();
    if (device == nullptr)
        return;
    D3DMATERIAL9 material;
    material.Diffuse = diffuse;
    material.Ambient = ambient;
    material.Specular = specular;
    material.Emissive = emissive;
    material.Power = power;
    device->SetMaterial(&material);
}

void TKarst3D_Render::SetMaterialColours(const D3DCOLORVALUE& diffuse, const D3DCOLORVALUE& ambient,
                                         const D3DCOLORVALUE& specular)
{
    SetMaterial(diffuse, ambient, specular, {0, 0, 0, 0}, 0.5f);
}

// The count is in primitives, not vertices. PolyCount is not touched here, so callers add their
// own triangles.
void TKarst3D_Render::DrawPrimitives(D3DPRIMITIVETYPE type, uint32_t start, uint32_t count)
{
    if (IDirect3DDevice9* device = Device())
        device->DrawPrimitive(type, start, count);
}

// Needs SkyboxDummy to be set, which RenderScene checks. Returns false, leaving radius alone, when
// the variable is absent, is not a number or parses as NaN.
bool TKarst3D_Render::SkyboxRadius(float& radius)
{
    std::string text;
    double value = 0;
    if (SkyboxDummy->GetVar("Radius", text) && Platform::TryStrToFloat(text, value) && !std::isnan(value)) {
        // A double outside the float range must not be cast directly. A radius of 1e39 becomes
        // infinity, so every finite distance lies within it, while -1e39 is held at the lowest
        // float and nothing does.
        double largest = std::numeric_limits<float>::max();
        radius =
            value > largest ? std::numeric_limits<float>::infinity() : static_cast<float>(std::max(value, -largest));
        return true;
    }
    // Remembers the last dummy complained about by its address, so a bad radius logs one line
    // rather than one every frame; switching to another bad dummy logs again.
    if (SkyboxWarned != SkyboxDummy.get())
        Karst3DLogForm().Error("Sky box dummy " + SkyboxDummy->Name + " has no usable Radius; sky box not drawn");
    SkyboxWarned = SkyboxDummy.get();
    return false;
}

// The sky box turns with the view but stands still: a camera at the dummy with the pass
// camera's rotation, lens and shake draws what lies within the radius, then only the
// depth buffer is cleared so everything after it covers it.
void TKarst3D_Render::RenderSkybox(IDirect3DDevice9* device, const TKarst3D_DummyActor& dummy)
{
    float radius = 0;
    if (!SkyboxRadius(radius))
        return;
    // Kept so the pass camera can be put back at the end. The early return above happens before
    // Camera changes, so it needs no restoring there.
    TKarst3D_Camera* passCamera = Camera;
    TKarst3D_Camera& sky = *SkyCamera;
    sky.Rotation = passCamera->Rotation;
    sky.FOV = passCamera->FOV;
    sky.ShakeAmplitude = passCamera->ShakeAmplitude;
    sky.ShakeFrequencyA = passCamera->ShakeFrequencyA;
    sky.ShakeFrequencyB = passCamera->ShakeFrequencyB;
    sky.ShakeDamping = passCamera->ShakeDamping;
    sky.ShakeOffset = passCamera->ShakeOffset;
    sky.ShakeTime = passCamera->ShakeTime;
    sky.ShakePhase1 = passCamera->ShakePhase1;
    sky.ShakePhase2 = passCamera->ShakePhase2;
    sky.Width = passCamera->Width;
    sky.Height = passCamera->Height;
    sky.Position = dummy.Pos;
    sky.Apply(Screen);
    Camera = &sky;

    // No mesh counts as set up yet, so the first one drawn sets its cull mode and vertex format
    // instead of trusting what an earlier pass left.
    LastMeshIndex = -1;
    if (Geometry != nullptr)
        for (const std::unique_ptr<TKarst3D_MeshInfo>& instance : Geometry->GetMeshList()->Instances)
            if (Vec3Distance(instance->Pos, sky.Position) < radius)
                AddToMeshRun(device, *instance);
    // Instances may still be waiting in the run. They have to be drawn before the vertex format
    // changes for the emitters and before the pass camera returns, or they would appear with the
    // wrong view.
    FinishMeshRun(device);
    device->SetFVF(kFVFLitVertex);
    if (Particles != nullptr) {
        EmitterFrustum = sky.Frustum.get();
        DrawEmitters(
            [&](const TKarst3D_ParticleEmitter& emitter) { return Vec3Distance(emitter.Pos, sky.Position) < radius; });
        EmitterFrustum = nullptr;
    }

    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    Camera = passCamera;
    // Restoring the pointer alone is not enough: the device still holds the sky camera's view
    // until the pass camera is applied again.
    Camera->Apply(Screen);
}

// Objects are culled by the sphere around their first vertex with their stored radius.
void TKarst3D_Render::RenderGeometry(IDirect3DDevice9* device)
{
    if (Geometry == nullptr)
        return;
    for (const std::unique_ptr<TKarst3D_Object>& object : Geometry->Objects) {
        // The check for an empty vertex list also protects the front() call in the sphere test
        // below.
        if (!object->IsReady() || object->Vertices.empty() || !object->VertexBuffer)
            continue;
        if (!Camera->Frustum->SphereVisible(object->Vertices.front(), object->Radius))
            continue;
        // With both switches off nothing is bound here, so the unbinding RenderScene did just
        // before this stage still holds and objects are drawn plain.
        if (Textures != nullptr) {
            if (UseLighting && UseTextures)
                Textures->SetTextureWithLightmap(object->TextureIndex, object->LightmapIndex);
            else if (UseTextures)
                Textures->SetTexture(object->TextureIndex);
            else if (UseLighting)
                Textures->SetTextureWithLightmap(-1, object->LightmapIndex);
        }
        if (!Wireframe)
            device->SetRenderState(D3DRS_CULLMODE, static_cast<DWORD>(object->Cull));
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetStreamSource(0, object->VertexBuffer.Get(), 0, kLightmapStride);
        device->SetFVF(kFVFLightmapVertex);
        DrawPrimitives(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(object->TriangleCount));
        PolyCount += object->TriangleCount;
    }
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
}

// The ambient (1, 1, 0, 1) has no blue, unlike the diffuse; kept as it is (only the
// lighting-off debug option shows it).
void TKarst3D_Render::RenderTerrain(IDirect3DDevice9* device)
{
    device->SetFVF(kFVFLightmapVertex);
    SetMaterialColours({1, 1, 1, 0}, {1, 1, 0, 1}, {0, 0, 0, 0});
    if (Wireframe) {
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    } else {
        device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
    // This choice comes after the wireframe branch and sets LIGHTING and COLORVERTEX either way,
    // so its values win over the ones set there. With lighting in use the colours come from the
    // vertices; otherwise they come from the material set above.
    if (UseLighting) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_COLORVERTEX, TRUE);
    } else {
        device->SetRenderState(D3DRS_AMBIENT, kWhite);
        device->SetRenderState(D3DRS_LIGHTING, TRUE);
        device->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    }
    // Leaves only after the states are set, so the mesh stage that follows starts from the same
    // device state whether or not there is terrain.
    if (Terrain == nullptr || Textures == nullptr)
        return;
    for (const std::unique_ptr<TKarst3D_Terrain>& terrain : Terrain->Terrains) {
        if (!terrain->IsBuilt() || !terrain->VertexBuffer)
            continue;
        device->SetStreamSource(0, terrain->VertexBuffer.Get(), 0, kLightmapStride);
        // Counts triangles per draw, not per terrain: 1000 triangles with three textured splat
        // layers add 3000 to PolyCount.
        auto draw = [this, &terrain] {
            DrawPrimitives(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(terrain->TriangleCount));
            PolyCount += terrain->TriangleCount;
        };
        // Tested before the splat case, so with textures off a splatted terrain is drawn once,
        // untextured, instead of once per layer.
        if (!UseTextures) {
            Textures->SetTexture(-1);
            draw();
        } else if (terrain->UseSplat) {
            for (const TKarst3D_TerrainTexture& layer : terrain->SplatLayers) {
                // Layers without a texture are skipped; a splatted terrain whose layers all hold
                // -1 is not drawn at all.
                if (layer.TextureIndex == -1)
                    continue;
                Textures->SetTexture(layer.TextureIndex);
                draw();
            }
        } else {
            Textures->SetTexture(terrain->TextureIndex);
            draw();
        }
    }
}
