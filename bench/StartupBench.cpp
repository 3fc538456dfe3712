// Start-up of the game as a player meets it: from exec of the game's executable to its first
// presented frame (the main menu), on the offscreen video driver. A probe preloaded into the
// game ends it right after that frame's swap; the time is the child's whole life. The goal:
// under 0.35 s.
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace
{
// The game's environment: this one, headless, with the probe preloaded.
std::vector<std::string> GameEnvironment()
{
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable = *v;
        if (variable.rfind("LD_PRELOAD=", 0) != 0 && variable.rfind("SDL_VIDEODRIVER=", 0) != 0)
            variables.push_back(variable);
    }
    variables.push_back(std::string("LD_PRELOAD=") + MORVALE_FIRST_FRAME_PROBE);
    variables.push_back("SDL_VIDEODRIVER=offscreen");
    variables.push_back("SDL_AUDIODRIVER=dummy");
    return variables;
}

void BM_StartToFirstMenuFrame(benchmark::State& state)
{
    std::vector<std::string> variables = GameEnvironment();
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);
    std::string game = MORVALE_GAME;
    char* arguments[] = {game.data(), nullptr};
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, game.c_str(), nullptr, nullptr, arguments, environment.data()) != 0) {
            state.SkipWithError("the game cannot be started");
            return;
        }
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the game did not reach its first frame");
            return;
        }
    }
}
BENCHMARK(BM_StartToFirstMenuFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
}

BENCHMARK_MAIN();
