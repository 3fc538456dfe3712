// What the largest terrain (256 x 256 cells, 257 x 257 points, four lights) costs: its build
// (light bake, vertex fill and upload, then one draw so the upload really happens) and one
// draw of it at 800 x 600, each beside the same work written directly in OpenGL (the same
// bake loop, one static buffer, client arrays, glDrawArrays) on a context of its own.
// Compare BM_TerrainBuild with BM_RawTerrainBuild and BM_TerrainDraw with BM_RawTerrainDraw.
#define GL_GLEXT_PROTOTYPES 1
#include "BenchMain.h"
#include "D3D9.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "RenderRig.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
// Two scene classes offer the same Open, Build and Draw, one through the engine's terrain and
// renderer, the other through plain OpenGL calls, so a pair of timings differs only in who does
// the work. Both take their heights from HeightAt and their lights from AddLights. Open must
// succeed before the other calls, and it already builds once, so the timed loops measure rebuilds
// and repeated draws. Nothing is swapped to a window; each Draw ends in glFinish instead.
constexpr int kWidth = 800, kHeight = 600;
constexpr int32_t kCells = 256;
constexpr float kExtent = 4096;

// Depends on the point's index alone, so both scenes get equal heights without sharing data. The
// result stays within -100 to 100, below the lowest light at 150; point 0 gives 0 + 40 = 40.
float HeightAt(int32_t k) { return 60.0f * std::sin(float(k % 97) * 0.31f) + 40.0f * std::cos(float(k / 257) * 0.17f); }

void AddLights(TKarst3D_Lights& lights)
{
    const float places[4][3] = {{-1500, 200, -1500}, {1500, 300, -1200}, {0, 400, 0}, {-800, 150, 1600}};
    for (const auto& p : places) {
        TKarst3D_Light& light = *lights.GetLight(lights.Add("l", false));
        light.Pos = {p[0], p[1], p[2]};
        light.Radius = 2200;
        light.Red = 255, light.Green = 200, light.Blue = 120;
    }
}

// The camera above the terrain's middle, looking down at all of it.
void LookDown(D3DXMATRIX& view, D3DXMATRIX& projection)
{
    // The eye sits 200 off the vertical on purpose: straight above the target, the view direction
    // would be parallel to up and the look-at matrix would have no sideways axis. With a 90 degree
    // field of view from 3000 up, about 3000 units show to either side of the middle vertically,
    // more than the terrain's 2048.
    const D3DXVECTOR3 eye{0, 3000, -200}, at{0, 0, 0}, up{0, 1, 0};
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, std::numbers::pi_v<float> / 2, float(kWidth) / kHeight, 5, 50000);
}

// The render rig at 800 x 600 with the terrain and its lights.
class EngineScene
{
public:
    bool Open()
    {
        if (!Device.OpenWindow({.Width = kWidth, .Height = kHeight, .Immediate = true}))
            return false;
        Rig.Wire(Device.Dev.Get());
        AddLights(Rig.Lights);
        TKarst3D_Terrain& terrain = *Rig.Terrain.Terrains[size_t(Rig.Terrain.Add("Bench"))];
        terrain.SetSize(kCells, kCells, kExtent - 1, kExtent - 1);
        // Centres the terrain on the origin, from about -2048 to 2048, where the lights and the
        // camera expect it.
        terrain.Location = {-kExtent / 2, 0, -kExtent / 2};
        for (size_t k = 0; k < terrain.Points.size(); ++k)
            terrain.Points[k].Height = HeightAt(int32_t(k));
        Rig.Camera.Position = {0, 3000, -200};
        Rig.Camera.Rotation = {0, 1.5f, 0};
        return terrain.Build(&Rig.Screen, &Rig.Lights);
    }
    void Draw()
    {
        Device.Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Device.Dev->BeginScene();
        Rig.Render.RenderScene(&Rig.Camera, false, false, true, false, false, false);
        Device.Dev->EndScene();
        // Waits until GL has finished the frame; without it the timing could cover only the
        // queueing of commands.
        glFinish();
    }
    void Build() { Bench().Build(&Rig.Screen, &Rig.Lights); }
    TKarst3D_Terrain& Bench() { return *Rig.Terrain.Terrains[0]; }

    // Declared first, so it is destroyed last, after the rig that was wired to it.
    RigDevice Device;
    RenderRig Rig; // goes before the device
};

// The same terrain straight in OpenGL: the bake and vertex loops written out, one buffer.
class RawScene
{
public:
    bool Open()
    {
        // SDL reads these attributes when the window and the context are created, so they come
        // first. The compatibility profile keeps the matrix stack and client arrays that this
        // scene uses.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        Window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!Window)
            return false;
        Context = SDL_GL_CreateContext(Window);
        // Comes before the check on Context, so that a failed creation does not leave these
        // settings to later windows either.
        SDL_GL_ResetAttributes();
        if (!Context)
            return false;
        SDL_GL_MakeCurrent(Window, Context);
        AddLights(Lights);
        Heights.resize(size_t(kCells + 1) * (kCells + 1));
        for (size_t k = 0; k < Heights.size(); ++k)
            Heights[k] = HeightAt(int32_t(k));
        glGenBuffers(1, &Buffer);
        D3DXMATRIX view, projection;
        LookDown(view, projection);
        glMatrixMode(GL_PROJECTION);
        // D3DX matrices are row-major for row vectors, which in memory equals GL's column-major
        // layout for column vectors, so they load without a transpose.
        glLoadMatrixf(&projection.m[0][0]);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&view.m[0][0]);
        glEnable(GL_DEPTH_TEST);
        glViewport(0, 0, kWidth, kHeight);
        Build();
        return true;
    }
    // Also cleans up after an Open that stopped halfway, hence the checks. The buffer needs the
    // context to be deleted, and the context goes before its window.
    ~RawScene()
    {
        if (Buffer)
            glDeleteBuffers(1, &Buffer);
        if (Context)
            SDL_GL_DeleteContext(Context);
        if (Window)
            SDL_DestroyWindow(Window);
    }
    // Bakes one colour per point, expands the cells into separate triangles and replaces the
    // buffer's contents. Needs the context current and Heights and Lights filled, which Open sees
    // to.
    void Build()
    {
        const float step = kExtent / kCells;
        std::vector<uint32_t> colours(Heights.size());
        for (int32_t i = 0; i <= kCells; ++i)
            for (int32_t j = 0; j <= kCells; ++j) {
                const size_t k = size_t(i + j * kCells);
                const D3DXVECTOR3 p{-kExtent / 2 + float(i) * step, Heights[k], -kExtent / 2 + float(j) * step};
                double r = 0, g = 0, b = 0;
                for (const auto& light : Lights.Lights) {
                    const float d = Vec3Distance(p, light->Pos);
                    // Beyond the radius the weight below would turn negative and darken what other
                    // lights gave.
                    if (d > light->Radius)
                        continue;
                    // Linear falloff: 1100 away from a light of radius 2200 the weight is 0.5,
                    // which adds 127.5 red, 100 green and 60 blue.
                    const double w = 1.0 - double(d) / light->Radius;
                    r += light->Red * w, g += light->Green * w, b += light->Blue * w;
                }
                // The sum over the lights is clamped only here, so overlapping lights saturate
                // instead of spilling into the next channel. Full 255 becomes 254, since 255 / 256
                // * 255 = 254.004; the example of 127.5, 100 and 60 becomes 127, 100 and 60,
                // packed as 0xFF7F643C.
                auto channel = [](double c) { return uint32_t(std::nearbyint(std::min(c, 255.0) / 256.0 * 255.0)); };
                colours[k] = 0xFF000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
            }
        // Must match the six put calls per cell below, as put writes without a bounds check: 256 *
        // 256 * 6 = 393216 vertices, or 131072 triangles.
        Vertices.resize(size_t(kCells) * kCells * 6);
        size_t n = 0;
        auto put = [&](int32_t a, int32_t c) {
            const size_t k = size_t(a + c * kCells);
            // The first texture pair runs from 0 to 16 across the terrain, the second from 0 to 1.
            // Draw passes neither to GL; they count only towards the cost of filling and
            // uploading.
            Vertices[n++] = {-kExtent / 2 + float(a) * step,
                             Heights[k],
                             -kExtent / 2 + float(c) * step,
                             colours[k],
                             float(a) * 16 / kCells,
                             float(c) * 16 / kCells,
                             float(a) / kCells,
                             float(c) / kCells};
        };
        for (int32_t i = 0; i < kCells; ++i)
            for (int32_t j = 0; j < kCells; ++j) {
                // Two triangles that share the diagonal from (i + 1, j) to (i, j + 1), both wound
                // the same way.
                put(i, j), put(i + 1, j), put(i, j + 1), put(i + 1, j), put(i + 1, j + 1), put(i, j + 1);
            }
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(Vertices.size() * sizeof(TKarst3D_LightmapVertex)), Vertices.data(),
                     GL_STATIC_DRAW);
    }
    void Draw()
    {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glBindBuffer(GL_ARRAY_BUFFER, Buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // With a buffer bound, the pointer arguments are byte offsets into it: the position at 0,
        // the colour at 12, after three floats. On a little-endian machine 0xAARRGGBB lies in
        // memory as B, G, R, A, hence GL_BGRA.
        glVertexPointer(3, GL_FLOAT, sizeof(TKarst3D_LightmapVertex), nullptr);
        glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, sizeof(TKarst3D_LightmapVertex), reinterpret_cast<void*>(12));
        glDrawArrays(GL_TRIANGLES, 0, GLsizei(Vertices.size()));
        glFinish();
    }

private:
    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    GLuint Buffer = 0;
    TKarst3D_Lights Lights;
    std::vector<float> Heights;
    std::vector<TKarst3D_LightmapVertex> Vertices;
};

// A template because the two scenes have no common base. On false the error is already reported
// and the caller has only to return.
template <typename Scene> bool OpenOrSkip(Scene& scene, benchmark::State& state)
{
    if (scene.Open())
        return true;
    state.SkipWithError("no GL device");
    return false;
}

void BM_TerrainBuild(benchmark::State& state)
{
    EngineScene scene;
    if (!OpenOrSkip(scene, state))
        return;
    for (auto _ : state) {
        // Bake, fill and draw are all inside the timing, so the draw benchmark's time has to be
        // kept in mind when reading this one.
        scene.Build();
        scene.Draw();
    }
}

void BM_RawTerrainBuild(benchmark::State& state)
{
    RawScene scene;
    if (!OpenOrSkip(scene, state))
        return;
    for (auto _ : state) {
        scene.Build();
        scene.Draw();
    }
}

void BM_TerrainDraw(benchmark::State& state)
{
    EngineScene scene;
    if (!OpenOrSkip(scene, state))
        return;
    scene.Draw(); // upload and shaders outside the timing
    for (auto _ : state)
        scene.Draw();
    state.counters["triangles"] = double(scene.Bench().TriangleCount);
}

void BM_RawTerrainDraw(benchmark::State& state)
{
    RawScene scene;
    if (!OpenOrSkip(scene, state))
        return;
    // One untimed draw, as in BM_TerrainDraw, so that work the driver put off until first use is
    // not counted.
    scene.Draw();
    for (auto _ : state)
        scene.Draw();
}
}

BENCHMARK(BM_TerrainBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTerrainBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TerrainDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawTerrainDraw)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, {.SoftwareGL = true}); }
