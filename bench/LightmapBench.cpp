// The lightmap bake of the proving-ground map (its ruin of six stone blocks, 72 faces, under
// three shadow-casting lights) on one thread and on every core; the ratio of the two is the
// bake's speed-up. The map is read once by the engine on the headless device.
// BM_BakeBoxes bakes fields of boxes of twelve faces each, every box its own object, under
// a light for every block of sixteen boxes, on every core: 84 and 834 boxes (1,008 and 10,008 faces),
// so the ratio of the two times is what ten times the faces cost. BM_BakeTerrainObject bakes
// one object of 4,096 faces, a bumpy field that shadows itself, on every core. Both with
// shadows through the bake's tree, and face by face for comparison.
// BM_ParallelCapacity runs a fixed piece of arithmetic once per thread on as many threads:
// the ratio of its one-thread time to its time per piece is the speed-up the machine allows
// at that moment (on a shared machine, far below the core count).
#include "BenchMain.h"
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLightmapper.h"
#include "Karst3DLog.h"
#include "Karst3DObject.h"
#include "RenderRig.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
TKarst3D_Engine& ProvingGround()
{
    static EngineScope engine(std::string(MORVALE_SOURCE_DIR) + "/");
    [[maybe_unused]] static const bool loaded = [] {
        engine->Initialize(nullptr, 800, 600, 32);
        engine->LoadMap("Data\\Maps\\Proving.map");
        Karst3DLogForm().Clear();
        return true;
    }();
    return *engine;
}

void BM_LightmapBake(benchmark::State& state)
{
    TKarst3D_Engine& engine = ProvingGround();
    if (engine.Geometry->Count() == 0) {
        state.SkipWithError("the proving-ground map did not load");
        return;
    }
    TKarst3D_Lightmapper& lightmapper = *engine.Lightmapper;
    lightmapper.ThreadCount = static_cast<uint32_t>(state.range(0));
    for (auto _ : state)
        lightmapper.Compute();
    lightmapper.ThreadCount = 0;
    state.counters["threads"] =
        state.range(0) != 0 ? double(state.range(0)) : double(std::thread::hardware_concurrency());
    state.counters["faces"] = double(lightmapper.FaceRecords.size());
}

// A rig on the headless device whose geometry and lights a bake scene fills.
class BakeScene
{
public:
    BakeScene()
    {
        if (!Device.OpenHeadless({}))
            return;
        Rig.Wire(Device.Dev.Get());
        Rig.Geometry.Initialize(&Rig.Screen, &Rig.Textures, nullptr);
        Lightmapper.Initialize(&Rig.Lights, &Rig.Geometry, &Rig.Screen, &Rig.Textures);
    }
    bool Ready() const { return static_cast<bool>(Device.Dev); }
    void AddObject(const std::vector<std::array<D3DXVECTOR3, 3>>& triangles)
    {
        auto object = std::make_unique<TKarst3D_Object>(Rig.Geometry.Count(), true);
        for (const auto& triangle : triangles) {
            const int32_t first = static_cast<int32_t>(object->Vertices.size());
            for (const D3DXVECTOR3& corner : triangle)
                object->AddVertex(corner.x, corner.y, corner.z);
            object->AddFace({first, 0, 0, 0, 0}, {first + 1, 1, 0, 0, 0}, {first + 2, 0, 1, 0, 0});
        }
        object->BuildVertexBuffer(&Rig.Screen);
        Rig.Geometry.Objects.push_back(std::move(object));
    }
    void AddLight(const D3DXVECTOR3& pos, float radius)
    {
        TKarst3D_Light& light = *Rig.Lights.GetLight(Rig.Lights.Add("l", false));
        light.Pos = pos;
        light.Radius = radius;
        light.Red = 255, light.Green = 220, light.Blue = 180;
    }
    size_t Faces() const
    {
        size_t faces = 0;
        for (const auto& object : Rig.Geometry.Objects)
            faces += object->Faces.size();
        return faces;
    }

    RigDevice Device;
    RenderRig Rig; // goes before the device
    TKarst3D_Lightmapper Lightmapper{nullptr};
};

// Boxes on a grid 40 apart, of sizes and heights that vary from box to box.
void FillBoxes(BakeScene& scene, int boxes)
{
    const int side = static_cast<int>(std::ceil(std::sqrt(double(boxes))));
    for (int k = 0; k < boxes; ++k) {
        const float x = float(k % side) * 40, z = float(k / side) * 40;
        const float w = 10 + float(k % 7) * 2, h = 8 + float(k % 11) * 3, y = k % 5 == 4 ? 12.0f : 0.0f;
        auto at = [&](int i) { return D3DXVECTOR3{i & 1 ? x + w : x, i & 2 ? y + h : y, i & 4 ? z + w : z}; };
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        std::vector<std::array<D3DXVECTOR3, 3>> faces;
        for (const auto& q : quads) {
            faces.push_back({at(q[0]), at(q[1]), at(q[2])});
            faces.push_back({at(q[0]), at(q[2]), at(q[3])});
        }
        scene.AddObject(faces);
    }
    // A light over each block of four by four boxes that reaches no box of another block, so
    // that every box gets as many shadow rays wherever it stands.
    for (int gz = 0; gz < side; gz += 4)
        for (int gx = 0; gx < side; gx += 4)
            scene.AddLight({float(gx) * 40 + 70, 50, float(gz) * 40 + 70}, 88);
}

void RunBake(benchmark::State& state, BakeScene& scene)
{
    scene.Lightmapper.UseShadowTree = state.range(1) == 0;
    scene.Lightmapper.ThreadCount = static_cast<uint32_t>(state.range(2));
    for (auto _ : state)
        scene.Lightmapper.Compute();
    state.counters["faces"] = double(scene.Faces());
    state.counters["lights"] = double(scene.Rig.Lights.Lights.size());
}

void BM_BakeBoxes(benchmark::State& state)
{
    BakeScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device");
        return;
    }
    FillBoxes(scene, static_cast<int>(state.range(0)));
    RunBake(state, scene);
}

// A 32 x 64 field of quads, two faces each, with bumps that shadow the ground behind them.
void BM_BakeTerrainObject(benchmark::State& state)
{
    BakeScene scene;
    if (!scene.Ready()) {
        state.SkipWithError("no headless device");
        return;
    }
    auto height = [](int i, int j) { return 12 * std::sin(float(i) * 0.7f) * std::cos(float(j) * 0.45f); };
    auto at = [&](int i, int j) { return D3DXVECTOR3{float(i) * 10, height(i, j), float(j) * 10}; };
    std::vector<std::array<D3DXVECTOR3, 3>> faces;
    for (int j = 0; j < 64; ++j)
        for (int i = 0; i < 32; ++i) {
            faces.push_back({at(i, j), at(i, j + 1), at(i + 1, j + 1)});
            faces.push_back({at(i, j), at(i + 1, j + 1), at(i + 1, j)});
        }
    scene.AddObject(faces);
    scene.AddLight({-40, 45, 300}, 900);
    RunBake(state, scene);
}

double Arithmetic()
{
    double sum = 0;
    for (int i = 0; i < 2000000; ++i)
        sum += std::sqrt(double(i) + sum * 1e-9);
    return sum;
}

// One piece on each of the threads; its time over the threads is the time per piece.
void BM_ParallelCapacity(benchmark::State& state)
{
    const unsigned threads = state.range(0) != 0 ? unsigned(state.range(0)) : std::thread::hardware_concurrency();
    std::vector<double> results(threads);
    for (auto _ : state) {
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads; ++i)
            workers.emplace_back([&results, i] { results[i] = Arithmetic(); });
        results[0] = Arithmetic();
        for (std::thread& worker : workers)
            worker.join();
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["threads"] = double(threads);
}
}

BENCHMARK(BM_ParallelCapacity)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Argument: threads (0: every core); 4 and 8 show how the speed-up grows.
BENCHMARK(BM_LightmapBake)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Arguments: boxes, 1 for the search face by face, threads (0: every core; one thread shows
// the scaling without the other programs' share of the cores).
BENCHMARK(BM_BakeBoxes)
    ->Args({84, 0, 0})
    ->Args({834, 0, 0})
    ->Args({84, 0, 1})
    ->Args({834, 0, 1})
    ->Args({84, 1, 0})
    ->Args({834, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BakeTerrainObject)->Args({0, 0, 0})->Args({0, 1, 0})->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
