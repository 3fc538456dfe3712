// What particles cost per frame as the number of live particles grows: one emitter's
// update (ageing, moving, colouring) and its drawing through the renderer, for sprites,
// sprite-sheet frames and ribbons. The headless device measures the engine's side of the
// draw (state changes, quad set-up, the renderer's quad calls); BM_DrawSpritesOnDevice adds
// the GL device at 800 x 600 (software rasteriser here), and BM_DrawSmallSpritesOnDevice the
// same with sprites too small to fill, so that the device's work per vertex shows.
// BM_DrawBloodEmitters draws many small emitters of one texture and blend mode, rolled at
// random, as the game's blood makes them (four live particles each), and
// BM_UpdateBloodEmitters updates them: the time per item is the cost of one live particle there.
#include "BenchMain.h"
#include "D3D9.h"
#include "Karst3DParticles.h"
#include "Karst3DVertexDefs.h"
#include "PlatformRandom.h"
#include "RenderRig.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr float kFrame = 1.0f / 60;

// Every slot alive for the whole run, with spread-out velocities and colours, sized 1 to 4
// times the size given.
void Fill(TKarst3D_ParticleEmitter& emitter, int32_t count, uint8_t type, float size = 1)
{
    emitter.ParticleType = type;
    emitter.SetMaxParticles(count);
    emitter.MinLifeTime = emitter.MaxLifeTime = 1.0e6f;
    emitter.MinVelocity = D3DXVECTOR3{-10, 0, -10};
    emitter.MaxVelocity = D3DXVECTOR3{10, 20, 10};
    emitter.Gravity = D3DXVECTOR3{0, -9.81f, 0};
    emitter.MinScale = D3DXVECTOR3{size, size, 1};
    emitter.MaxScale = D3DXVECTOR3{4 * size, 4 * size, 4};
    emitter.BeginColour = {255, 200, 100, 255};
    emitter.EndColour = {40, 0, 0, 0};
    emitter.Update(kFrame);
}

void BM_ParticleUpdate(benchmark::State& state)
{
    Platform::SetRandSeed(7);
    TKarst3D_ParticleEmitter emitter(1, "Bench");
    Fill(emitter, static_cast<int32_t>(state.range(0)), ptSprites);
    for (auto _ : state) {
        emitter.Update(kFrame);
        benchmark::DoNotOptimize(emitter.Particles.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParticleUpdate)->RangeMultiplier(4)->Range(64, 16384);

// The render rig on the headless device, or on the GL device at 800 x 600.
class DrawScene
{
public:
    explicit DrawScene(bool onDevice)
    {
        const bool open =
            onDevice ? Device.OpenWindow({.Width = 800, .Height = 600, .Immediate = true}) : Device.OpenHeadless({});
        if (!open)
            return;
        Rig.Wire(Device.Dev.Get());
        Rig.Render.Camera = &Rig.Camera;
    }

    RigDevice Device;
    RenderRig Rig; // goes before the device
};

void DrawBench(benchmark::State& state, uint8_t type, int32_t sheet, bool onDevice = false, float size = 1)
{
    Platform::SetRandSeed(7);
    DrawScene scene(onDevice);
    if (!scene.Device.Dev) {
        state.SkipWithError("no device");
        return;
    }
    TKarst3D_ParticleEmitter& emitter = *scene.Rig.Particles.Get(scene.Rig.Particles.Add("Bench"));
    emitter.TextureColumns = emitter.TextureRows = sheet;
    Fill(emitter, static_cast<int32_t>(state.range(0)), type, size);
    scene.Rig.Camera.Position = D3DXVECTOR3{0, 0, -100};
    scene.Device.Dev->SetFVF(kFVFLitVertex); // as the scene pass sets it before its emitters
    scene.Rig.Render.DrawEmitter(0);         // shaders generated outside the timing
    for (auto _ : state) {
        scene.Rig.Render.DrawEmitter(0);
        if (onDevice)
            scene.Device.Dev->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Emitters of four live sprites each, with the blood's texture slot and blend mode, spread
// about the camera and rolled at random.
void FillBlood(TKarst3D_ParticleEngine& particles, int32_t emitters)
{
    for (int32_t i = 0; i < emitters; ++i) {
        TKarst3D_ParticleEmitter& emitter = *particles.Get(particles.Add("Blood"));
        Platform::SetRandSeed(7 + i);
        emitter.Texture = 0;
        emitter.BlendMode = 1;
        emitter.Pos = D3DXVECTOR3{float(i % 64) * 20 - 640, float(i / 64) * 20 - 300, 200};
        emitter.Offset = D3DXVECTOR3{20, 20, 20};
        emitter.MaxRotation = D3DXVECTOR3{6, 6, 6};
        Fill(emitter, 4, ptSprites);
    }
}

void BM_DrawBloodEmitters(benchmark::State& state)
{
    DrawScene scene(false);
    if (!scene.Device.Dev) {
        state.SkipWithError("no device");
        return;
    }
    FillBlood(scene.Rig.Particles, static_cast<int32_t>(state.range(0)));
    scene.Rig.Render.DrawEmitters();
    for (auto _ : state)
        scene.Rig.Render.DrawEmitters();
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}

void BM_UpdateBloodEmitters(benchmark::State& state)
{
    TKarst3D_ParticleEngine particles;
    FillBlood(particles, static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        particles.Update(kFrame);
    state.SetItemsProcessed(state.iterations() * state.range(0) * 4);
}
BENCHMARK(BM_DrawBloodEmitters)->Arg(1000)->Arg(4000);
BENCHMARK(BM_UpdateBloodEmitters)->Arg(1000)->Arg(4000);

void BM_DrawSprites(benchmark::State& state) { DrawBench(state, ptSprites, 0); }
void BM_DrawSheetSprites(benchmark::State& state) { DrawBench(state, ptSprites, 4); }
void BM_DrawRibbon(benchmark::State& state) { DrawBench(state, ptRibbon, 0); }
void BM_DrawSpritesOnDevice(benchmark::State& state) { DrawBench(state, ptSprites, 0, true); }
// Sprites of a pixel or less: the device's work per vertex rather than its filling.
void BM_DrawSmallSpritesOnDevice(benchmark::State& state) { DrawBench(state, ptSprites, 0, true, 0.01f); }
BENCHMARK(BM_DrawSprites)->RangeMultiplier(4)->Range(64, 16384);
BENCHMARK(BM_DrawSheetSprites)->RangeMultiplier(4)->Range(64, 16384);
BENCHMARK(BM_DrawRibbon)->RangeMultiplier(4)->Range(64, 16384);
BENCHMARK(BM_DrawSpritesOnDevice)->RangeMultiplier(4)->Range(64, 4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawSmallSpritesOnDevice)->Arg(4096)->Unit(benchmark::kMillisecond);
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, {.SoftwareGL = true}); }
