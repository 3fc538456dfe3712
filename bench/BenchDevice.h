// A GL device on a hidden window for the benchmarks that draw for real (800 x 600 unless
// told otherwise, no vertical sync).
#pragma once

#include "D3D9.h"

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <cstdlib>

class BenchDevice
{
public:
    // False when no window or device can be had.
    bool Open(int width = 800, int height = 600)
    {
        Window = SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        if (!Window || !D3D)
            return false;
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = UINT(width);
        params.BackBufferHeight = UINT(height);
        params.hDeviceWindow = Window;
        params.EnableAutoDepthStencil = TRUE;
        params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return SUCCEEDED(D3D->CreateDevice(0, D3DDEVTYPE_HAL, Window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                           Device.ReleaseAndGetAddressOf()));
    }
    ~BenchDevice()
    {
        Device.Reset();
        D3D.Reset();
        if (Window)
            SDL_DestroyWindow(Window);
    }

    SDL_Window* Window = nullptr;
    ComPtr<IDirect3D9> D3D;
    ComPtr<IDirect3DDevice9> Device;
};

// The main of a benchmark program that draws: SDL's offscreen driver and the software
// rasteriser unless the environment chose others.
inline int RunDrawingBenchmarks(int argc, char** argv)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
