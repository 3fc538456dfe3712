// Whole maps of 100,000 item lines read by the engine's map reader and emptied again: a mesh
// list (one sprite mesh and texture), lights, a mix of mesh list, lights and emitters, and
// one level geometry object; on the headless device and on a real one with a window. The
// goals: every load under 0.5 s, the geometry with a window under 0.3 s.
#include "BenchMain.h"
#include "BenchMaps.h"
#include "EngineScope.h"
#include "Karst3DLog.h"
#include "Karst3DUtils.h"
#include "RenderRig.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr int kLines = 100000;

std::string Vector(int i) { return Vec3ToStr(float(i % 317) * 16, float(i % 89) * 8, float(i / 317) * 16); }

std::string MeshLine(int i)
{
    return "Mesh=Crate" + std::to_string(i) +
           ";MeshFile=Data\\Meshes\\Sprite.mesh;Texture=Data\\WhiteGray.jpg;Pos=" + Vector(i) +
           ";Rot=(0,0,0);Scale=(12800000,12800000,12800000);Mass=0;HasCol=False;\n";
}

std::string LightLine(int i)
{
    return "Light=L" + std::to_string(i) + ";Pos=" + Vector(i) + ";Radius=25600000;r=255;g=200;b=150;lt=0;\n";
}

std::string EmitterLine(int i)
{
    return "Emitter=E" + std::to_string(i) + ";Pos=" + Vector(i) +
           ";maxparticles=4;maxlifetime=100000;minlifetime=50000;spawninterval=10000;br=255;bg=128;bb=64;pt=0;\n";
}

std::string Section(const char* header, int count, std::string (*line)(int), int first = 0)
{
    std::string text = std::string(header) + "\n";
    for (int i = first; i < first + count; ++i)
        text += line(i);
    return text + "END}\n";
}

// One object: a grid of 182 x 182 corners, one "vector" line each, and two faces per cell
// (2 x 181 x 181): 98,646 lines.
std::string GeometryMap()
{
    return kMapVersionLine + GridBlock("{?OBJECT\nobject=Floor\ntexture=Data\\WhiteGray.jpg", 181, 16, true);
}

std::string Map(int kind)
{
    switch (kind) {
    case 0: return kMapVersionLine + Section("{?MESHLIST", kLines, MeshLine);
    case 1: return kMapVersionLine + Section("{?LIGHTS", kLines, LightLine);
    case 2:
        return kMapVersionLine + Section("{?MESHLIST", kLines / 2, MeshLine) +
               Section("{?LIGHTS", kLines / 4, LightLine) + Section("{?EMITTERS", kLines / 4, EmitterLine);
    default: return GeometryMap();
    }
}

const char* const kKinds[] = {"mesh list", "lights", "mixed", "geometry"};

void BM_BigMap(benchmark::State& state)
{
    const int kind = static_cast<int>(state.range(0));
    const bool windowed = state.range(1) != 0;
    EngineRig engine(MORVALE_SOURCE_DIR);
    EngineScope global(*engine);
    if (!(windowed ? engine.Open(800, 600) : engine.OpenHeadless(800, 600))) {
        state.SkipWithError(windowed ? "no window or device" : "no headless device");
        return;
    }
    const std::string map = Map(kind);
    for (auto _ : state) {
        const bool loaded = engine->LoadMapFromText(map, "big.map");
        state.PauseTiming();
        if (!loaded) {
            state.SkipWithError("the map did not load");
            break;
        }
        engine->ClearMap();
        Karst3DLogForm().Clear();
        state.ResumeTiming();
    }
    state.SetLabel(std::string(kKinds[kind]) + (windowed ? ", window" : ", headless"));
}
BENCHMARK(BM_BigMap)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond)->Iterations(3);
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, {.SDL = SDL_INIT_VIDEO}); }
