// The lightmap bake of the proving-ground map (its ruin of six stone blocks, 72 faces, under
// three shadow-casting lights) on one thread and on every core; the ratio of the two is the
// bake's speed-up. The map is read once by the engine on the headless device.
// BM_ParallelCapacity runs a fixed piece of arithmetic once per thread on as many threads:
// the ratio of its one-thread time to its time per piece is the speed-up the machine allows
// at that moment (on a shared machine, far below the core count).
#include "BenchMain.h"
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLightmapper.h"
#include "Karst3DLog.h"

#include <benchmark/benchmark.h>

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

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
