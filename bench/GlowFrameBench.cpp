// The game's own frame on the menu, as the player first sees it: the main window, the
// engine it makes and the menu level, one tick per frame (game steps, engine frame,
// present) and glFinish, with the glow the game switches on at start-up (passes 2 and 8)
// and without it. BM_GlowRatio runs both in turns in one process and reports the glow
// frame's rate over the plain one's (goal: 0.4 or more), the plain frame's CPU time of all
// threads (the rasteriser's too) over the glow frame's, and the rate ratio of the glow's
// steps as written; level 1 does the same in the first level, one player in. BM_MenuFrame
// times each alone, with the glow's steps folded (glow 1) or drawn as written (glow 2).
// Offscreen by default; in an X11 window: bench/x11.sh build/release/bench/GlowFrameBench.
#include "BenchMain.h"
#include "Karst3DEngine.h"
#include "Karst3DPostEffects.h"
#include "Main.h"
#include "PlatformApplication.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace
{
constexpr float kFrame = 1.0f / 60.0f;

std::unique_ptr<TMainForm> StartGame()
{
    auto form = std::make_unique<TMainForm>();
    form->BaseFolder = MORVALE_SOURCE_DIR;
    if (!form->CreateWindow())
        return nullptr;
    form->FormShow();
    return form;
}

double CpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void Frame(TMainForm& form)
{
    form.Tick(kFrame);
    glFinish();
    Platform::Application::Instance().ProcessMessages();
}

// Glow off, on with its steps folded, or on with its steps as written.
void SetGlow(TMainForm& form, int mode)
{
    form.Engine->PostEffects->SetGlow(mode != 0, 2, 8);
    form.Engine->PostEffects->Glow->Folded = mode != 2;
}

void BM_MenuFrame(benchmark::State& state)
{
    std::unique_ptr<TMainForm> form = StartGame();
    if (!form || !form->Engine) {
        state.SkipWithError("the game did not start");
        return;
    }
    SetGlow(*form, int(state.range(0)));
    for (int i = 0; i < 5; ++i) // programs and targets made outside the timing
        Frame(*form);
    const double begin = CpuSeconds();
    for (auto _ : state)
        Frame(*form);
    state.counters["work_ms"] = (CpuSeconds() - begin) * 1e3 / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuFrame)->ArgName("glow")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rounds of 20 plain frames, 20 glow frames and 20 frames of the glow's steps as written, in
// turns; the ratios of each round's frames, whose median, least and greatest are reported.
void BM_GlowRatio(benchmark::State& state)
{
    std::unique_ptr<TMainForm> form = StartGame();
    if (!form || !form->Engine) {
        state.SkipWithError("the game did not start");
        return;
    }
    if (state.range(0) == 1)
        form->LoadLevel(kFirstLevel, true, 1);
    for (int mode : {1, 2, 0})
        for (int i = 0; i < 5; ++i) {
            SetGlow(*form, mode);
            Frame(*form);
        }
    constexpr int kRoundFrames = 20;
    std::vector<double> rate, work, steps;
    for (auto _ : state) {
        double wall[3] = {}, cpu[3] = {};
        for (int mode : {0, 1, 2}) {
            SetGlow(*form, mode);
            Frame(*form);
            const auto begin = std::chrono::steady_clock::now();
            const double cpuBegin = CpuSeconds();
            for (int i = 0; i < kRoundFrames; ++i)
                Frame(*form);
            cpu[mode] = CpuSeconds() - cpuBegin;
            wall[mode] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        }
        rate.push_back(wall[0] / wall[1]);
        work.push_back(cpu[0] / cpu[1]);
        steps.push_back(wall[0] / wall[2]);
    }
    auto report = [&state](std::vector<double>& values, const char* name) {
        std::sort(values.begin(), values.end());
        state.counters[std::string(name) + "_min"] = values.front();
        state.counters[std::string(name) + "_median"] = values[values.size() / 2];
        state.counters[std::string(name) + "_max"] = values.back();
    };
    report(rate, "fps_ratio");
    report(work, "cpu_ratio");
    report(steps, "steps_fps_ratio");
}
BENCHMARK(BM_GlowRatio)->ArgName("level")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
}

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, {.SDL = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER});
}
