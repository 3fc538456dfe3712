// The music player's streaming thread while a song plays (goal: under 2 % of one core), on
// OpenAL Soft's null back end, for a level's Ogg Vorbis loop and the plain wave one; and,
// beside it, the same decoding done in one go with the decoder alone (the least the thread
// can cost).
#include "BenchMain.h"
#include "VexelMedia.h"
#include "VexelMusic.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string Music(const char* name) { return std::string(MORVALE_SOURCE_DIR) + "/Data/Music/" + name; }

// Seconds of CPU the thread of that name has used (its scheduler statistics in /proc).
double ThreadSeconds(const std::string& name)
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm;
        std::getline(std::ifstream(task.path() / "comm"), comm);
        if (comm != name)
            continue;
        double nanoseconds = 0;
        std::ifstream(task.path() / "schedstat") >> nanoseconds;
        return nanoseconds * 1e-9;
    }
    return 0;
}

void StreamingThreadShare(benchmark::State& state, const char* file)
{
    TVexelMusic player(nullptr);
    TSongListItem& song = player.Songs.Add();
    song.FileName = Music(file);
    song.Prepare();
    song.Play();
    const double seconds = 5;
    double share = 0;
    for (auto _ : state) {
        const double before = ThreadSeconds(TVexelMusic::kThreadName);
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        share = (ThreadSeconds(TVexelMusic::kThreadName) - before) / seconds * 100;
    }
    state.counters["thread_cpu_percent"] = share;
    state.counters["still_playing"] = song.IsPlaying() ? 1 : 0;
}
BENCHMARK_CAPTURE(StreamingThreadShare, Vorbis, "Works.ogg")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StreamingThreadShare, Wave, "Night.wav")->Iterations(1)->Unit(benchmark::kMillisecond);

// Decoding five seconds of the song in one go: the decoding share of the thread's work.
void DecodeFiveSeconds(benchmark::State& state, const char* file)
{
    std::vector<int16_t> block(8192);
    for (auto _ : state) {
        TVexelAudioDecoder decoder(Music(file));
        size_t frames = 0;
        while (frames < 5 * size_t(TVexelAudioDecoder::kRate))
            frames += decoder.Read(block.data(), block.size() / 2);
        benchmark::DoNotOptimize(frames);
    }
}
BENCHMARK_CAPTURE(DecodeFiveSeconds, Vorbis, "Works.ogg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(DecodeFiveSeconds, Wave, "Night.wav")->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
