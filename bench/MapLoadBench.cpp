// Whole-map load through the engine's map reader as content grows: a generated map of one
// large level geometry block, many thousand mesh-list item lines placing a large mesh file,
// and a light section, read by LoadMapFromText and emptied again by ClearMap. A separate
// case reads and builds the large mesh file alone (the first placement of a mesh).
#include "BenchMain.h"
#include "BenchMaps.h"
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DUtils.h"
#include "VexelScreen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace
{
constexpr int kMeshCells = 96; // the mesh file: 96 x 96 quads, 18432 faces

// A data folder holding "Big.mesh": two levels of detail, the near one the large grid.
const std::string& DataFolder()
{
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("morvale-mapbench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        std::ofstream(path / "Big.mesh") << "distance=0\n"
                                         << GridBlock("{?MESH", kMeshCells, 1) << "distance=500000\n"
                                         << GridBlock("{?MESH", 4, 24) << "{?MESH_INFO\ncollisiontype=Box\nEND_INFO}\n";
        return path.string() + "/";
    }();
    return folder;
}

std::string GeneratedMap(int64_t instances)
{
    std::string map = kMapVersionLine;
    map += GridBlock("{?OBJECT\nobject=Floor", 64, 16);
    map += "{?MESHLIST\n";
    for (int64_t i = 0; i < instances; ++i)
        map += "Mesh=Crate" + std::to_string(i) +
               ";MeshFile=Big.mesh;Texture=;Pos=" + Vec3ToStr(float(i % 100) * 32, 0, float(i / 100) * 32) +
               ";Rot=(0,0,0);Scale=(100000,100000,100000);Mass=0;HasCol=False;\n";
    map += "END}\n{?LIGHTS\n";
    for (int64_t i = 0; i < instances / 10; ++i)
        map += "Light=L" + std::to_string(i) + ";Pos=" + Vec3ToStr(float(i) * 64, 50, 0) +
               ";Radius=25600000;r=255;g=200;b=150;lt=0;\n";
    return map + "END}\n";
}

// One engine on the headless device for the whole run.
TKarst3D_Engine& SharedEngine()
{
    static EngineScope engine(DataFolder());
    [[maybe_unused]] static const bool initialized = (engine->Initialize(nullptr, 128, 128, 32), true);
    return *engine;
}

void BM_MapLoad(benchmark::State& state)
{
    TKarst3D_Engine& engine = SharedEngine();
    const std::string map = GeneratedMap(state.range(0));
    for (auto _ : state) {
        const bool loaded = engine.LoadMapFromText(map, "bench.map");
        state.PauseTiming();
        if (!loaded || engine.Geometry->GetMeshList()->MeshInfoCount() != state.range(0)) {
            state.SkipWithError("the generated map did not load");
            break;
        }
        engine.ClearMap();
        Karst3DLogForm().Clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MapLoad)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LargeMeshFile(benchmark::State& state)
{
    TKarst3D_Engine& engine = SharedEngine();
    for (auto _ : state) {
        TKarst3D_MeshList list(DataFolder());
        list.Initialize(engine.Screen, nullptr, nullptr);
        benchmark::DoNotOptimize(list.Load("Big.mesh"));
    }
    state.SetItemsProcessed(state.iterations() * kMeshCells * kMeshCells * 2);
}
BENCHMARK(BM_LargeMeshFile)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv)
{
    const int result = RunBenchmarks(argc, argv);
    std::filesystem::remove_all(DataFolder());
    return result;
}
