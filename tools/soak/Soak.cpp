// The soak: the whole game on SDL's offscreen driver and Mesa's software GL, played with
// random input (mouse moves and clicks over the menus, the three players' actions held and
// let go, now and then a resize of the window) for the given minutes of wall time, in
// ticks of 1/60 s. Every interval it prints the time, the frames, the frame time, the
// screen and the process's memory (resident set and heap in use), and each distinct error
// line of the engine's log as it comes; at the end the memory after the warm-up: a leak
// shows as the second half's peak above the first half's, a jump that stays as the last
// quarter's least above the first quarter's.
//
// Usage: morvale_soak [minutes (default 1)] [seed (default 1)] [data folder]. The data
// folder (default: the source tree's) is reached through links in a scratch folder below
// the system's temporary folder, which is removed at the end; nothing else is written.
#include "Game.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DLog.h"
#include "Level.h"
#include "Main.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"
#include "VexelInput.h"

#include <SDL2/SDL.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr float kTick = 1.0f / 60;
constexpr const char* kActions[] = {"Right", "Left", "Jump", "Duck", "Fire"};

struct Memory
{
    double ResidentMB = 0;
    double HeapMB = 0;
};

// Free heap pages go back to the system first, so the resident set shows what is held.
Memory MeasureMemory()
{
    malloc_trim(0);
    Memory memory;
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            memory.ResidentMB = std::atof(line.c_str() + 6) / 1024;
    const struct mallinfo2 heap = mallinfo2();
    memory.HeapMB = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024 * 1024);
    return memory;
}

// Boxes would wait for a user: they are counted and printed instead.
class CountingBoxes : public Platform::MessageBoxSink
{
public:
    void Show(const Platform::MessageBoxRequest& request) override
    {
        ++Count;
        std::printf("box: [%s] %s\n", request.Caption.c_str(), request.Text.c_str());
    }
    int Count = 0;
};

// A scratch base folder whose Data and Bindings.ini link to the data set.
class BaseFolder
{
public:
    explicit BaseFolder(const fs::path& data)
    {
        char name[] = "/tmp/morvale-soak-XXXXXX";
        const char* made = mkdtemp(name);
        Path = made != nullptr ? made : "";
        fs::create_directory_symlink(data, Path / "Data");
        fs::create_symlink(data / "Bindings.ini", Path / "Bindings.ini");
    }
    ~BaseFolder()
    {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
    }
    BaseFolder(const BaseFolder&) = delete;
    BaseFolder& operator=(const BaseFolder&) = delete;

    fs::path Path;
};

class RandomPlayer
{
public:
    RandomPlayer(TMainForm& form, unsigned seed) : Form(form), Random(seed) {}

    // Input for the next tick: window events through the message queue, actions held.
    void Act()
    {
        if (Chance(0.2))
            Mouse(SDL_MOUSEMOTION);
        if (Chance(0.05)) {
            Mouse(SDL_MOUSEMOTION);
            Mouse(SDL_MOUSEBUTTONDOWN);
            Mouse(SDL_MOUSEBUTTONUP);
        }
        if (Chance(0.0005))
            Resize();
        for (int player = 0; player < 3; ++player)
            for (const char* action : kActions)
                if (Chance(0.03))
                    Held[Name(player, action)] = !Held[Name(player, action)];
        Platform::Application::Instance().ProcessMessages();
        for (auto& entry : InputActions) {
            auto held = Held.find(entry.Name);
            if (held != Held.end() && held->second)
                entry.Down = 1;
        }
    }
    int Resizes = 0;

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(Random) < p; }
    static std::string Name(int player, const char* action)
    {
        std::string name("P");
        name += std::to_string(player);
        name += '_';
        return name + action;
    }

    void Mouse(Uint32 type)
    {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            X = std::uniform_int_distribution<int>(0, Form.ClientWidth - 1)(Random);
            Y = std::uniform_int_distribution<int>(0, Form.ClientHeight - 1)(Random);
            event.motion.x = X;
            event.motion.y = Y;
        } else {
            event.button.button = SDL_BUTTON_LEFT;
            event.button.clicks = 1;
            event.button.x = X;
            event.button.y = Y;
        }
        SDL_PushEvent(&event);
    }

    void Resize()
    {
        const int width = std::uniform_int_distribution<int>(320, 1280)(Random);
        const int height = std::uniform_int_distribution<int>(240, 960)(Random);
        SDL_SetWindowSize(Form.Handle, width, height);
        ++Resizes;
        std::printf("   resize %d x %d\n", width, height);
    }

    TMainForm& Form;
    std::mt19937 Random;
    std::map<std::string, bool> Held;
    int X = 0, Y = 0;
};

// The log's error lines written since the last call, each distinct one printed once.
class ErrorWatch
{
public:
    void Print()
    {
        const TKarst3DLogForm& log = Karst3DLogForm();
        if (log.LinesAdded() < Seen)
            Seen = 0; // the log was cleared
        const TKarst3D_LogLines& lines = log.Lines();
        for (size_t i = log.FirstLineAfter(Seen); i < lines.size(); ++i)
            if (lines[i].rfind("ERROR> ", 0) == 0 && Printed.insert(lines[i]).second && Printed.size() <= 50)
                std::printf("log: %s\n", lines[i].c_str());
        Seen = log.LinesAdded();
    }

private:
    uint64_t Seen = 0; // lines added to the log when it was last read
    std::set<std::string> Printed;
};

const char* Screen(const TMainForm& form)
{
    TKarst3D_GUI& gui = *form.Engine->GUI;
    for (const char* window :
         {"MainMenu", "Player", "CreditsWindow", "OptionWindow", "GameOverWindow", "StageCompleteWindow", "HUDWindow"})
        if (gui.FindWindow(window) != nullptr)
            return window;
    return "-";
}
}

int main(int argc, char** argv)
{
    const double minutes = argc > 1 ? std::atof(argv[1]) : 1.0;
    const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 1u;
    const fs::path data = argc > 3 ? fs::path(argv[3]) : fs::path(MORVALE_SOURCE_DIR) / "Data";
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    CountingBoxes boxes;
    Platform::SetMessageBoxSink(&boxes);
    BaseFolder base(data);
    int result = 0;
    {
        TMainForm form;
        form.BaseFolder = base.Path.string();
        if (!form.CreateWindow()) {
            std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
            return 1;
        }
        form.FormShow();
        RandomPlayer player(form, seed);
        ErrorWatch errors;
        auto after = [](Clock::time_point from, double seconds) {
            return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
        const Clock::time_point start = Clock::now(), end = after(start, minutes * 60);
        const double interval = std::max(5.0, minutes * 60 / 30);
        const Clock::time_point warmUp = after(start, std::min(60.0, minutes * 60 / 10));
        Clock::time_point nextReport = after(start, interval);
        uint64_t frames = 0, framesAtReport = 0, loads = 0;
        double worstFrame = 0, worstSinceReport = 0;
        std::vector<Memory> samples;
        std::string lastLevel;
        std::printf("%8s %9s %8s %9s %9s %10s %9s  %s\n", "seconds", "frames", "fps", "worst ms", "RSS MB", "heap MB",
                    "zombies", "screen");
        while (Clock::now() < end) {
            player.Act();
            const auto before = Clock::now();
            form.Tick(kTick);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - before).count();
            worstSinceReport = std::max(worstSinceReport, ms);
            ++frames;
            Platform::Application::Instance().ClearTerminate(); // the menu's QUIT would end the run
            if (form.Game->Level->MapName != lastLevel) {
                lastLevel = form.Game->Level->MapName;
                ++loads;
            }
            errors.Print();
            if (Clock::now() < nextReport)
                continue;
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            const Memory memory = MeasureMemory();
            if (Clock::now() >= warmUp)
                samples.push_back(memory);
            worstFrame = std::max(worstFrame, worstSinceReport);
            std::printf("%8.0f %9llu %8.1f %9.1f %9.1f %10.1f %9d  %s\n", seconds,
                        static_cast<unsigned long long>(frames),
                        static_cast<double>(frames - framesAtReport) / interval, worstSinceReport, memory.ResidentMB,
                        memory.HeapMB, form.Game->Enemies->Count(), Screen(form));
            std::fflush(stdout);
            framesAtReport = frames;
            worstSinceReport = 0;
            nextReport = after(nextReport, interval);
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        std::printf("\n%llu frames in %.0f s (%.1f per second), worst frame %.1f ms, %llu map changes, %d resizes, "
                    "%d boxes\n",
                    static_cast<unsigned long long>(frames), seconds, static_cast<double>(frames) / seconds, worstFrame,
                    static_cast<unsigned long long>(loads), player.Resizes, boxes.Count);
        if (samples.size() >= 4) {
            // A leak raises the peaks: the peak of the run's second half against its first. A jump
            // that stays raises the floor: the least of the last quarter against the least of the
            // first (a screen's short bump, such as the stage-complete screen's, moves neither).
            auto growth = [&](double Memory::*field, const char* name) {
                const size_t half = samples.size() / 2, quarter = samples.size() / 4;
                double first = 0, second = 0;
                for (size_t i = 0; i < samples.size(); ++i)
                    (i < half ? first : second) = std::max(i < half ? first : second, samples[i].*field);
                auto leastOf = [&](size_t from) {
                    double least = samples[from].*field;
                    for (size_t i = from; i < from + quarter; ++i)
                        least = std::min(least, samples[i].*field);
                    return least;
                };
                const double early = leastOf(0), late = leastOf(samples.size() - quarter);
                std::printf("%s after warm-up: first %.1f MB, last %.1f MB; peak of the first half %.1f MB, of the "
                            "second %.1f MB (%+.1f %%); least of the first quarter %.1f MB, of the last %.1f MB "
                            "(%+.1f %%)\n",
                            name, samples.front().*field, samples.back().*field, first, second,
                            (second / first - 1) * 100, early, late, (late / early - 1) * 100);
                return std::max(second / first, late / early) - 1;
            };
            const double resident = growth(&Memory::ResidentMB, "resident");
            const double heap = growth(&Memory::HeapMB, "heap in use");
            const bool flat = resident <= 0.05 && heap <= 0.05;
            std::printf("memory %s within 5 %%\n", flat ? "flat" : "NOT flat");
            result = flat ? 0 : 2;
        }
    }
    Platform::SetMessageBoxSink(nullptr);
    SDL_Quit();
    return result;
}
