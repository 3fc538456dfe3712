// The lightmap bake of the proving-ground map (its ruin of six stone blocks, 72 faces, under
// three shadow-casting lights) on one thread and on every core; the ratio of the two is the
// bake's speed-up. The map is read once by the engine on the headless device.
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLightmapper.h"
#include "Karst3DLog.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

namespace
{
TKarst3D_Engine& ProvingGround()
{
    static const std::unique_ptr<TKarst3D_Engine> engine = [] {
        auto e = std::make_unique<TKarst3D_Engine>(nullptr, std::string(MORVALE_SOURCE_DIR) + "/");
        EngineInstance = e.get();
        e->Initialize(nullptr, 800, 600, 32);
        e->LoadMap("Data\\Maps\\Proving.map");
        Karst3DLogForm().Clear();
        return e;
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
    state.counters["threads"] = state.range(0) != 0 ? double(state.range(0)) : double(std::thread::hardware_concurrency());
    state.counters["faces"] = double(lightmapper.FaceRecords.size());
}
}

// Argument: threads (0: every core); 4 and 8 show how the speed-up grows.
BENCHMARK(BM_LightmapBake)->Arg(1)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
