// What the game costs as the zombies grow in number: one fixed game step (players,
// bullets, zombies with their collision probes, gibs, camera, counter) followed by its
// engine frame, as the game's tick runs them (so blood emitters expire as in play), on the
// headless device, with 10, 100 and 1000 zombies on the first level; and the engine frame
// alone.
#include "Enemy.h"
#include "Game.h"
#include "Karst3DEngine.h"
#include "Karst3DMeshList.h"
#include "Main.h"
#include "Menu.h"
#include "PlatformRandom.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
class Session
{
public:
    explicit Session(int zombies) : Zombies(zombies)
    {
        Form = std::make_unique<TMainForm>();
        Form->Engine = std::make_unique<TKarst3D_Engine>(nullptr, MORVALE_SOURCE_DIR);
        EngineInstance = Form->Engine.get();
        Form->Engine->Initialize(nullptr, 800, 600, 32);
        Form->Menu = std::make_unique<TMenu>();
        Form->Game = std::make_unique<TGame>();
        Platform::SetRandSeed(1);
        Form->LoadLevel(kFirstLevel, true, 1);
        Form->Game->Enemies->Clear();
        TopUp();
    }
    // Brings the zombies back to their number (they hurt each other now and then).
    void TopUp()
    {
        TGame& game = *Form->Game;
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

    std::unique_ptr<TMainForm> Form;
    int Zombies;
};

void GameStep(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    TGame& game = *session.Form->Game;
    TKarst3D_Engine& engine = *session.Form->Engine;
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
    TKarst3D_Engine& engine = *session.Form->Engine;
    for (auto _ : state) {
        engine.BeginFrame();
        engine.Frame(0.0125f);
        engine.EndFrame();
    }
}
}

BENCHMARK(GameStep)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(EngineFrame)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
