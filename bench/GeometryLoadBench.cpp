// Load and per-frame costs of the geometry modules as content grows: reading and building
// a large "{?OBJECT" block, a "{?MESHLIST" section of many item lines of one mesh, a
// "{?LIGHTS" section, and choosing the lights near one instance.
#include "BenchMain.h"
#include "BenchMaps.h"
#include "D3D9.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DMeshList.h"
#include "Karst3DUtils.h"
#include "RigDevice.h"
#include "VexelScreen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
// A headless device behind a screen, made once for the whole run.
class BenchScreen
{
public:
    BenchScreen()
    {
        Device.OpenHeadless({});
        Screen.Device = Device.Dev.Get();
    }
    // Screen holds a borrowed pointer to the device that Device owns. Members are destroyed in
    // reverse order, Screen first, so clearing the pointer here means its destructor finds no
    // device to act on.
    ~BenchScreen() { Screen.Device = nullptr; }

    RigDevice Device;
    TVexelScreen Screen{nullptr};
};

BenchScreen& SharedScreen()
{
    // Built on the first call and kept until the program exits, so every benchmark that asks for a
    // screen shares one device and its state.
    static BenchScreen screen;
    return screen;
}

std::string BenchFolder()
{
    // The lambda runs on the first call only; later calls return the same path without touching
    // the disk. The process id in the name keeps two runs at once out of each other's folder.
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / ("morvale-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the path is handed out.
        std::ofstream(path / "Crate.mesh") << "distance=0\n{?MESH\n"
                                           << "vector=(0,0,0);(100000,0,0);(0,100000,0);(0,0,100000);\n"
                                           << "vertex=V0(0,0);V1(0,0);V2(0,0);\nvertex=V0(0,0);V2(0,0);V3(0,0);\n"
                                           << "END}\n";
        return path.string() + "/";
    }();
    return folder;
}

void BM_ObjectBlockReadAndBuild(benchmark::State& state)
{
    const std::string text =
        GridBlock("{?OBJECT\nobject=Grid\ntexture=Data\\Textures\\Floor.jpg", int(state.range(0)), 16);
    for (auto _ : state) {
        // A new geometry per iteration starts with no objects, so back() below is the object just
        // read. Its construction and destruction are timed too.
        TKarst3D_Geometry geometry("");
        geometry.Initialize(&SharedScreen().Screen, nullptr, nullptr);
        geometry.LoadFromText(text);
        benchmark::DoNotOptimize(geometry.Objects.back()->Built);
    }
    // Items are faces: a grid of n x n cells has two per cell, so Arg(256) counts 256 * 256 * 2 =
    // 131072 per iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0) * 2);
}
BENCHMARK(BM_ObjectBlockReadAndBuild)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_MeshListSection(benchmark::State& state)
{
    std::string text = "{?MESHLIST\n";
    // Mesh names differ from line to line but the mesh file is the same, so what grows is the item
    // lines, not the mesh data.
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "Mesh=Crate" + std::to_string(i) + ";MeshFile=Crate.mesh;Texture=;Pos=" + Vec3ToStr(float(i), 0, 0) +
                ";Rot=(0,0,0);Scale=(100000,100000,100000);Mass=0;HasCol=False;\n";
    text += "END}\n";
    for (auto _ : state) {
        TKarst3D_MeshList list(BenchFolder());
        list.Initialize(&SharedScreen().Screen, nullptr, nullptr);
        list.LoadFromText(text);
        benchmark::DoNotOptimize(list.MeshInfoCount());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MeshListSection)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_LightsSection(benchmark::State& state)
{
    std::string text = "{?LIGHTS\n";
    for (int64_t i = 0; i < state.range(0); ++i)
        text += "Light=L" + std::to_string(i) + ";Pos=" + Vec3ToStr(float(i), 0, 0) +
                ";Radius=25600000;r=255;g=200;b=100;lt=0;\n";
    text += "END}\n";
    for (auto _ : state) {
        // No screen is set, unlike in BM_EnableLightsNear: the section is read without a device.
        TKarst3D_Lights lights;
        lights.LoadFromText(text);
        benchmark::DoNotOptimize(lights.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LightsSection)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The scene pass does this once per drawn mesh instance.
void BM_EnableLightsNear(benchmark::State& state)
{
    TKarst3D_Lights lights;
    lights.SetScreen(&SharedScreen().Screen);
    for (int64_t i = 0; i < state.range(0); ++i) {
        TKarst3D_Light& light = *lights.GetLight(lights.Add("L", false));
        light.Pos = Vec3(float(i * 100), 0, 0);
    }
    float x = 0;
    for (auto _ : state) {
        lights.EnableLightsNear(true, Vec3(x, 0, 0), 50);
        // Steps of 37 against lights 100 apart keep changing the distance to the nearest light.
        // With 8 lights x runs 0, 37, ... 777, 814; 814 is past 800, so the next call starts again
        // at 0.
        x = x > float(state.range(0) * 100) ? 0 : x + 37;
    }
    // The device outlives these lights, so none is left switched on for a later benchmark.
    lights.DisableAll();
}
BENCHMARK(BM_EnableLightsNear)->Arg(8)->Arg(64)->Arg(512);
}

int main(int argc, char** argv)
{
    const int result = RunBenchmarks(argc, argv);
    // Runs after the last benchmark has read the mesh file. If none asked for the folder, this
    // call makes it and removes it at once.
    std::filesystem::remove_all(BenchFolder());
    return result;
}
