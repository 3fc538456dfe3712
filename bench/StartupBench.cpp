// Start-up of the game as a player meets it: from exec of the game's executable to its first
// presented frame (the main menu), against a bare SDL + GL program's first swap, the two run in
// turns in the same go. A probe preloaded into each ends it right after its first swap; the
// time is the child's whole life. Offscreen by default (SDL's offscreen driver); in an X11
// window with bench/x11.sh build/release/bench/StartupBench. Goal: at most 2 x the bare program.
// MORVALE_BASELINE_GAME names another build of the game (say, of the main branch) to run in the
// same turns: its times and the game's ratio to it are reported as well. The *_main_cpu_ms
// figures are the CPU time of each game's main thread up to its first swap.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace
{
// This environment with the probe preloaded; offscreen and without sound unless asked for.
std::vector<std::string> ChildEnvironment()
{
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable = *v;
        if (variable.rfind("LD_PRELOAD=", 0) != 0)
            variables.push_back(variable);
    }
    variables.push_back(std::string("LD_PRELOAD=") + MORVALE_FIRST_FRAME_PROBE);
    const char* video = std::getenv("SDL_VIDEODRIVER");
    if (video == nullptr)
        variables.push_back("SDL_VIDEODRIVER=offscreen");
    variables.push_back("SDL_AUDIODRIVER=dummy");
    return variables;
}

// Where the probe writes the main thread's CPU time.
std::string CpuFile()
{
    static const std::string path = "/tmp/morvale-startup-cpu." + std::to_string(getpid());
    return path;
}

// The main thread's CPU time in milliseconds that the last run wrote; 0 when none.
double ReadCpu()
{
    double value = 0;
    if (std::FILE* file = std::fopen(CpuFile().c_str(), "r")) {
        if (std::fscanf(file, "%lf", &value) != 1)
            value = 0;
        std::fclose(file);
    }
    std::remove(CpuFile().c_str());
    return value;
}

// Seconds from spawn to the end of the program; negative when it did not reach its first swap.
double Run(const char* program)
{
    static std::vector<std::string> variables = ChildEnvironment();
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    static std::string cpuVariable = "MORVALE_PROBE_CPU_FILE=" + CpuFile();
    environment.push_back(cpuVariable.data());
    environment.push_back(nullptr);
    std::string path = program;
    char* arguments[] = {path.data(), nullptr};
    const auto begin = std::chrono::steady_clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, arguments, environment.data()) != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_StartToFirstMenuFrame(benchmark::State& state)
{
    const char* baseline = std::getenv("MORVALE_BASELINE_GAME");
    std::vector<double> game, bare, ratio, other, toOther, gameCpu, otherCpu;
    for (auto _ : state) {
        const double b = Run(MORVALE_BARE);
        ReadCpu();
        const double g = Run(MORVALE_GAME);
        gameCpu.push_back(ReadCpu());
        const double o = baseline != nullptr ? Run(baseline) : 1;
        otherCpu.push_back(ReadCpu());
        if (b <= 0 || g <= 0 || o <= 0) {
            state.SkipWithError("a program did not reach its first frame");
            return;
        }
        game.push_back(g);
        bare.push_back(b);
        ratio.push_back(g / b);
        other.push_back(o);
        toOther.push_back(g / o);
    }
    auto report = [&state](std::vector<double>& values, const std::string& name, double scale) {
        std::sort(values.begin(), values.end());
        state.counters[name + "_min"] = values.front() * scale;
        state.counters[name + "_median"] = values[values.size() / 2] * scale;
        state.counters[name + "_max"] = values.back() * scale;
    };
    report(game, "game_ms", 1e3);
    report(bare, "bare_ms", 1e3);
    report(ratio, "ratio", 1);
    report(gameCpu, "game_main_cpu_ms", 1);
    if (baseline != nullptr) {
        report(other, "baseline_ms", 1e3);
        report(toOther, "to_baseline", 1);
        report(otherCpu, "baseline_main_cpu_ms", 1);
    }
}
BENCHMARK(BM_StartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);
}

BENCHMARK_MAIN();
