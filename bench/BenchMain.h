// The main every benchmark program shares: SDL's offscreen video driver and OpenAL Soft's null
// back end where the environment chose none, SDL started around the run when the program asks
// for it, then the benchmarks the command line names.
#pragma once

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

// What a benchmark program asks for besides the headless drivers.
struct BenchSetup
{
    bool SoftwareGL = false; // Mesa's software rasteriser
    uint32_t SDL = 0;        // SDL subsystems started before the run and quit after it (0: none)
};

// 1 when SDL cannot start, else 0.
inline int RunBenchmarks(int argc, char** argv, const BenchSetup& setup = {})
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (setup.SoftwareGL)
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    if (setup.SDL != 0 && SDL_Init(setup.SDL) != 0)
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (setup.SDL != 0)
        SDL_Quit();
    return 0;
}
