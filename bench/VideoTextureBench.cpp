// The engine's whole frame at 800 x 600 on Mesa's software rasteriser with a wall that shows
// the 640 x 360 broadcast clip (bound every frame, the clock moving 1/60 s a frame, so the
// clip's 25 frames a second arrive as they would at 60 frames a second), beside the same
// frame with the wall showing a still image, once plain and once with the glow post effect
// the game turns on. Goal: the video costs at most 10 % of the frame rate.
#include "BenchMain.h"
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "PlatformFiles.h"
#include "RenderRig.h"
#include "VexelVideo.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
constexpr int kWidth = 800, kHeight = 600;
constexpr double kFrameTime = 1.0 / 60;

std::string WallMap(const std::string& texture)
{
    return "Karst3D v0.9 (DX9.2006)\n"
           "{?OBJECT\nobject=Screen\ncull=1\ntexture=" +
           texture +
           "\n"
           "vector=(-1000000,1000000,10000000);(1000000,1000000,10000000);"
           "(-1000000,-1000000,10000000);(1000000,-1000000,10000000);\n"
           "vertex=V0(0,0);V1(100000,0);V2(0,100000);\n"
           "vertex=V1(100000,0);V3(100000,100000);V2(0,100000);\nEND}\n";
}

double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class WallFrame
{
public:
    WallFrame(const std::string& texture, bool glow) : Engine(MORVALE_SOURCE_DIR), Global(*Engine)
    {
        Ready = Engine.Open(kWidth, kHeight, false);
        if (!Ready)
            return;
        Engine->SetOption(eoGlow, glow ? 1 : 0);
        Engine->LoadMapFromText(WallMap(texture), "wall.map");
        auto* video =
            dynamic_cast<TKarst3D_VideoTexture*>(Engine->Textures->Get(Engine->Textures->IndexOfName(texture)));
        if (video != nullptr && video->Video != nullptr) {
            Video = video->Video;
            Video->Clock = [this] { return Now; };
            Video->Open(std::string(MORVALE_SOURCE_DIR) + "/" + texture);
            Video->Looped = true;
            Video->Play();
        }
    }
    // The engine (and the clip that reads Now) goes first.
    ~WallFrame()
    {
        Global.Free();
        Engine.Free();
    }
    void Run()
    {
        Now += kFrameTime;
        Engine->BeginFrame();
        Engine->Frame(float(kFrameTime));
        Engine->EndFrame();
    }

    EngineRig Engine;
    EngineScope Global; // holds the engine in EngineInstance
    bool Ready = false;
    TVexelVideo* Video = nullptr;
    double Now = 0;
};

void Frame(benchmark::State& state, const char* texture, bool stopped, bool glow)
{
    WallFrame wall(texture, glow);
    if (!wall.Ready) {
        state.SkipWithError("no window or device");
        return;
    }
    for (int i = 0; i < 30; ++i)
        wall.Run();
    if (stopped && wall.Video != nullptr)
        wall.Video->Stop();
    const double cpuBefore = ProcessSeconds();
    for (auto _ : state)
        wall.Run();
    // Every thread's work (the rasteriser's too), which a busy machine disturbs less than the clock.
    state.counters["process_cpu_ms_per_frame"] = (ProcessSeconds() - cpuBefore) * 1000 / double(state.iterations());
    if (wall.Video != nullptr)
        state.counters["video_playing"] = wall.Video->Playing ? 1 : 0;
}
BENCHMARK_CAPTURE(Frame, StillImage, "Data\\WhiteGray.jpg", false, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
// The clip's texture (1024 x 512) standing still: what drawing the larger texture costs.
BENCHMARK_CAPTURE(Frame, StillVideoTexture, "Data\\Video\\Broadcast.mpg", true, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(Frame, Video640x360, "Data\\Video\\Broadcast.mpg", false, false)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
// The same two with the glow post effect on, as the game draws every frame.
BENCHMARK_CAPTURE(Frame, GlowStillImage, "Data\\WhiteGray.jpg", false, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
BENCHMARK_CAPTURE(Frame, GlowVideo640x360, "Data\\Video\\Broadcast.mpg", false, true)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2)
    ->UseRealTime();
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, {.SoftwareGL = true}); }
