// Frame cost of the scene pass as the number of mesh instances grows (a quarter of them
// behind the camera and culled), and of the quad ring that fonts and particles draw
// through. Runs on the headless device, so it measures the engine's side of the frame.
#include "BenchMain.h"
#include "Karst3DMeshList.h"
#include "Karst3DVertexDefs.h"
#include "RenderRig.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// The render rig on the headless device, with a white ambient.
struct Scene
{
    Scene()
    {
        Device.OpenHeadless({.Depth = true});
        Rig.Wire(Device.Dev.Get());
        Rig.Ambient = {1, 1, 1, 1};
    }
    void AddInstances(int64_t count)
    {
        auto mesh = std::make_unique<TKarst3D_Mesh>(1);
        for (float distance : {0.0f, 2000.0f}) {
            TKarst3D_MeshLOD& lod = mesh->LODs[size_t(mesh->AddLOD(distance))];
            lod.Radius = 20;
            lod.Object->TriangleCount = 2;
            Device.Dev->CreateVertexBuffer(6 * sizeof(TKarst3D_LitVertex), D3DUSAGE_WRITEONLY, kFVFLitVertex,
                                           D3DPOOL_MANAGED, lod.Object->VertexBuffer.ReleaseAndGetAddressOf(), nullptr);
            lod.Object->Built = true;
        }
        auto& list = *Rig.Geometry.GetMeshList();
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

    RigDevice Device;
    RenderRig Rig; // goes before the device
};

void BM_ScenePassMeshInstances(benchmark::State& state)
{
    Scene scene;
    scene.AddInstances(state.range(0));
    for (auto _ : state) {
        scene.Rig.Render.Render(&scene.Rig.Camera);
        benchmark::DoNotOptimize(scene.Rig.Render.GetPolyCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScenePassMeshInstances)->RangeMultiplier(10)->Range(100, 10000);

void BM_QuadRing(benchmark::State& state)
{
    Scene scene;
    TKarst3D_UVQuad quad{{{1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {0, -1, 0}}, {1, 1, 0, 0}, {0, 1, 0, 1}};
    for (auto _ : state)
        scene.Rig.Render.DrawQuadUV(quad, {0, 0, 10}, {0, 0, 0}, {8, 8, 1});
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_QuadRing);
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
