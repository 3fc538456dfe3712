// What the game costs as the zombies grow in number: one fixed game step (players,
// bullets, zombies with their collision probes, gibs, camera, counter) followed by its
// engine frame, as the game's tick runs them (so blood emitters expire as in play), on the
// headless device, with 10, 100 and 1000 zombies on the first level; and the engine frame
// alone.
#include "BenchMain.h"
#include "Enemy.h"
#include "Game.h"
#include "GameRig.h"
#include "Karst3DEngine.h"
#include "Karst3DMeshList.h"
#include "PlatformRandom.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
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

    GameRig Rig;
    TMainForm& Form;
    int Zombies;
};

void GameStep(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    TGame& game = *session.Form.Game;
    TKarst3D_Engine& engine = *session.Form.Engine;
    for (auto _ : state) {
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
