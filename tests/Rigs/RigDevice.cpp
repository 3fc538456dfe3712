/*
 * Makes a Direct3D 9 style device on an SDL window or with no window, and reads pixels back from a
 * surface or from what a window shows. OpenWindow and OpenHeadless close what was open, then make
 * the Direct3D object and the device, and put the reason for a failure in Error. What a failed
 * open had made by then stays until Close, which the destructor also calls. The readers give
 * tightly packed rows, top row first, whatever the source's pitch or row order.
 */
#include "RigDevice.h"

// Keeps the EGL headers from including Xlib, so its types and macros come in only with
// SDL_syswm.h, after the GL headers.
#define EGL_NO_X11 1
#include <EGL/egl.h>
// Makes the GL headers declare glBindFramebuffer, which is called directly below; it has to be
// defined before either of them is included.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL2/SDL_syswm.h> // Xlib and its macros from here on
#include <X11/Xutil.h>

#include <cstring>

bool KeepVideoLoaded()
{
    // The static is set on the first call only: later calls return the same answer, and a failure
    // is not tried again.
    static const bool loaded = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 && SDL_GL_LoadLibrary(nullptr) == 0;
    return loaded;
}

Uint32 RigWindowFlags()
{
    // SDL gives null until video is initialised; that counts as offscreen, so the window is
    // hidden.
    const char* driver = SDL_GetCurrentVideoDriver();
    const bool offscreen = driver == nullptr || std::strcmp(driver, "offscreen") == 0;
    return SDL_WINDOW_OPENGL | (offscreen ? SDL_WINDOW_HIDDEN : 0);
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
    // GL attributes count when the window is created, so this has to follow D3D9PrepareWindow and
    // come before SDL_CreateWindow.
    if (!window.Stencil)
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
    // With WindowSide 32 and a 64 x 48 back buffer, the window is 32 x 32 and the back buffer
    // stays 64 x 48.
    const int windowWidth = window.WindowSide != 0 ? window.WindowSide : window.Width;
    const int windowHeight = window.WindowSide != 0 ? window.WindowSide : window.Height;
    Window = SDL_CreateWindow("rig", 0, 0, windowWidth, windowHeight, RigWindowFlags());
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
    // The device is released before the object and the window it was made from. Window ends as
    // null, so a second Close, such as the destructor's, does not destroy it again.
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
    // Sized and zeroed before the calls that can fail, so a false result still leaves Width x
    // Height pixels.
    pixels.assign(size_t(desc.Width) * desc.Height, 0);
    ComPtr<IDirect3DSurface9> copy;
    // The texels are copied into a system memory surface of the same size, since that one can be
    // locked for reading.
    if (FAILED(device->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   copy.ReleaseAndGetAddressOf(), nullptr)) ||
        FAILED(device->GetRenderTargetData(surface, copy.Get())))
        return false;
    D3DLOCKED_RECT locked;
    if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
        return false;
    // Goes row by row because the pitch may be larger than the texels need: a row 10 wide fills 40
    // bytes, but the next may start at byte 64.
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
        // Without a target there is no size to report, so the result is empty here, not
        // zero-filled as when ReadSurface fails.
        pixels.clear();
        width = 0;
        return false;
    }
    return ReadSurface(device, target.Get(), pixels, width);
}

bool ReadPresented(SDL_Window* window, std::vector<uint32_t>& pixels, int& width, int& height)
{
    pixels.clear();
    SDL_GL_GetDrawableSize(window, &width, &height);
    if (width <= 0 || height <= 0)
        return false;
    pixels.assign(size_t(width) * size_t(height), 0);
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version and fails when it is not filled in.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (image == nullptr)
            return false;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels[size_t(y) * size_t(width) + size_t(x)] = 0xFF000000u | uint32_t(XGetPixel(image, x, y));
        XDestroyImage(image);
        return true;
    }
    // SDL's offscreen driver draws into a pbuffer that keeps the window's first size.
    EGLint w = 0, h = 0;
    // These calls ask about the context current on this thread. When there is no surface, the size
    // SDL gave is kept.
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    if (surface != EGL_NO_SURFACE && eglQuerySurface(display, surface, EGL_WIDTH, &w) &&
        eglQuerySurface(display, surface, EGL_HEIGHT, &h) && w > 0 && h > 0) {
        width = w, height = h;
        pixels.assign(size_t(width) * size_t(height), 0);
    }
    std::vector<uint8_t> rgba(pixels.size() * 4);
    // Framebuffer 0 is the window's own; GL_FRONT does not exist on a framebuffer object that may
    // still be bound.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_FRONT);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // GL returns the bottom row first: at height 48, output row 0 comes from row 47 of
            // rgba. Four bytes a pixel leave no padding between rows.
            const uint8_t* p = &rgba[(size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4];
            // Bytes 10, 20, 30 (hex) become FF102030; the alpha that was read is dropped.
            pixels[size_t(y) * size_t(width) + size_t(x)] =
                0xFF000000u | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
        }
    return glGetError() == GL_NO_ERROR;
}
