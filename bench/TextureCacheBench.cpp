// Costs of the texture cache's hot paths on the headless device: binding a different
// texture or material per draw (the remembered values skip nothing), binding the same one
// again (they skip everything), and finding a loaded name among many slots.
#include "BenchMain.h"
#include "Karst3DShader.h"
#include "Karst3DTextures.h"
#include "RigDevice.h"
#include "VexelScreen.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace
{
// Sets up a texture cache with the given number of small named static textures, followed by one
// material whose two stages refer to textures 0 and 1, so at least two slots are needed. The
// benchmarks below each build their own before the timed loop and then call just one cache method,
// so only binding or look-up is measured.
struct Cache
{
    RigDevice Device;
    TVexelScreen Screen{nullptr};
    TKarst3D_ShaderList Shaders{""};
    TKarst3D_Textures Textures{""};

    explicit Cache(int slots)
    {
        Device.OpenHeadless({.Width = 64, .Height = 64});
        Screen.Device = Device.Dev.Get();
        Textures.Initialize(&Screen, &Shaders);
        for (int i = 0; i < slots; ++i) {
            auto* texture = static_cast<TKarst3D_StaticTexture*>(Textures.Get(Textures.Add(tkStatic)));
            texture->CreateEmpty(&Screen, 4, 4, "Data\\Textures\\Slot" + std::to_string(i) + ".jpg");
        }
        auto* material = static_cast<TKarst3D_MultiTexture*>(Textures.Get(Textures.Add(tkMaterial)));
        material->Name = "Data\\Textures\\Two.ntx";
        for (int n = 0; n < 2; ++n) {
            material->Stages[size_t(n)].Enabled = true;
            material->Stages[size_t(n)].TextureIndex = n;
            material->Stages[size_t(n)].BlendMode = uint8_t(1 + n);
        }
    }
    // Runs before the members are destroyed, so Textures, Shaders and Screen, which go in that
    // order ahead of Device, no longer find a device in Screen.
    ~Cache() { Screen.Device = nullptr; }
};

void BindAlternating(benchmark::State& state)
{
    Cache cache(2);
    const int32_t material = cache.Textures.Count() - 1;
    int32_t i = 0;
    for (auto _ : state) {
        // Even passes bind texture 0 and odd ones the material, which was added last, so no bind
        // repeats the one before it.
        cache.Textures.SetTextureWithLightmap((i & 1) ? material : 0, 1);
        ++i;
    }
}
BENCHMARK(BindAlternating);

void BindSameAgain(benchmark::State& state)
{
    Cache cache(2);
    // Only the first pass changes the binding; the rest ask for what is already set.
    for (auto _ : state)
        cache.Textures.SetTexture(1);
}
BENCHMARK(BindSameAgain);

void LoadKnownName(benchmark::State& state)
{
    Cache cache(int(state.range(0)));
    // Names the last static texture, SLOT15 for 16 slots, in a different letter case from the one
    // stored, so an exact string comparison would not find it.
    const std::string last = "data\\textures\\SLOT" + std::to_string(state.range(0) - 1) + ".JPG";
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.Textures.Load(last));
}
BENCHMARK(LoadKnownName)->Arg(16)->Arg(256)->Arg(2048);
}

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
