// Costs of the texture utilities: loading an image file as the texture cache does, making a
// video frame's texture from a BMP in memory, and the glow's per-frame copy of the back
// buffer into the screen texture.
#include "BenchMain.h"
#include "D3DXTexture.h"
#include "D3D9.h"
#include "RigDevice.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Write callback for stb_image_write, which may hand over a file in several pieces, so each piece
// is added to the string behind context.
void Append(void* context, void* data, int size)
{
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), size_t(size));
}

std::string Image(bool png, int w, int h)
{
    // Three bytes a pixel, no row padding. The cast comes first so that the whole product is
    // worked out in size_t.
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    // The pattern wraps at 256: byte 36 is 252, byte 37 is 259 - 256 = 3.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint8_t(i * 7);
    std::string out;
    if (png)
        stbi_write_png_to_func(Append, &out, w, h, 3, rgb.data(), w * 3);
    else
        stbi_write_bmp_to_func(Append, &out, w, h, 3, rgb.data());
    return out;
}

// The headless device, or the GL device on an 800 x 600 window.
struct Devices : RigDevice
{
    explicit Devices(bool gl)
    {
        if (gl)
            OpenWindow({.Width = 800, .Height = 600});
        else
            OpenHeadless({.Width = 800, .Height = 600});
    }
};

void BM_LoadPngWithMips(benchmark::State& state)
{
    // The device and the encoded image are made before the loop, so only decoding, texture
    // creation and release are timed.
    Devices devices(false);
    std::string png = Image(true, 300, 200);
    for (auto _ : state) {
        ComPtr<IDirect3DTexture9> texture;
        // The defaults ask for sides rounded up to powers of two and a full mip chain: 300 x 200
        // becomes 512 x 256, with 10 levels down to 1 x 1.
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(devices.Dev.Get(), png.data(), UINT(png.size()), D3DX_DEFAULT,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                         D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                         texture.ReleaseAndGetAddressOf());
        benchmark::DoNotOptimize(hr);
    }
}
BENCHMARK(BM_LoadPngWithMips)->Unit(benchmark::kMillisecond);

void BM_VideoFrameTexture(benchmark::State& state)
{
    Devices devices(false);
    std::string bmp = Image(false, 320, 240);
    for (auto _ : state) {
        ComPtr<IDirect3DTexture9> texture;
        // The colour key is opaque red. Neighbouring bytes of the test image differ by 7, so green
        // and blue are never both 0 and no pixel matches: the run pays for the comparison without
        // changing a texel.
        HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            devices.Dev.Get(), bmp.data(), UINT(bmp.size()), 0, 0, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
            D3DX_FILTER_NONE, D3DX_FILTER_NONE, 0xFFFF0000u, nullptr, nullptr, texture.ReleaseAndGetAddressOf());
        benchmark::DoNotOptimize(hr);
    }
}
BENCHMARK(BM_VideoFrameTexture)->Unit(benchmark::kMillisecond);

void BM_BackBufferToScreenTexture(benchmark::State& state)
{
    Devices devices(true);
    // The constructor drops the result of OpenWindow, so this test is what ends the run when there
    // is no device.
    if (!devices.Dev) {
        state.SkipWithError("no GL device");
        return;
    }
    // Declared after devices, so these references are released before the device is.
    ComPtr<IDirect3DSurface9> backBuffer, target;
    ComPtr<IDirect3DTexture9> screen;
    devices.Dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, backBuffer.ReleaseAndGetAddressOf());
    // The same size as the back buffer, so the copy below needs no scaling and can run with
    // D3DX_FILTER_NONE.
    devices.Dev->CreateTexture(800, 600, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                               screen.ReleaseAndGetAddressOf(), nullptr);
    if (!backBuffer || !screen) {
        state.SkipWithError("no back buffer or render target");
        return;
    }
    // The surface is fetched once, which leaves only the copy inside the timed loop.
    screen->GetSurfaceLevel(0, target.ReleaseAndGetAddressOf());
    for (auto _ : state) {
        HRESULT hr = D3DXLoadSurfaceFromSurface(target.Get(), nullptr, nullptr, backBuffer.Get(), nullptr, nullptr,
                                                D3DX_FILTER_NONE, 0);
        benchmark::DoNotOptimize(hr);
    }
}
BENCHMARK(BM_BackBufferToScreenTexture);
}

// With no BenchSetup passed, RunBenchmarks neither forces software GL nor starts SDL itself.
int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
