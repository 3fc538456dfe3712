// What the game costs as the zombies grow in number: one fixed game step (players,
// bullets, zombies with their collision probes, gibs, camera, counter) followed by its
// engine frame, as the game's tick runs them (so blood emitters expire as in play), on the
// headless device, with 10, 100 and 1000 zombies on the first level; and the engine frame
// alone. The counters give the live emitters and particles the steps keep, sampled every
// 64th step outside the timing: with 1000 zombies most are the blood puffs that the gibs of
// the zombies killed in the crowd drip. The game reseeds its generator from the clock (every
// emitter does), which would make each run play out differently; here the seeds come from a
// fixed sequence instead, started again with each session, so every run of one build plays
// the same steps and two builds can be set side by side.
#include "BenchMain.h"
#include "Enemy.h"
#include "Game.h"
#include "GameRig.h"
#include "Karst3DEngine.h"
#include "Karst3DMeshList.h"
#include "Karst3DParticles.h"
#include "PlatformRandom.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
uint32_t SeedsMade = 0;

// The next of the fixed seeds, spread over the generator's states (a 32-bit mix of a count).
uint32_t NextSeed()
{
    uint32_t x = ++SeedsMade * 0x9E3779B9u;
    x = (x ^ (x >> 16)) * 0x85EBCA6Bu;
    x = (x ^ (x >> 13)) * 0xC2B2AE35u;
    return x ^ (x >> 16);
}

// Seeds from the fixed sequence from its start while it lives.
struct FixedSeeds
{
    FixedSeeds()
    {
        SeedsMade = 0;
        Platform::SetRandSeed(NextSeed());
        Platform::SetRandomizeSource(&NextSeed);
    }
    ~FixedSeeds() { Platform::SetRandomizeSource(nullptr); }
    FixedSeeds(const FixedSeeds&) = delete;
    FixedSeeds& operator=(const FixedSeeds&) = delete;
};

// The game rig on the game's own data, the first level loaded with one player.
class Session
{
public:
    explicit Session(int zombies) : Rig(MORVALE_SOURCE_DIR, 800, 600, 1), Form(*Rig.Form), Zombies(zombies)
    {
        Form.LoadLevel(kFirstLevel, true, 1);
        Form.Game->Enemies->Clear();
        TopUp();
    }
    // Brings the zombies back to their number (they hurt each other now and then).
    void TopUp()
    {
        TGame& game = *Form.Game;
        while (game.Enemies->Count() < Zombies) {
            float x = static_cast<float>(256 + Platform::Random(2048));
            game.Enemies->Add(std::make_unique<TZombieRook>(), x, 0);
        }
        // The player comes back too when the zombies got it, so every step moves a player.
        TPlayer& player = *game.Players[0];
        player.Active = true;
        player.Health = player.MaxHealth;
        if (player.Sprite != nullptr)
            player.Sprite->Shown = true;
        game.Running = true;
    }

    FixedSeeds Seeds; // before the rig, whose start-up reseeds
    GameRig Rig;
    TMainForm& Form;
    int Zombies;
};

struct LoadSample
{
    double Emitters = 0, Particles = 0;
    int64_t Samples = 0;
    void Take(const TKarst3D_ParticleEngine& particles)
    {
        Emitters += particles.Count();
        for (const auto& emitter : particles.Emitters)
            Particles += emitter->AliveCount();
        ++Samples;
    }
    void Report(benchmark::State& state) const
    {
        const double n = Samples > 0 ? static_cast<double>(Samples) : 1.0;
        state.counters["emitters"] = Emitters / n;
        state.counters["particles"] = Particles / n;
    }
};

void GameStep(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    TGame& game = *session.Form.Game;
    TKarst3D_Engine& engine = *session.Form.Engine;
    LoadSample load;
    int64_t step = 0;
    for (auto _ : state) {
        if (++step % 64 == 0) {
            state.PauseTiming();
            load.Take(*engine.Particles);
            state.ResumeTiming();
        }
        game.Update(0.0125f);
        engine.BeginFrame();
        engine.Frame(0.0125f);
        engine.EndFrame();
        if (game.Enemies->Count() < session.Zombies || !game.Running || !game.Players[0]->Active) {
            state.PauseTiming();
            session.TopUp();
            state.ResumeTiming();
        }
    }
    load.Report(state);
}

void EngineFrame(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    TKarst3D_Engine& engine = *session.Form.Engine;
    for (auto _ : state) {
        engine.BeginFrame();
        engine.Frame(0.0125f);
        engine.EndFrame();
    }
}
}

BENCHMARK(GameStep)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(EngineFrame)->Arg(10)->Arg(100)->Arg(1000);
int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
