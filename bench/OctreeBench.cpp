// The octree overlay's frame cost at 800 x 600 on the GL device: its 56172 lines as one
// line-list draw from memory, against one draw call per line through the renderer's line
// buffer (how the lines were once drawn). Both end with glFinish, so the drawing is counted.
#include "BenchMain.h"
#include "D3D9.h"
#include "Karst3DQuadTree.h"
#include "RenderRig.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

namespace
{
constexpr int kWidth = 800, kHeight = 600;

// The render rig at 800 x 600, looking at the octree from outside, lighting off.
class OverlayScene
{
public:
    bool Open()
    {
        if (!Device.OpenWindow({.Width = kWidth, .Height = kHeight, .Immediate = true}))
            return false;
        Rig.Wire(Device.Dev.Get());
        Rig.Camera.Position = {700, 300, -9500};
        Rig.Camera.Rotation = {0.2f, 0.1f, 0};
        Rig.Camera.Apply(&Rig.Screen);
        Device.Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        return true;
    }
    template <typename Draw> void Frame(Draw draw)
    {
        Device.Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Device.Dev->BeginScene();
        draw();
        Device.Dev->EndScene();
        glFinish();
    }

    RigDevice Device;
    RenderRig Rig; // goes before the device
};

void BM_OctreeOverlayBatched(benchmark::State& state)
{
    OverlayScene scene;
    if (!scene.Open()) {
        state.SkipWithError("no GL device");
        return;
    }
    auto draw = [&scene] { scene.Rig.Render.Octree->DebugDraw(scene.Rig.Render); };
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
        scene.Rig.Render.Octree->DebugDraw(
            [&scene](const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour) {
                scene.Rig.Render.DrawLine(from, to, colour);
            });
    };
    scene.Frame(draw);
    for (auto _ : state)
        scene.Frame(draw);
}
}

BENCHMARK(BM_OctreeOverlayBatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OctreeOverlayLineByLine)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv, {.SoftwareGL = true}); }
