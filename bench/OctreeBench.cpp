// The octree overlay's frame cost at 800 x 600 on the GL device: its 56172 lines as one
// line-list draw from memory, against one draw call per line through the renderer's line
// buffer (how the lines were once drawn). Both end with glFinish, so the drawing is counted.
#include "BenchDevice.h"
#include "D3D9.h"
#include "Karst3DCamera.h"
#include "Karst3DQuadTree.h"
#include "Karst3DRender.h"
#include "Karst3DTextures.h"
#include "VexelScreen.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

namespace
{
constexpr int kWidth = 800, kHeight = 600;

class OverlayScene
{
public:
    bool Open()
    {
        if (!Gl.Open(kWidth, kHeight))
            return false;
        Screen.Device = Gl.Device.Get();
        Textures.Initialize(&Screen, nullptr);
        Render.Initialize({.Screen = &Screen, .Textures = &Textures});
        Camera.Position = {700, 300, -9500};
        Camera.Rotation = {0.2f, 0.1f, 0};
        Camera.Apply(&Screen);
        Gl.Device->SetRenderState(D3DRS_LIGHTING, FALSE);
        return true;
    }
    ~OverlayScene() { Screen.Device = nullptr; }
    template <typename Draw> void Frame(Draw draw)
    {
        Gl.Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Gl.Device->BeginScene();
        draw();
        Gl.Device->EndScene();
        glFinish();
    }

    BenchDevice Gl;
    TVexelScreen Screen{nullptr};
    TKarst3D_Textures Textures{""};
    TKarst3D_Render Render;
    TKarst3D_Camera Camera;
};

void BM_OctreeOverlayBatched(benchmark::State& state)
{
    OverlayScene scene;
    if (!scene.Open()) {
        state.SkipWithError("no GL device");
        return;
    }
    auto draw = [&scene] { scene.Render.Octree->DebugDraw(scene.Render); };
    scene.Frame(draw); // the batch and the shaders are made outside the timing
    for (auto _ : state)
        scene.Frame(draw);
}

void BM_OctreeOverlayLineByLine(benchmark::State& state)
{
    OverlayScene scene;
    if (!scene.Open()) {
        state.SkipWithError("no GL device");
        return;
    }
    auto draw = [&scene] {
        scene.Render.Octree->DebugDraw(
            [&scene](const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour) {
                scene.Render.DrawLine(from, to, colour);
            });
    };
    scene.Frame(draw);
    for (auto _ : state)
        scene.Frame(draw);
}
}

BENCHMARK(BM_OctreeOverlayBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeOverlayLineByLine)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunDrawingBenchmarks(argc, argv); }
