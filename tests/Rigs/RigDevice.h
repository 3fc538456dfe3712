// A device for the tests and benchmarks that draw: the GL device on a hidden window (SDL's
// offscreen driver and the software rasteriser under the test programs), or the headless
// device; and a surface's pixels read back. Calls the Direct3D-9-style layer and SDL; knows
// no test framework, so benchmarks use it too.
#pragma once

#include "D3D9.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>
#include <vector>

// How a window device is made.
struct RigWindow
{
    int Width = 64, Height = 64; // the back buffer
    int WindowSide = 0;          // a square window of this side instead of the back buffer's size
    bool Alpha = false;          // an A8R8G8B8 back buffer on a window with alpha, else X8R8G8B8
    bool Stencil = true;         // the window asks for a stencil buffer (else for none)
    bool Immediate = false;      // presents without waiting for the vertical sync
    uint32_t Mask = 0;           // capabilities hidden from the device (IDirect3D9::MaskCapabilities)
};

// How a headless device is made.
struct RigHeadless
{
    int Width = 0, Height = 0; // the back buffer (0: the device's own default)
    bool Depth = false;        // with a depth buffer (depth test on by default)
};

// SDL video and the GL library up for the rest of the process (so the leak checker can still
// name the driver's own allocations at exit); false when they cannot start.
bool KeepVideoLoaded();

// The flags of a rig's window: OpenGL, and hidden on SDL's offscreen driver. On a real display
// the window is shown, since an unmapped one keeps nothing of what is presented to it.
Uint32 RigWindowFlags();

class RigDevice
{
public:
    RigDevice() = default;
    ~RigDevice() { Close(); }
    RigDevice(const RigDevice&) = delete;
    RigDevice& operator=(const RigDevice&) = delete;

    // The GL device on a new window (RigWindowFlags); false, with Error saying why, when either cannot be had.
    bool OpenWindow(const RigWindow& window);
    // The headless device (no window, no GL); false, with Error, when none can be had.
    bool OpenHeadless(const RigHeadless& headless);
    // The device, then its window.
    void Close();

    SDL_Window* Window = nullptr;
    ComPtr<IDirect3D9> D3D;
    ComPtr<IDirect3DDevice9> Dev;
    std::string Error;
};

// A surface's texels as A8R8G8B8 values, row 0 at the top, and its width; false when they
// cannot be read (the pixels are then zero, as many as the surface has).
bool ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<uint32_t>& pixels, UINT& width);
// What the window shows after a present, as A8R8G8B8 values with row 0 at the top, and its
// size: on SDL's offscreen driver the front buffer of the current context, on X11 the window's
// contents as the X server has them (a GLX front buffer cannot be read back). False when
// nothing can be read.
bool ReadPresented(SDL_Window* window, std::vector<uint32_t>& pixels, int& width, int& height);

// ReadSurface of the device's current render target.
bool ReadRenderTarget(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width);
