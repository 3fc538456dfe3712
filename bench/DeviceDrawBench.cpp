// What a frame of sprites costs on the device: many small textured, alpha-blended quads per
// frame at 800 x 600, drawn from user memory or from a streaming vertex buffer, with the GL
// state cache on and off.
//
// BM_DepthClearAfterSprites: the frame with a depth-only clear after its draws, as the engine
// clears depth for its GUI, on two devices in turn: one that writes the stencil along with
// the depth while it holds one value, and one with that path masked (dcWholeStencilClear),
// which clears the depth alone and keeps the stencil texel by texel. cpu_ratio is the masked
// device's CPU time of all threads per frame (the rasteriser's too; each frame ends with
// glFinish) over the other's; above 1 the path pays.
#include "BenchMain.h"
#include "D3D9.h"
#include "RigDevice.h"

#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace
{
// The field order and sizes must match kSpriteFVF: 16 bytes of position with rhw, 4 of colour and
// 8 of texture coordinates, 28 in all. A field added here needs its flag there, or the device
// reads the vertices wrongly.
struct SpriteVertex
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kSpriteFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr int kWidth = 800, kHeight = 600;
constexpr int kTextures = 8;
constexpr int kQuadsPerTexture = 64;

// The GL device at 800 x 600 with eight textures and a ring of quads.
class Scene : public RigDevice
{
public:
    bool Open(uint32_t mask = 0)
    {
        if (!OpenWindow({.Width = kWidth, .Height = kHeight, .Immediate = true, .Mask = mask}))
            return false;
        for (int i = 0; i < kTextures; ++i)
            Textures.push_back(MakeTexture(uint32_t(i)));
        Dev->CreateVertexBuffer(kTextures * kQuadsPerTexture * 6 * sizeof(SpriteVertex),
                                D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, kSpriteFVF, D3DPOOL_SYSTEMMEM,
                                Ring.ReleaseAndGetAddressOf(), nullptr);
        Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        Dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        Dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        Dev->SetFVF(kSpriteFVF);
        return true;
    }

    // The textures and the ring, then the device.
    ~Scene()
    {
        Ring.Reset();
        Textures.clear();
    }

    // One frame drawn one quad per call from user memory.
    void FrameFromUserMemory()
    {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        Dev->BeginScene();
        for (int t = 0; t < kTextures; ++t) {
            Dev->SetTexture(0, Textures[size_t(t)].Get());
            for (int q = 0; q < kQuadsPerTexture; ++q) {
                SpriteVertex v[6];
                Quad(t, q, v);
                // The call has consumed the vertices when it returns, so the array on the stack
                // can be reused for the next quad. This makes 512 draw calls a frame, against 8 in
                // FrameFromRing.
                Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(SpriteVertex));
            }
        }
        Dev->EndScene();
        Dev->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // One frame written into a streaming buffer and drawn one call per texture; with depth
    // cleared at its start and again after its draws.
    void FrameFromRing(bool depthClears = false)
    {
        Dev->Clear(0, nullptr, depthClears ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
        Dev->BeginScene();
        Dev->SetStreamSource(0, Ring.Get(), 0, sizeof(SpriteVertex));
        const UINT quadBytes = 6 * sizeof(SpriteVertex);
        for (int t = 0; t < kTextures; ++t) {
            void* data = nullptr;
            const UINT first = UINT(t * kQuadsPerTexture);
            Ring->Lock(first * quadBytes, kQuadsPerTexture * quadBytes, &data,
                       t == 0 ? D3DLOCK_DISCARD : D3DLOCK_NOOVERWRITE);
            auto* vertices = static_cast<SpriteVertex*>(data);
            for (int q = 0; q < kQuadsPerTexture; ++q)
                Quad(t, q, vertices + q * 6);
            Ring->Unlock();
            Dev->SetTexture(0, Textures[size_t(t)].Get());
            Dev->DrawPrimitive(D3DPT_TRIANGLELIST, first * 6, kQuadsPerTexture * 2);
        }
        if (depthClears)
            Dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        Dev->EndScene();
        Dev->Present(nullptr, nullptr, nullptr, nullptr);
    }

private:
    ComPtr<IDirect3DTexture9> MakeTexture(uint32_t seed)
    {
        ComPtr<IDirect3DTexture9> texture;
        Dev->CreateTexture(32, 32, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr);
        D3DLOCKED_RECT locked;
        texture->LockRect(0, &locked, nullptr, 0);
        // Rows are stepped by Pitch in bytes, since a locked row may be longer than 32 texels.
        // Alpha is (x ^ y) * 8, from 0 on the diagonal to 248, so the blending meets many
        // different values.
        for (UINT y = 0; y < 32; ++y)
            for (UINT x = 0; x < 32; ++x)
                reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch))[x] =
                    D3DCOLOR_ARGB((x ^ y) * 8, seed * 30, x * 8, y * 8);
        texture->UnlockRect(0);
        return texture;
    }

    // Scatters the quads by fixed steps, so every run draws the same picture. The remainders keep
    // each 32-pixel quad inside the target: t = 1, q = 10 gives x = 461 and y = 547, whose lower
    // edge is 579 of 600.
    static void Quad(int t, int q, SpriteVertex* v)
    {
        const float x = float((q * 37 + t * 91) % (kWidth - 32)), y = float((q * 53 + t * 17) % (kHeight - 32));
        const D3DCOLOR c = 0xC0FFFFFF;
        v[0] = {x, y, 0.5f, 1, c, 0, 0};
        v[1] = {x + 32, y, 0.5f, 1, c, 1, 0};
        v[2] = {x, y + 32, 0.5f, 1, c, 0, 1};
        // The second triangle reuses the corners of the shared diagonal, so v[1] and v[2] must be
        // written first.
        v[3] = v[1];
        v[4] = {x + 32, y + 32, 0.5f, 1, c, 1, 1};
        v[5] = v[2];
    }

    std::vector<ComPtr<IDirect3DTexture9>> Textures;
    ComPtr<IDirect3DVertexBuffer9> Ring;
};

void Run(benchmark::State& state, bool ring)
{
    Scene scene;
    if (!scene.Open()) {
        state.SkipWithError("no device");
        return;
    }
    // The benchmark argument picks the cache setting, 1 for on and 0 for off. It is applied after
    // Open, so the setup calls run under the device's initial setting.
    scene.Dev->SetStateCaching(state.range(0) != 0);
    for (auto _ : state)
        ring ? scene.FrameFromRing() : scene.FrameFromUserMemory();
    state.counters["quads/frame"] = kTextures * kQuadsPerTexture;
    // Items are quads, 512 a frame, so the reported rate is quads per second and can be compared
    // between the two ways of drawing.
    state.SetItemsProcessed(state.iterations() * kTextures * kQuadsPerTexture);
}

void SpritesFromUserMemory(benchmark::State& state) { Run(state, false); }

void SpritesFromStreamingBuffer(benchmark::State& state) { Run(state, true); }

double CpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// One frame with its depth clears, drawn to the end; its CPU time of all threads is added.
void TimedFrame(Scene& scene, double& cpu)
{
    const double begin = CpuMilliseconds();
    scene.FrameFromRing(true);
    glFinish(); // Present left the scene's context current
    cpu += CpuMilliseconds() - begin;
}

void BM_DepthClearAfterSprites(benchmark::State& state)
{
    Scene whole, masked;
    if (!whole.Open() || !masked.Open(dcWholeStencilClear)) {
        state.SkipWithError("no device");
        return;
    }
    double wholeCpu = 0, maskedCpu = 0;
    for (int i = 0; i < 3; ++i) // programs made outside the timing
        TimedFrame(whole, wholeCpu), TimedFrame(masked, maskedCpu);
    wholeCpu = maskedCpu = 0;
    for (auto _ : state) {
        TimedFrame(whole, wholeCpu);
        TimedFrame(masked, maskedCpu);
    }
    D3D9Statistics statistics;
    whole.Dev->GetStatistics(&statistics);
    const double frames = double(state.iterations());
    state.counters["whole_cpu_ms"] = wholeCpu / frames;
    state.counters["masked_cpu_ms"] = maskedCpu / frames;
    state.counters["cpu_ratio"] = maskedCpu / wholeCpu;
    state.counters["stencil_written"] = double(statistics.DepthClearsWithStencil) / (frames + 3);
}
}

BENCHMARK(SpritesFromUserMemory)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(SpritesFromStreamingBuffer)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DepthClearAfterSprites)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
