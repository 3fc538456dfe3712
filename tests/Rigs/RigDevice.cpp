/*
 * Opens a Direct3D 9 device on a hidden SDL window or headless, and copies a surface's pixels back
 * to main memory. Both open methods start by calling Close, so one RigDevice can be opened again
 * and again. They report failure by returning false with a text in Error; what was made before the
 * failing step stays in the object until the next Close. The readback functions take a bare device
 * and surface, so they do not depend on RigDevice.
 */
#include "RigDevice.h"

#include <cstring>

bool KeepVideoLoaded()
{
    // A function-local static is initialised once, so later calls return the first result, even a
    // failed one. The GL library is not loaded when video did not start.
    static const bool loaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    return loaded;
}

bool RigDevice::OpenWindow(const RigWindow& window)
{
    Close();
    D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION)); // video and GL stay up from here
    if (!D3D) {
        Error = "no Direct3D object";
        return false;
    }
    D3D->MaskCapabilities(window.Mask);
    D3D9PrepareWindow(window.Alpha);
    // A WindowSide of 0 falls back to the back buffer's size. With Width 64, Height 32 and
    // WindowSide 100 the window is 100 by 100 while the back buffer stays 64 by 32.
    const int windowWidth = window.WindowSide != 0 ? window.WindowSide : window.Width;
    const int windowHeight = window.WindowSide != 0 ? window.WindowSide : window.Height;
    Window = SDL_CreateWindow("rig", 0, 0, windowWidth, windowHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (Window == nullptr) {
        Error = SDL_GetError();
        return false;
    }
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = UINT(window.Width);
    params.BackBufferHeight = UINT(window.Height);
    params.BackBufferFormat = window.Alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
    params.hDeviceWindow = Window;
    params.EnableAutoDepthStencil = TRUE;
    params.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (window.Immediate)
        params.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (FAILED(D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, Window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &params, Dev.ReleaseAndGetAddressOf()))) {
        Error = "no GL device on the window";
        return false;
    }
    return true;
}

bool RigDevice::OpenHeadless(const RigHeadless& headless)
{
    Close();
    D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!D3D) {
        Error = "no Direct3D object";
        return false;
    }
    D3DPRESENT_PARAMETERS params;
    params.BackBufferWidth = UINT(headless.Width);
    params.BackBufferHeight = UINT(headless.Height);
    params.EnableAutoDepthStencil = headless.Depth ? TRUE : FALSE;
    if (FAILED(D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_NULLREF, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &params, Dev.ReleaseAndGetAddressOf()))) {
        Error = "no headless device";
        return false;
    }
    return true;
}

void RigDevice::Close()
{
    // The window goes last because the device was created on it. Clearing Window lets Close run
    // again, as it does from both open methods and the destructor, without destroying the window
    // twice.
    Dev.Reset();
    D3D.Reset();
    if (Window != nullptr)
        SDL_DestroyWindow(Window);
    Window = nullptr;
}

bool ReadSurface(IDirect3DDevice9* device, IDirect3DSurface9* surface, std::vector<uint32_t>& pixels, UINT& width)
{
    D3DSURFACE_DESC desc;
    surface->GetDesc(&desc);
    width = desc.Width;
    // Filled before the first step that can fail, so a false return still leaves width times
    // height zeros.
    pixels.assign(size_t(desc.Width) * desc.Height, 0);
    ComPtr<IDirect3DSurface9> copy;
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   copy.ReleaseAndGetAddressOf(), nullptr)) ||
        FAILED(device->GetRenderTargetData(surface, copy.Get())))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    // Copied row by row because Pitch, the byte distance between locked rows, may be larger than
    // the width * 4 bytes of a packed output row.
    for (UINT y = 0; y < desc.Height; ++y)
        std::memcpy(&pixels[size_t(y) * desc.Width], static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch,
                    desc.Width * 4);
    copy->UnlockRect();
    return true;
}

bool ReadRenderTarget(IDirect3DDevice9* device, std::vector<uint32_t>& pixels, UINT& width)
{
    ComPtr<IDirect3DSurface9> target;
    if (FAILED(device->GetRenderTarget(0, target.ReleaseAndGetAddressOf()))) {
        // Without a surface there is no size to fill with zeros, so here the pixels come back
        // empty.
        pixels.clear();
        width = 0;
        return false;
    }
    return ReadSurface(device, target.Get(), pixels, width);
}
