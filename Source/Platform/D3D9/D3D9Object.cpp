// The Direct3D object: SDL video and the GL library for the process, the adapter queries
// (which work before any device), and device creation with its two kinds of retry. Also the
// device layer's log sink and the GL object deleters.
#include "D3D9Internal.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{
// Shared by the whole process; while it is null, Log writes to stderr.
void (*LogSink)(const char* line) = nullptr;
}

void D3D9SetLogSink(void (*sink)(const char* line)) { LogSink = sink; }

namespace D3D9Impl
{
// Lines longer than 1023 characters are cut off. A sink receives the bare text, without the prefix
// or the newline that stderr output gets.
void Log(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (LogSink)
        LogSink(line);
    else
        std::fprintf(stderr, "D3D9: %s\n", line);
}

void CheckGL(const char* where)
{
#ifndef NDEBUG
    // GL may hold several error flags at once and returns one per call, so the loop drains them.
    // Otherwise a leftover would be blamed on a later place.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        Log("GL error 0x%04X in %s", unsigned(error), where);
#else
    (void)where;
#endif
}

// These deleters wrap the GL calls that take a count and a pointer, so that each kind of object
// can be freed by a function of one name. They do not touch the state cache; a name that may be
// cached must also go through GLStateCache::Forget.
void DeleteTexture(GLuint name) { glDeleteTextures(1, &name); }

void DeleteBuffer(GLuint name) { glDeleteBuffers(1, &name); }

void DeleteFramebuffer(GLuint name) { glDeleteFramebuffers(1, &name); }

void DeleteRenderbuffer(GLuint name) { glDeleteRenderbuffers(1, &name); }

void DeleteProgram(GLuint name) { glDeleteProgram(name); }

void DeleteSampler(GLuint name) { glDeleteSamplers(1, &name); }

namespace
{
// Truncates to the target size and always terminates. The text goes through "%s" so that a percent
// sign in it is not taken as a format.
void CopyText(char* target, size_t size, const std::string& text) { std::snprintf(target, size, "%s", text.c_str()); }

// The framebuffer attributes windows are made with now.
std::array<int, 7> FramebufferAttributes()
{
    std::array<int, 7> values{};
    const SDL_GLattr names[] = {SDL_GL_RED_SIZE,   SDL_GL_GREEN_SIZE,   SDL_GL_BLUE_SIZE,   SDL_GL_ALPHA_SIZE,
                                SDL_GL_DEPTH_SIZE, SDL_GL_STENCIL_SIZE, SDL_GL_DOUBLEBUFFER};
    for (size_t i = 0; i < values.size(); ++i)
        SDL_GL_GetAttribute(names[i], &values[i]);
    return values;
}

// The adapter probe's hidden 1x1 window and the context made on it with a device's attributes,
// kept for the first device, which takes the context over while windows are made as the probe's
// was (a context draws a window with its own framebuffer configuration).
struct Probe
{
    SDL_Window* Window = nullptr;
    SDL_GLContext Context = nullptr;
    std::array<int, 7> Framebuffer{};

    void Release()
    {
        if (Context)
            SDL_GL_DeleteContext(Context);
        if (Window)
            SDL_DestroyWindow(Window);
        Context = nullptr;
        Window = nullptr;
    }
};

// GL_RENDERER through a probe; empty if none can be had.
std::string ProbeRenderer(Probe& probe)
{
    SDL_Window* previousWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext previousContext = SDL_GL_GetCurrentContext();
    probe.Framebuffer = FramebufferAttributes();
    probe.Window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!probe.Window)
        return std::string();
    std::string renderer;
    UseContextAttributes(false);
    if ((probe.Context = SDL_GL_CreateContext(probe.Window))) {
        const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        renderer = text ? text : "";
        SDL_GL_MakeCurrent(probe.Window, nullptr);
    }
    if (previousContext)
        SDL_GL_MakeCurrent(previousWindow, previousContext);
    return renderer;
}

class Direct3D final : public RefCounted<IDirect3D9>
{
public:
    ~Direct3D() override { Spare.Release(); }

    UINT GetAdapterCount() override { return 1; }

    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        SDL_DisplayMode desktop;
        if (!mode || adapter != 0 || SDL_GetDesktopDisplayMode(0, &desktop) != 0)
            return D3DERR_INVALIDCALL;
        mode->Width = UINT(desktop.w);
        mode->Height = UINT(desktop.h);
        mode->RefreshRate = UINT(desktop.refresh_rate);
        // Only a 16-bit desktop is reported as R5G6B5; every other depth is presented as X8R8G8B8.
        mode->Format = SDL_BITSPERPIXEL(desktop.format) == 16 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8;
        return D3D_OK;
    }

    HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        if (!identifier || adapter != 0)
            return D3DERR_INVALIDCALL;
        if (!Probed) {
            Renderer = ProbeRenderer(Spare);
            Probed = true;
        }
        *identifier = D3DADAPTER_IDENTIFIER9{};
        CopyText(identifier->Driver, sizeof identifier->Driver, "OpenGL");
        CopyText(identifier->Description, sizeof identifier->Description, Renderer);
        CopyText(identifier->DeviceName, sizeof identifier->DeviceName, "display0");
        return D3D_OK;
    }

    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override
    {
        if (!caps || adapter != 0)
            return D3DERR_INVALIDCALL;
        // Capabilities are asked of a temporary headless device, which is released before
        // returning. That makes this call costly, but it needs no window from the caller.
        IDirect3DDevice9* device = nullptr;
        DeviceSetup setup;
        setup.Headless = true;
        if (FAILED(Device::Create(setup, reinterpret_cast<Device**>(&device))))
            return D3DERR_NOTAVAILABLE;
        const HRESULT result = device->GetDeviceCaps(caps);
        // The temporary device knows nothing of the type the caller asked about, so that field is
        // overwritten.
        caps->DeviceType = deviceType;
        device->Release();
        return result;
    }

    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT, D3DFORMAT backBufferFormat, BOOL) override
    {
        // Software and reference devices are refused. The display format and the windowed flag
        // play no part in the answer, and an unknown back buffer format is accepted.
        if (adapter != 0 || deviceType == D3DDEVTYPE_REF || deviceType == D3DDEVTYPE_SW)
            return D3DERR_NOTAVAILABLE;
        const bool known = backBufferFormat == D3DFMT_UNKNOWN || backBufferFormat == D3DFMT_X8R8G8B8 ||
                           backBufferFormat == D3DFMT_A8R8G8B8 || backBufferFormat == D3DFMT_R5G6B5;
        return known ? D3D_OK : D3DERR_NOTAVAILABLE;
    }

    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override
    {
        if (!params || !device || adapter != 0)
            return D3DERR_INVALIDCALL;
        *device = nullptr;
        DeviceSetup setup;
        setup.Params = *params;
        setup.CapabilityMask = Mask;
        setup.Headless = deviceType == D3DDEVTYPE_NULLREF;
        setup.Permissive = (behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
        setup.Window = static_cast<SDL_Window*>(params->hDeviceWindow ? params->hDeviceWindow : focusWindow);
        if (!setup.Headless) {
            if (deviceType != D3DDEVTYPE_HAL)
                return D3DERR_NOTAVAILABLE;
            if (!setup.Window)
                return D3DERR_INVALIDCALL;
        }
        if (!setup.Headless && !setup.Permissive && Spare.Framebuffer == FramebufferAttributes())
            setup.Context = std::exchange(Spare.Context, nullptr);
        Device* created = nullptr;
        const HRESULT result = Device::Create(setup, &created);
        Spare.Release(); // its window, and a context the retry cannot use
        if (FAILED(result))
            return result;
        if (!setup.Headless && !Probed) {
            Renderer = created->GetCapabilityRecord().Renderer;
            Probed = true;
        }
        *device = created;
        return D3D_OK;
    }

    // The mask is copied into the setup by CreateDevice, so it affects only devices created
    // afterwards.
    void MaskCapabilities(uint32_t mask) override { Mask = mask; }

private:
    uint32_t Mask = 0;
    bool Probed = false;
    std::string Renderer;
    Probe Spare;
};
}
}

// Must run before the application creates its window, because SDL reads these attributes at window
// creation. Video is started only if it is not yet running.
void D3D9PrepareWindow(bool alpha)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return; // the attributes need video; the window will say why it cannot be made
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, alpha ? 8 : 0);
}

IDirect3D9* Direct3DCreate9(UINT)
{
    // SDL video and the GL library start once per process and stay up: the application's
    // SDL_Quit ends them (quitting here would close its windows, unloading GL would drop the
    // driver while it still holds memory).
    static bool videoReady = false;
    // The second test covers an application that has quit SDL since the last call: the flag is
    // still set, but video has to be started again.
    if (!videoReady || !SDL_WasInit(SDL_INIT_VIDEO)) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            D3D9Impl::Log("video cannot start: %s", SDL_GetError());
            return nullptr;
        }
        if (SDL_GL_LoadLibrary(nullptr) != 0) {
            D3D9Impl::Log("no GL library: %s", SDL_GetError());
            // Gives back the video start made just above, so that a failed call leaves SDL as it
            // found it.
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return nullptr;
        }
        videoReady = true;
    }
    return new D3D9Impl::Direct3D();
}
