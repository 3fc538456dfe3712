// What the GUI's text costs: building font 0 (every GUI reset, so every map clear, does
// it) and one frame of the in-game console's 24 full lines plus a menu of buttons, with the
// quads counted instead of drawn, so only the GUI's own work is measured.
#include "D3D9.h"
#include "Karst3DFont.h"
#include "Karst3DGUI.h"
#include "Karst3DRender.h"
#include "Karst3DShader.h"
#include "Karst3DTextures.h"
#include "RigDevice.h"
#include "VexelScreen.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <string>

namespace
{
class CountingQuads : public TKarst3D_QuadTarget
{
public:
    void DrawQuad(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) override { ++Quads; }
    void DrawQuadUV(const TKarst3D_UVQuad&, const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) override
    {
        ++Quads;
    }
    int64_t Quads = 0;
};

// The texture cache on a headless device (atlases keep their texels on the CPU).
class HeadlessCache
{
public:
    HeadlessCache()
    {
        Device.OpenHeadless({});
        Screen.Device = Device.Dev.Get();
        Textures.Initialize(&Screen, &Shaders);
    }
    ~HeadlessCache() { Screen.Device = nullptr; }
    HeadlessCache(const HeadlessCache&) = delete;
    HeadlessCache& operator=(const HeadlessCache&) = delete;

    RigDevice Device;
    TVexelScreen Screen{nullptr};
    TKarst3D_ShaderList Shaders{""};
    TKarst3D_Textures Textures{""};
};

std::string Printable()
{
    std::string characters;
    for (char c = ' '; c <= '~'; ++c)
        characters += c;
    return characters;
}

void BuildDefaultFont(benchmark::State& state)
{
    HeadlessCache cache;
    TKarst3D_FontList fonts("");
    fonts.SetTextures(&cache.Textures);
    const std::string charset = Printable();
    for (auto _ : state) {
        fonts.Clear();
        benchmark::DoNotOptimize(fonts.Add("Arial", charset, 24, kFontBold));
        cache.Textures.Clear();
    }
}
BENCHMARK(BuildDefaultFont)->Unit(benchmark::kMillisecond);

void ConsoleAndMenuFrame(benchmark::State& state)
{
    HeadlessCache cache;
    TKarst3D_GUI gui("");
    gui.Initialize(&cache.Textures, &cache.Screen, nullptr, nullptr);
    CountingQuads quads;
    gui.SetQuadTarget(&quads);
    gui.AddWindow("Console", "", 0, 0, 100, 50, false);
    std::string line = "LOG> " + std::string(70, 'x') + "<#FF8000>tail";
    for (int i = 0; i < 24; ++i)
        gui.AddLabel("Console", "Line", line, 0, 1, 2.0f * float(i) + 1, 2, taCentreY);
    gui.AddWindow("Menu", "", 30, 50, 40, 50, false);
    for (int i = 0; i < 6; ++i)
        gui.AddComponent(ckButton, "Menu", 5, 8.0f * float(i), 30, 6, "Button " + std::to_string(i), "", "");
    for (auto _ : state) {
        gui.Render();
        gui.MouseEvent(mkMove, 400, 400, 800, 600);
    }
    state.counters["quads/frame"] = benchmark::Counter(double(quads.Quads) / double(state.iterations()));
}
BENCHMARK(ConsoleAndMenuFrame)->Unit(benchmark::kMicrosecond);
}

BENCHMARK_MAIN();
