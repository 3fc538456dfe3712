// The game's sounds on OpenAL Soft's null back end (which mixes in real time like a sound
// card would): 32 sources loaded from the game's wave files, then all 32 placed and
// restarted in one frame, each beside the same work done with bare OpenAL calls; and the
// mixer's share of one core while the 32 play at once.
#include "BenchMain.h"
#include "Karst3DSound.h"
#include "Karst3DSoundEngine.h"
#include "PlatformFiles.h"

#include <AL/al.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kSounds = 32;

std::vector<std::string> GameSounds()
{
    std::vector<std::string> files{"gun01.wav", "Gun02.wav"};
    for (int i = 1; i <= 6; ++i)
        files.push_back("PlayerHit" + std::to_string(i) + ".wav");
    for (int i = 1; i <= 5; ++i)
        files.push_back("zombie_hit0" + std::to_string(i) + ".wav");
    for (int i = 1; i <= 7; ++i)
        files.push_back("zombie0" + std::to_string(i) + ".wav");
    std::vector<std::string> names;
    for (int i = 0; i < kSounds; ++i)
        names.push_back("Data\\Sound\\" + files[size_t(i) % files.size()]);
    return names;
}

std::string DataFolder() { return std::string(MORVALE_SOURCE_DIR) + "/"; }

// The module with 32 map sources and their sounds.
struct ModuleSounds
{
    ModuleSounds()
    {
        for (const std::string& file : GameSounds())
            Sound.AddSound(file, file, D3DXVECTOR3{}, 100);
        Sound.CreateBuffers();
    }
    TKarst3D_Sound Sound{nullptr, DataFolder()};
};

// The same 32 sounds with bare OpenAL: a buffer and a source each, on the module's device.
struct RawSounds
{
    explicit RawSounds(bool load = true)
    {
        Sources.resize(kSounds);
        Buffers.resize(kSounds);
        alGenSources(kSounds, Sources.data());
        alGenBuffers(kSounds, Buffers.data());
        if (load)
            Load();
    }
    ~RawSounds()
    {
        alSourceStopv(kSounds, Sources.data());
        alDeleteSources(kSounds, Sources.data());
        alDeleteBuffers(kSounds, Buffers.data());
    }
    // The files are the generator's plain 44-byte-header mono PCM waves.
    void Load()
    {
        const std::vector<std::string> files = GameSounds();
        for (int i = 0; i < kSounds; ++i) {
            const std::string bytes =
                Platform::ReadFile(DataFolder() + files[size_t(i)]).value_or(std::string(46, '\0'));
            alSourcei(Sources[size_t(i)], AL_BUFFER, 0);
            alBufferData(Buffers[size_t(i)], AL_FORMAT_MONO16, bytes.data() + 44, ALsizei(bytes.size() - 44), 22050);
            alSourcei(Sources[size_t(i)], AL_BUFFER, ALint(Buffers[size_t(i)]));
        }
    }
    std::vector<ALuint> Sources, Buffers;
};

void LoadModule(benchmark::State& state)
{
    TDirectSound3D device(nullptr);
    for (auto _ : state) {
        ModuleSounds sounds;
        benchmark::DoNotOptimize(sounds.Sound.Buffers.size());
    }
}
BENCHMARK(LoadModule)->Unit(benchmark::kMillisecond);

void LoadRawOpenAL(benchmark::State& state)
{
    TDirectSound3D device(nullptr);
    RawSounds raw(false);
    for (auto _ : state)
        raw.Load();
}
BENCHMARK(LoadRawOpenAL)->Unit(benchmark::kMillisecond);

// One frame in which a script puts each of 32 sources at the listener and plays it.
void RestartModule(benchmark::State& state)
{
    ModuleSounds sounds;
    for (auto _ : state)
        for (int i = 0; i < kSounds; ++i) {
            sounds.Sound.SetPosition(i, D3DXVECTOR3{0, 0, 0});
            sounds.Sound.Play(i);
        }
}
BENCHMARK(RestartModule)->Unit(benchmark::kMicrosecond);

void RestartRawOpenAL(benchmark::State& state)
{
    TDirectSound3D device(nullptr);
    RawSounds raw;
    for (auto _ : state)
        for (ALuint source : raw.Sources) {
            alSource3f(source, AL_POSITION, 0, 0, 0);
            alSource3f(source, AL_VELOCITY, 0, 0, 0);
            alSourcei(source, AL_LOOPING, AL_FALSE);
            alSourceRewind(source);
            alSourcePlay(source);
        }
}
BENCHMARK(RestartRawOpenAL)->Unit(benchmark::kMicrosecond);

double ProcessSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// The process's CPU share of one core over one second of wall time, with n sounds looping.
double MixingShare(ModuleSounds& sounds, int playing)
{
    sounds.Sound.StopAll();
    for (int i = 0; i < playing; ++i) {
        sounds.Sound.Infos[size_t(i)]->Looped = true;
        sounds.Sound.Play(i);
    }
    const double start = ProcessSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    return (ProcessSeconds() - start) * 100;
}

void Mix32(benchmark::State& state)
{
    ModuleSounds sounds;
    double idle = 0, busy = 0;
    for (auto _ : state) {
        idle = MixingShare(sounds, 0);
        busy = MixingShare(sounds, kSounds);
    }
    state.counters["idle_cpu_percent"] = idle;
    state.counters["mixing_32_cpu_percent"] = busy;
}
BENCHMARK(Mix32)->Iterations(1)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
