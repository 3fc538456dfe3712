// Frame cost of the scene pass as the number of mesh instances grows (a quarter of them
// behind the camera and culled), and of the quad ring that fonts and particles draw
// through. Runs on the headless device, so it measures the engine's side of the frame.
#include "Karst3DCamera.h"
#include "Karst3DFog.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DParticles.h"
#include "Karst3DRender.h"
#include "Karst3DTerrain.h"
#include "Karst3DTextures.h"
#include "Karst3DVertexDefs.h"
#include "VexelScreen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace
{
struct Scene
{
    Scene()
    {
        auto d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        D3DPRESENT_PARAMETERS params;
        params.EnableAutoDepthStencil = TRUE;
        d3d->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &params, Device.ReleaseAndGetAddressOf());
        Screen.Device = Device.Get();
        Textures.Initialize(&Screen, nullptr);
        Lights.SetScreen(&Screen);
        Render.Initialize({.Screen = &Screen,
                           .Textures = &Textures,
                           .Fog = &Fog,
                           .Terrain = &Terrain,
                           .Lights = &Lights,
                           .Particles = &Particles,
                           .Geometry = &Geometry});
    }
    ~Scene()
    {
        Geometry.Clear();
        Screen.Device = nullptr;
    }
    void AddInstances(int64_t count)
    {
        auto mesh = std::make_unique<TKarst3D_Mesh>(1);
        for (float distance : {0.0f, 2000.0f}) {
            TKarst3D_MeshLOD& lod = mesh->LODs[size_t(mesh->AddLOD(distance))];
            lod.Radius = 20;
            lod.Object->TriangleCount = 2;
            Device->CreateVertexBuffer(6 * sizeof(TKarst3D_LitVertex), D3DUSAGE_WRITEONLY, kFVFLitVertex,
                                       D3DPOOL_MANAGED, lod.Object->VertexBuffer.ReleaseAndGetAddressOf(), nullptr);
            lod.Object->Built = true;
        }
        auto& list = *Geometry.GetMeshList();
        list.Meshes.push_back(std::move(mesh));
        for (int64_t i = 0; i < count; ++i) {
            auto instance = std::make_unique<TKarst3D_MeshInfo>("i", int32_t(i));
            instance->MeshIndex = 0;
            instance->MeshList = &list;
            instance->Ready = true;
            instance->TextureIndex = 0;
            float z = i % 4 == 0 ? -500.0f : 100.0f + float(i % 3000);
            instance->Pos = {float(i % 50) - 25, float(i % 7), z};
            list.Instances.push_back(std::move(instance));
        }
    }

    ComPtr<IDirect3DDevice9> Device;
    TVexelScreen Screen{nullptr};
    D3DCOLORVALUE Ambient{1, 1, 1, 1};
    TKarst3D_Fog Fog{&Screen, &Ambient};
    TKarst3D_Textures Textures{""};
    TKarst3D_Geometry Geometry{""};
    TKarst3D_Lights Lights;
    TKarst3D_TerrainEngine Terrain;
    TKarst3D_ParticleEngine Particles;
    TKarst3D_Render Render;
    TKarst3D_Camera Camera;
};

void BM_ScenePassMeshInstances(benchmark::State& state)
{
    Scene scene;
    scene.AddInstances(state.range(0));
    for (auto _ : state) {
        scene.Render.Render(&scene.Camera);
        benchmark::DoNotOptimize(scene.Render.GetPolyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScenePassMeshInstances)->RangeMultiplier(10)->Range(100, 10000);

void BM_QuadRing(benchmark::State& state)
{
    Scene scene;
    TKarst3D_UVQuad quad{{{1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {0, -1, 0}}, {1, 1, 0, 0}, {0, 1, 0, 1}};
    for (auto _ : state)
        scene.Render.DrawQuadUV(quad, {0, 0, 10}, {0, 0, 0}, {8, 8, 1});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuadRing);
}

int main(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0); // the headless device needs no display
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
