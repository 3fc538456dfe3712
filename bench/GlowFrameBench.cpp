// The game's own frame on the menu, as the player first sees it: the main window, the
// engine it makes and the menu level, one tick per frame (game steps, engine frame,
// present) and glFinish, with the glow the game switches on at start-up (passes 2 and 8)
// and with the glow off. The goal is the glow frame at half the speed of the plain one or
// better; both run in the same process, one after the other.
#include "BenchMain.h"
#include "Karst3DEngine.h"
#include "Karst3DPostEffects.h"
#include "Main.h"
#include "PlatformApplication.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>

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

void BM_MenuFrame(benchmark::State& state)
{
    std::unique_ptr<TMainForm> form = StartGame();
    if (!form || !form->Engine) {
        state.SkipWithError("the game did not start");
        return;
    }
    const bool glow = state.range(0) != 0;
    form->Engine->PostEffects->SetGlow(glow, 2, 8);
    for (int i = 0; i < 5; ++i) // programs and targets made outside the timing
        form->Tick(kFrame);
    timespec begin{}, end{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &begin);
    for (auto _ : state) {
        form->Tick(kFrame);
        glFinish();
        Platform::Application::Instance().ProcessMessages();
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    // CPU time of every thread (the rasteriser's too) per frame: the work, whatever the load.
    state.counters["work_ms"] =
        ((end.tv_sec - begin.tv_sec) * 1e3 + (end.tv_nsec - begin.tv_nsec) / 1e6) / double(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuFrame)->ArgName("glow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}

int main(int argc, char** argv)
{
    return RunBenchmarks(argc, argv, {.SDL = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER});
}
