// The device's life cycle and frame: context creation, the back-buffer framebuffer, loss and
// reset, present, clear, render targets, resource creation and surface copies.
#include "D3D9Internal.h"

// It has to stand before the EGL header, whose platform part reads it. Xlib defines plain words
// such as None and Bool as macros, and these would rewrite the same words in code that follows.
#define EGL_NO_X11 1 // keeps Xlib's macros out
#include <EGL/egl.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace D3D9Impl
{
namespace
{
// Walks the driver's indexed extension list and compares whole names, so a name that is merely the
// beginning of a longer one does not match. It needs a current context, which InitGL sees to
// before FillRecord asks.
bool HasExtension(const char* name)
{
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (extension && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

// GL answers null when the query fails. The empty string stands in for it, because FillRecord puts
// the result into strings that cannot be built from null.
const char* GLText(GLenum name)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

RECT FullRect(UINT width, UINT height) { return RECT{0, 0, LONG(width), LONG(height)}; }

// Empty and inverted rectangles fail as well as those that reach outside. Because left is at least
// 0 and less than right, right is positive by the time it is cast to UINT. On an 800 by 600
// surface {0, 0, 800, 600} passes and {0, 0, 801, 600} does not.
bool RectInside(const RECT& r, UINT width, UINT height)
{
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && UINT(r.right) <= width &&
           UINT(r.bottom) <= height;
}

// Swaps rows from both ends towards the middle, in place and with whole pitches, padding included.
// With 5 rows it swaps 0 with 4 and 1 with 3, and row 2 stays where it is.
void FlipRows(CpuLevel& level)
{
    for (UINT top = 0, bottom = level.Height - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = level.Bytes.data() + size_t(top) * level.Pitch;
        std::swap_ranges(a, a + level.Pitch, level.Bytes.data() + size_t(bottom) * level.Pitch);
    }
}

// The two 8-bit formats differ in whether the fourth byte counts as alpha, not in where the bytes
// lie, so UpdateSurface may copy between them without converting.
bool SameTexelLayout(D3DFORMAT a, D3DFORMAT b)
{
    auto eightBit = [](D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; };
    return a == b || (eightBit(a) && eightBit(b));
}
}

// Builds the device in stages: the back buffer's surface object first, then GL (or fixed figures
// when headless), then the default states. When InitGL fails, the half-made device is given up
// through Release and the caller's pointer is left as it was.
HRESULT Device::Create(const DeviceSetup& setup, Device** device)
{
    auto* d = new Device();
    d->Headless = setup.Headless;
    d->Window = setup.Window;
    d->Params = setup.Params;
    d->CapabilityMask = setup.CapabilityMask;
    d->BackBuffer = std::make_unique<SurfaceImpl>(d);
    d->Target = d->BackBuffer.get();
    if (d->Headless) {
        d->Record.Renderer = "Headless";
        d->Record.MaxTextureSize = 8192;
        d->SizeFromParams(d->Params, d->BackWidth, d->BackHeight);
    } else if (!d->InitGL(setup)) {
        d->Release();
        return D3DERR_NOTAVAILABLE;
    }
    d->State.SetDefaults(d->Params.EnableAutoDepthStencil != FALSE);
    d->SamplerDirty.fill(true);
    // The ramp that changes nothing: multiplying by 257 spreads 0 to 255 evenly over 16 bits. 0
    // stays 0, 128 becomes 32896 and 255 becomes 65535.
    for (UINT i = 0; i < 256; ++i)
        d->Gamma.red[i] = d->Gamma.green[i] = d->Gamma.blue[i] = WORD(i * 257);
    // Comes after both branches above, since the target is the back buffer and its size is settled
    // there.
    d->ResetViewportToTarget();
    d->WarmUpPending = !d->Headless;
    *device = d;
    return D3D_OK;
}

// Only the context's own attributes are set, both ways, so that the retry starts clean. The
// framebuffer's stay as the window was made with them: SDL's X11 driver chooses the context's
// configuration from them anew, and Mesa draws the window with the context's configuration,
// not its visual's (reset here, they gave a window made for depth 24 and stencil 8 a depth of
// 32 and no stencil).
void UseContextAttributes(bool permissive)
{
    // A mask of 0 asks for no particular profile, so the permissive try takes what the driver
    // offers. InitGL still turns down a context that reports less than 3.3.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, permissive ? 0 : SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, permissive ? 2 : 3); // 2.1: SDL's own default
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, permissive ? 1 : 3);
    // -1 leaves SDL free to take an accelerated or a software visual, while 1 insists on an
    // accelerated one.
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, permissive ? -1 : 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

// Adopts the context it is given or makes one, checks its version, then creates the objects that
// live as long as the device, and the back buffer last. On false, whatever was already made stays
// in the members, and the destructor frees it when Create releases the device.
bool Device::InitGL(const DeviceSetup& setup)
{
    // The device takes over the given context either way: one that can be made current becomes its
    // own and is deleted with it, and one that cannot is deleted at once and replaced by a new one
    // below.
    if (setup.Context != nullptr && SDL_GL_MakeCurrent(Window, setup.Context) == 0)
        Context = setup.Context;
    else if (setup.Context != nullptr)
        SDL_GL_DeleteContext(setup.Context);
    if (!Context) {
        UseContextAttributes(setup.Permissive);
        Context = SDL_GL_CreateContext(Window);
    }
    if (!Context) {
        Log("no GL context: %s", SDL_GetError());
        return false;
    }
    MakeCurrent();
    FillRecord(setup.CapabilityMask);
    // Major and minor fold into one number for the comparison: 3.3 gives 33, 4.6 gives 46 and 2.1
    // gives 21.
    if (Record.GLMajor * 10 + Record.GLMinor < 33) {
        Log("GL %d.%d (%s) is too old: 3.3 is needed", Record.GLMajor, Record.GLMinor, Record.Renderer.c_str());
        return false;
    }
    // This vertex array stays bound as the device's normal one. DrawBackBufferToWindow binds its
    // own for a single draw and then puts this one back.
    glGenVertexArrays(1, &VertexArray);
    glBindVertexArray(VertexArray);
    // GL otherwise assumes that rows start at multiples of 4 bytes. A row of three 2-byte texels
    // takes 6 bytes, and GL would step 8 and shear the picture. The reads into memory further down
    // count on tight rows too.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFrontFace(GL_CCW);
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION); // flat shading takes the first vertex, as in Direct3D
    glBlendColor(1, 1, 1, 1);                      // Direct3D's blend factor is white until set
    ActiveLights.reserve(kMaxActiveLights);
    for (auto& sampler : Samplers) {
        GLuint name = 0;
        glGenSamplers(1, &name);
        sampler = GLSampler(name);
    }
    // One array serves two kinds of object: names[0] is the buffer, names[1] and names[2] are the
    // framebuffers for reading and drawing.
    GLuint names[3] = {};
    glGenBuffers(1, &names[0]);
    UpRing = GLBuffer(names[0]);
    glBindBuffer(GL_ARRAY_BUFFER, names[0]);
    // The null pointer reserves the storage and leaves its contents undefined until something is
    // written to it.
    glBufferData(GL_ARRAY_BUFFER, kUpRingBytes, nullptr, GL_STREAM_DRAW);
    glGenFramebuffers(2, &names[1]);
    ReadFbo = GLFramebuffer(names[1]);
    DrawFbo = GLFramebuffer(names[2]);
    // The calls above went straight to GL. What the GL wrapper remembers is dropped here, before
    // CreateBackBuffer starts to set state through it.
    GL.Invalidate();
    SizeFromParams(Params, BackWidth, BackHeight);
    if (!CreateBackBuffer(BackWidth, BackHeight, Params.BackBufferFormat))
        return false;
    // Only the immediate interval turns the wait for the display off. The other values, the
    // default among them, swap with an interval of 1. Reset applies the same rule.
    SDL_GL_SetSwapInterval(Params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    CheckGL("CreateDevice");
    return true;
}

// Records what the current context can do. A bit set in the mask switches a feature off even where
// the driver has it, so the code that reads Record takes its fallback path.
void Device::FillRecord(uint32_t mask)
{
    Record.Renderer = GLText(GL_RENDERER);
    Record.Version = GLText(GL_VERSION);
    glGetIntegerv(GL_MAJOR_VERSION, &Record.GLMajor);
    glGetIntegerv(GL_MINOR_VERSION, &Record.GLMinor);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &Record.MaxTextureSize);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // Limited to the stages the device keeps state for. A driver with 32 units still reports no
    // more than kMaxStages.
    Record.MaxTextureUnits = std::min<int>(units, int(kMaxStages));
    Record.S3TC = !(mask & dcS3TC) && HasExtension("GL_EXT_texture_compression_s3tc");
    // Either extension name will do, since both define the same enum value for the query below.
    Record.Anisotropy = !(mask & dcAnisotropy) && (HasExtension("GL_EXT_texture_filter_anisotropic") ||
                                                   HasExtension("GL_ARB_texture_filter_anisotropic"));
    if (Record.Anisotropy)
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &Record.MaxAnisotropy);
    // The copy call has been part of GL since 4.3, hence 43. Older contexts may offer it as an
    // extension. CopyTexels depends on this flag.
    Record.CopyImage =
        !(mask & dcCopyImage) && (Record.GLMajor * 10 + Record.GLMinor >= 43 || HasExtension("GL_ARB_copy_image"));
    // Takes an error these queries may have left, so that it does not turn up later and get blamed
    // on another call.
    glGetError();
}

// A dimension given as 0 is filled in from the window, each on its own: 0 by 600 in a 1024 by 768
// window gives 1024 by 600. The result is at least 1 by 1, so a window that reports no size still
// yields a back buffer GL can make.
void Device::SizeFromParams(const D3DPRESENT_PARAMETERS& params, UINT& width, UINT& height)
{
    int w = int(params.BackBufferWidth), h = int(params.BackBufferHeight);
    if ((w == 0 || h == 0) && Window) {
        int dw = 0, dh = 0;
        WindowFramebufferSize(dw, dh);
        w = w ? w : dw;
        h = h ? h : dh;
    }
    width = UINT(std::max(w, 1));
    height = UINT(std::max(h, 1));
    // A headless device has no window to ask, so 0 by 0 gets a fixed size here instead of the 1 by
    // 1 the lines above left.
    if (Headless && params.BackBufferWidth == 0 && params.BackBufferHeight == 0)
        width = 800, height = 600;
}

// SDL reports the window's size; the surface GL draws may have kept another: SDL's offscreen
// driver draws into an EGL pbuffer made at the window's first size, which no resize changes.
// The surface's own size holds.
void Device::WindowFramebufferSize(int& width, int& height) const
{
    // Both stay 0 when there is no window. UseWindowAsBackBuffer then finds no match,
    // SizeFromParams falls back to its minimum and DrawBackBufferToWindow draws nothing.
    width = height = 0;
    if (Headless || !Window)
        return;
    SDL_GL_GetDrawableSize(Window, &width, &height);
    if (!Context || SDL_GL_GetCurrentContext() != Context || eglGetCurrentContext() == EGL_NO_CONTEXT)
        return; // not an EGL context: the drawable follows the window
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    EGLint w = 0, h = 0;
    // Both queries have to succeed with positive sizes before SDL's answer is replaced, so a
    // failed query leaves the drawable's size standing.
    if (surface != EGL_NO_SURFACE && eglQuerySurface(display, surface, EGL_WIDTH, &w) &&
        eglQuerySurface(display, surface, EGL_HEIGHT, &h) && w > 0 && h > 0)
        width = w, height = h;
}

// Lets the old back buffer go, tries the window first and makes a framebuffer of its own when the
// window will not do. The old one is already gone when this returns false. While the window
// serves, BackFbo stays empty, and binding its name binds the window.
bool Device::CreateBackBuffer(UINT width, UINT height, D3DFORMAT format)
{
    // The wrapper must forget the names before they are deleted. GL may give the same number to a
    // new object, which would then seem to be bound already.
    ForgetGLName(BackFbo.Get());
    ForgetGLName(BackColor.Get());
    BackFbo.Reset();
    BackColor.Reset();
    BackDepth.Reset();
    BackWidth = width;
    BackHeight = height;
    BackIsWindow = UseWindowAsBackBuffer(width, height, format);
    if (!BackIsWindow && !CreateBackBufferFramebuffer(width, height, format))
        return false;
    ClearNewBackBuffer();
    return true;
}

namespace
{
// Asks about the framebuffer bound for drawing, so the caller binds the window first. Old errors
// are drained beforehand, so the check at the end speaks for this query alone. Asking about a
// buffer the window does not have raises an error and counts as 0 bits.
GLint WindowBits(GLenum attachment, GLenum bits)
{
    while (glGetError() != GL_NO_ERROR) {}
    GLint value = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, bits, &value);
    return glGetError() == GL_NO_ERROR ? value : 0;
}
}

// The window serves when its framebuffer has the back buffer's size, a depth buffer of 24 bits
// or more when one is asked for, and alpha when the format has it; alpha it has beyond the
// format's is written as 1 only, so blending reads what a format without alpha reads. A stencil
// buffer it need not have until a stencil state is enabled (MoveBackBufferOffWindow).
bool Device::UseWindowAsBackBuffer(UINT width, UINT height, D3DFORMAT format)
{
    if (CapabilityMask & dcWindowBackBuffer)
        return false;
    int dw = 0, dh = 0;
    WindowFramebufferSize(dw, dh);
    if (UINT(dw) != width || UINT(dh) != height)
        return false;
    // WindowBits queries GL_FRAMEBUFFER, which means the draw binding, so framebuffer 0 has to be
    // bound before the first question.
    GL.DrawFramebuffer(0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    const GLint alpha = WindowBits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE);
    // Kept in a member even when the window is accepted without stencil, because UseStencil reads
    // it later to decide whether the back buffer must move.
    WindowStencil = WindowBits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) >= 8;
    // A window with 24 bits of depth and no stencil serves as long as StencilUsed is false. Once a
    // stencil state has been enabled, a later Reset turns the same window down here, so the back
    // buffer does not return to it.
    if (Params.EnableAutoDepthStencil != FALSE &&
        (WindowBits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) < 24 || (StencilUsed && !WindowStencil)))
        return false;
    const bool formatAlpha = format == D3DFMT_A8R8G8B8;
    if (formatAlpha && alpha < 8)
        return false;
    // Marks a window whose alpha the format does not know about. Clear then writes alpha 1
    // whatever its colour says, and StretchRect restores 1 after a blit.
    WindowAlphaFixed = !formatAlpha && alpha > 0;
    return true;
}

// Does its work on the first call only, since the exchange sets the flag and returns its old
// value. The flag is set even when nothing has to move, because UseWindowAsBackBuffer consults it
// on the next Reset.
void Device::UseStencil()
{
    if (std::exchange(StencilUsed, true) || !BackIsWindow || WindowStencil || Params.EnableAutoDepthStencil == FALSE)
        return;
    if (MoveBackBufferOffWindow())
        Log("the window has no stencil buffer: the back buffer is a framebuffer of the device's own from the first "
            "stencil state on");
    else
        Log("the window has no stencil buffer and the back buffer cannot leave it: stencil states have no buffer");
}

// The picture and the depth drawn so far go with the back buffer, turned over: the window's
// rows run bottom up. Depth goes through memory because a blit copies depth only between
// buffers of one format, and the window's has no stencil beside it.
bool Device::MoveBackBufferOffWindow()
{
    if (!MakeCurrent())
        return false;
    const GLsizei w = GLsizei(BackWidth), h = GLsizei(BackHeight);
    std::vector<GLuint> depth(size_t(w) * size_t(h));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth.data());
    // Leaves the new framebuffer bound for drawing while the window is still bound for reading,
    // which is what the colour blit below needs. On failure the partial objects go and
    // BackIsWindow stays true, so drawing carries on in the window.
    if (!CreateBackBufferFramebuffer(BackWidth, BackHeight, BackBufferFormat())) {
        BackFbo.Reset();
        BackColor.Reset();
        BackDepth.Reset();
        return false;
    }
    BackIsWindow = false;
    // A blit is cut by the scissor rectangle, so one left from earlier drawing would move only
    // part of the picture.
    GL.Enable(GL_SCISSOR_TEST, false);
    // The destination's rows run from h to 0, which turns the picture over: the window's bottom
    // row 0 lands in the last row of the new buffer.
    glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // 24 bits of depth over the stencil the window could not hold: the value a whole clear gave
    // it, else 0. The top row first.
    const GLuint stencil = BackStencil.Uniform ? BackStencil.Value : 0;
    std::vector<GLuint> packed(depth.size());
    // Depth read as unsigned int fills 32 bits, and the top 24 are kept. A depth of 1 reads as
    // 0xFFFFFFFF and with stencil 5 becomes 0xFFFFFF05. The row index turns the rows over: with
    // 600 rows, row 0 is taken from row 599.
    for (size_t y = 0; y < size_t(h); ++y)
        for (size_t x = 0; x < size_t(w); ++x)
            packed[y * size_t(w) + x] = (depth[(size_t(h) - 1 - y) * size_t(w) + x] & 0xFFFFFF00u) | stencil;
    // The new buffer holds this one value throughout, so the record is made to agree with it.
    // Clear relies on that record.
    BackStencil.Hold(uint8_t(stencil));
    GLuint name = 0;
    // The back buffer's depth lives in a renderbuffer, which takes no texels from memory. They go
    // into a temporary texture first and are blitted across from there.
    glGenTextures(1, &name);
    GLTexture texture(name);
    GL.BindTexture(0, GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, packed.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFbo.Get());
    // ReadFbo may still carry the colour texture of an earlier BindReadSurface. It comes off, so
    // that the framebuffer consists of the depth texture alone.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, name, 0);
    // A depth and stencil blit needs the same format on both sides and nearest filtering, and both
    // sides are GL_DEPTH24_STENCIL8. The rows were turned when they were packed, so here they go
    // straight across.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
    // The texture is deleted at the end of this function, so it is detached and forgotten by the
    // wrapper before that.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    ForgetGLName(name);
    Bump(ugViewport); // the programs' rows no longer run bottom up
    CheckGL("MoveBackBufferOffWindow");
    return true;
}

// Colour is a texture, so that the present can sample it and CopyTexels can copy it. Depth and
// stencil share a renderbuffer, which is not sampled. The framebuffer is left bound for drawing.
// On false the members hold what was made, and cleaning up is left to the caller or the
// destructor.
bool Device::CreateBackBufferFramebuffer(UINT width, UINT height, D3DFORMAT format)
{
    GLuint color = 0, depth = 0;
    glGenTextures(1, &color);
    BackColor = GLTexture(color);
    GL.BindTexture(0, GL_TEXTURE_2D, color);
    // Level 0 is the only one there is. GL's default range expects a whole mip chain and would
    // call the texture incomplete under a mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Only an A8R8G8B8 back buffer has alpha to blend with; the others read alpha 1.
    const GLenum colorFormat = format == D3DFMT_A8R8G8B8 ? GL_RGBA8 : GL_RGB8;
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(colorFormat), GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    GL.BindTexture(0, GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &depth);
    BackDepth = GLRenderbuffer(depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width), GLsizei(height));
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    BackFbo = GLFramebuffer(fbo);
    GL.DrawFramebuffer(fbo);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        Log("back buffer %ux%u cannot be made", width, height);
        return false;
    }
    // The colour format made above already matches the back buffer's, so alpha needs no forcing
    // here, even if the window needed it.
    WindowAlphaFixed = false;
    return true;
}

// glClear obeys the scissor and the write masks, so all of them are opened first. The whole
// stencil then has the known value 0, which Clear and MoveBackBufferOffWindow build on.
void Device::ClearNewBackBuffer()
{
    GL.Enable(GL_SCISSOR_TEST, false);
    GL.ColorMask(true, true, true, true);
    GL.DepthMask(true);
    glClearColor(0, 0, 0, 1);
    glClearDepth(1);
    GL.StencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    BackStencil.Hold(0);
}

// Sets State to each combination in turn, derives the shader key and builds the program, then puts
// State back. Three vertex formats with lighting off and on give six keys at most, each with a 2D
// texture in stage 0 and no lights.
void Device::WarmUpPrograms()
{
    // The screen's defaults with the engine's vertex formats, lit and unlit.
    const StateStore saved = State;
    std::array<TextureKind, kMaxStages> kinds{};
    kinds[0] = tk2D;
    const std::vector<UINT> noLights;
    for (DWORD fvf : {DWORD(0x152), DWORD(0x242), DWORD(0x144)})
        for (DWORD lighting : {DWORD(FALSE), DWORD(TRUE)}) {
            State.SetVertexFormat(fvf);
            State.Render[D3DRS_LIGHTING] = lighting;
            ShaderKey key;
            BuildShaderKey(State, kinds, noLights, key);
            // The first frame may have built the program already, and two combinations may give
            // the same key, so it looks before it builds.
            if (Programs.find(key) == Programs.end())
                BuildProgram(key);
        }
    State = saved;
}

// The order matters. Bindings go first, as they may hold the last reference to a resource. The
// resources still alive then lose their GL objects and their link to the device, so the
// application may release them later. The device's own GL objects follow, and the context goes
// last because deleting them needs it.
Device::~Device()
{
    MakeCurrent();
    for (auto& texture : Textures)
        texture.Reset();
    TextureStores.fill(nullptr);
    Stream.Reset();
    StreamBuffer = nullptr;
    Indices.Reset();
    IndexBuffer = nullptr;
    TargetHold.Reset();
    Target = nullptr;
    // The loop walks a copy, so that a change to Resources while links are being dropped cannot
    // upset it.
    const std::vector<ResourceLink*> alive = Resources;
    for (ResourceLink* link : alive) {
        link->DropGL();
        link->Owner = nullptr;
    }
    Resources.clear();
    Programs.clear();
    // Slots are still null when few frames were presented.
    for (GLsync& fence : FrameFences)
        if (fence)
            glDeleteSync(std::exchange(fence, nullptr));
    for (auto& sampler : Samplers)
        sampler.Reset();
    UpRing.Reset();
    BackFbo.Reset();
    ReadFbo.Reset();
    DrawFbo.Reset();
    BackColor.Reset();
    BackDepth.Reset();
    PresentProgram.Reset();
    for (auto& sampler : PresentSamplers)
        sampler.Reset();
    if (PresentArray)
        glDeleteVertexArrays(1, &PresentArray);
    if (VertexArray)
        glDeleteVertexArrays(1, &VertexArray);
    if (Context)
        SDL_GL_DeleteContext(Context);
}

// False means there is no GL to talk to, because the device is headless or has no context. Clear,
// Present and StretchRect then answer D3D_OK without drawing.
bool Device::MakeCurrent()
{
    if (Headless || !Context)
        return false;
    if (SDL_GL_GetCurrentContext() != Context)
        SDL_GL_MakeCurrent(Window, Context);
    return true;
}

// GL reuses the numbers of deleted objects. State remembered under the old number would make a new
// object with that number look as if it were already set up, so both the wrapper and the attribute
// key drop it. -1 can be no GL name. The name 0 is no object and needs nothing.
void Device::ForgetGLName(GLuint name)
{
    if (name == 0)
        return;
    GL.Forget(name);
    if (AttributeKey[0] == int64_t(name))
        AttributeKey[0] = -1;
}

// An unspecified format stands for X8R8G8B8, which has no alpha.
D3DFORMAT Device::BackBufferFormat() const
{
    return Params.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : Params.BackBufferFormat;
}

// The loss moves one step per poll, and only Reset ends it. A minimised full-screen window reports
// DEVICELOST at every poll, and the first poll after it is restored answers DEVICENOTRESET at
// once. A loss from another cause answers DEVICELOST once, then DEVICENOTRESET.
HRESULT PollLoss(LossState& loss, bool& lostByWindow, bool minimisedFullScreen)
{
    if (minimisedFullScreen) {
        loss = lsLost;
        lostByWindow = true;
        return D3DERR_DEVICELOST;
    }
    switch (loss) {
    case lsLost:
        loss = lsNotReset;
        return std::exchange(lostByWindow, false) ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
    case lsNotReset: return D3DERR_DEVICENOTRESET;
    default: return D3D_OK;
    }
}

HRESULT Device::TestCooperativeLevel()
{
    // Without a window the flags are 0, so a headless device is not lost this way. Present looks
    // at Loss alone, so a loss by minimising takes effect there after this poll has noted it.
    const Uint32 flags = Window && !Headless ? SDL_GetWindowFlags(Window) : 0;
    return PollLoss(Loss, LostByWindow, (flags & SDL_WINDOW_FULLSCREEN) && (flags & SDL_WINDOW_MINIMIZED));
}

// Rebuilds the back buffer with the new parameters and returns the target, viewport, loss and
// scene depth to their starting values. Null parameters and a minimised full-screen window are
// refused before anything is touched. When the back buffer cannot be made, Params and Loss keep
// their old values.
HRESULT Device::Reset(D3DPRESENT_PARAMETERS* params)
{
    if (!params)
        return D3DERR_INVALIDCALL;
    const Uint32 flags = Window && !Headless ? SDL_GetWindowFlags(Window) : 0;
    if (((flags & SDL_WINDOW_FULLSCREEN) && (flags & SDL_WINDOW_MINIMIZED)))
        return D3DERR_DEVICELOST;
    UINT alive = 0;
    // The comparison adds 1 or 0. The count serves the log alone: live default-pool resources do
    // not make Reset fail.
    for (const ResourceLink* link : Resources)
        alive += link->PoolOf() == D3DPOOL_DEFAULT;
    if (alive)
        Log("Reset with %u default-pool resources still alive; they are kept", alive);
    MakeCurrent();
    UINT width = 0, height = 0;
    SizeFromParams(*params, width, height);
    if (!Headless) {
        // Mesa's X11 software driver measures a window again only after a swap: one resized
        // since the last swap would still be drawn at its old size. The window shows the last
        // frame once more.
        if (width != BackWidth || height != BackHeight)
            SDL_GL_SwapWindow(Window);
        GL.Invalidate();
        if (!CreateBackBuffer(width, height, params->BackBufferFormat))
            return D3DERR_NOTAVAILABLE;
        SDL_GL_SetSwapInterval(params->PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        // Nothing remembered about attributes, uniforms or samplers is trusted after the change.
        // -1 and revision 0 force them to be set again at the next draw. The row order may have
        // changed too, if the back buffer moved between the window and a framebuffer.
        std::fill(std::begin(AttributeKey), std::end(AttributeKey), -1);
        for (auto& [key, program] : Programs)
            program->Revisions.fill(0);
        SamplerDirty.fill(true);
    } else
        BackWidth = width, BackHeight = height;
    // The size actually used is stored and then handed back to the caller, so a request for 0 by 0
    // returns with the window's size filled in.
    Params = *params;
    Params.BackBufferWidth = width;
    Params.BackBufferHeight = height;
    *params = Params;
    // Drops the hold on a render-target texture, and Target goes back to the back buffer, which
    // lives as long as the device.
    TargetHold.Reset();
    Target = BackBuffer.get();
    ResetViewportToTarget();
    Loss = lsNone;
    LostByWindow = false;
    SceneDepth = 0;
    return D3D_OK;
}

// The structure is zeroed first, so a capability not named below reads as absent. The figures that
// depend on the driver come from Record, which FillRecord or the headless branch of Create has
// filled.
HRESULT Device::GetDeviceCaps(D3DCAPS9* caps)
{
    if (!caps)
        return D3DERR_INVALIDCALL;
    *caps = D3DCAPS9{};
    caps->DeviceType = Headless ? D3DDEVTYPE_NULLREF : D3DDEVTYPE_HAL;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    caps->TextureCaps =
        D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP | D3DPTEXTURECAPS_MIPCUBEMAP;
    caps->MaxTextureWidth = caps->MaxTextureHeight = DWORD(Record.MaxTextureSize);
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = DWORD(Record.MaxTextureSize);
    caps->MaxAnisotropy = DWORD(Record.MaxAnisotropy);
    caps->MaxVertexW = 1e10f;
    caps->TextureOpCaps = 0x03FFFFFF; // all 24 operations and the disable
    caps->MaxTextureBlendStages = kMaxStages;
    // Already limited in FillRecord to the number of stages, so it does not exceed the line above.
    caps->MaxSimultaneousTextures = DWORD(Record.MaxTextureUnits);
    caps->MaxActiveLights = kMaxActiveLights;
    caps->MaxPointSize = 64;
    caps->MaxPrimitiveCount = kMaxPrimitives;
    caps->MaxVertexIndex = 0xFFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
    caps->FVFCaps = 8;
    return D3D_OK;
}

// There is one swap chain with one back buffer, so any index but 0 is refused. The reference added
// here belongs to the caller, who has to release it.
HRESULT Device::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** backBuffer)
{
    if (!backBuffer || swapChain != 0 || index != 0)
        return D3DERR_INVALIDCALL;
    BackBuffer->AddRef();
    *backBuffer = BackBuffer.get();
    return D3D_OK;
}

// Hands out the current target, the back buffer or a texture level, with a reference for the
// caller. Index 0 is the only target.
HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** surface)
{
    if (!surface || index != 0)
        return D3DERR_INVALIDCALL;
    Target->AddRef();
    *surface = Target;
    return D3D_OK;
}

// Accepts this device's back buffer, or level 0 of one of its textures made with render-target
// usage. A null surface fails the cast and is refused like a foreign one. On a refusal the old
// target stays in place.
HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* surface)
{
    auto* s = dynamic_cast<SurfaceImpl*>(surface);
    if (index != 0 || !s)
        return D3DERR_INVALIDCALL;
    if (s->SurfaceKind == SurfaceImpl::skBackBuffer) {
        if (s->BackBufferOwner != this)
            return D3DERR_INVALIDCALL;
        TargetHold.Reset();
        Target = s;
    } else {
        TextureStorage* storage = s->Storage;
        if (s->SurfaceKind != SurfaceImpl::skLevel || storage->Owner != this || s->LevelIndex != 0 ||
            !(storage->Usage & D3DUSAGE_RENDERTARGET))
            return D3DERR_INVALIDCALL;
        // Target is a plain pointer. Holding the texture that contains the surface keeps it alive
        // while it is drawn to, even after the application has released its own reference.
        TargetHold = ComPtr<IDirect3DBaseTexture9>::Share(storage->Container);
        Target = s;
    }
    // The viewport of the old target could reach beyond a smaller new one, so it is set to the new
    // target's size.
    ResetViewportToTarget();
    return D3D_OK;
}

// The rectangles and the window argument are ignored, and the whole back buffer goes to the
// device's own window. When the window is the back buffer, the swap alone shows it. Otherwise the
// picture is first drawn into the window, scaled if the sizes differ.
HRESULT Device::Present(const RECT*, const RECT*, HWND, const void*)
{
    if (Loss != lsNone)
        return D3DERR_DEVICELOST;
    if (Headless || !MakeCurrent())
        return D3D_OK;
    if (BackIsWindow) {
        SDL_GL_SwapWindow(Window);
        AfterSwap();
        return D3D_OK;
    }
    int dw = 0, dh = 0;
    WindowFramebufferSize(dw, dh);
    DrawBackBufferToWindow(dw, dh);
    SDL_GL_SwapWindow(Window);
    AfterSwap();
    return D3D_OK;
}

namespace
{
// The compile status is not read here. A shader that failed to compile makes the link fail, and
// BuildPresentProgram checks that.
GLuint CompilePresentShader(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// A fan over the whole window whose corners (x right, y down the picture) come in the order
// the driver's own blit takes them, so each window pixel samples the back buffer where a blit
// from its rectangle onto the window's, rows turned over, would: the same texels, bit for bit.
// Its varyings are those of a modulated texture stage's generated program (a colour of 1, read
// in rgb, and two coordinates), so the rasteriser's triangle set-up the GUI's draws made before
// serves the present too; the colour is an attribute's current value, which no compiler folds.
constexpr const char* kPresentVertex = R"(#version 330 core
const int kCorners[4] = int[4](3, 1, 0, 2);
in vec4 aColour;
out vec4 vDiffuse;
out vec2 vCoord0;
void main()
{
    int c = kCorners[gl_VertexID];
    vDiffuse = aColour;
    vCoord0 = vec2(float(c & 1), float(c >> 1));
    gl_Position = vec4(vCoord0.x * 2.0 - 1.0, 1.0 - vCoord0.y * 2.0, 0.0, 1.0);
}
)";
// The colour that arrives is 1 in every channel, so the product leaves the texel's rgb as it was.
// Alpha bypasses the product altogether.
constexpr const char* kPresentFragment = R"(#version 330 core
uniform sampler2D uBack;
in vec4 vDiffuse;
in vec2 vCoord0;
out vec4 oColor;
void main()
{
    vec4 texel = texture(uBack, vCoord0);
    oColor = vec4((texel * vDiffuse).rgb, texel.a);
}
)";
}

// Called on the first present that needs it. After a failed link PresentProgram is empty again, so
// the next present tries once more and this one leaves the window undrawn.
bool Device::BuildPresentProgram()
{
    const GLuint vs = CompilePresentShader(GL_VERTEX_SHADER, kPresentVertex);
    const GLuint fs = CompilePresentShader(GL_FRAGMENT_SHADER, kPresentFragment);
    const GLuint name = glCreateProgram();
    glAttachShader(name, vs);
    glAttachShader(name, fs);
    // An attribute's location is fixed at link time, so the binding has to come before the link.
    // DrawBackBufferToWindow sets the colour at this location.
    glBindAttribLocation(name, alPresentColour, "aColour");
    glLinkProgram(name);
    // The program keeps the attached shaders. Deleting them here only marks them to go when the
    // program does.
    glDeleteShader(vs);
    glDeleteShader(fs);
    PresentProgram = GLProgram(name);
    GLint ok = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &ok);
    if (!ok) {
        Log("the present program failed to link");
        PresentProgram.Reset();
        return false;
    }
    // glUniform1i writes to the program in use, so this has to come first.
    GL.UseProgram(name);
    glUniform1i(glGetUniformLocation(name, "uBack"), 0);
    // Sampler 0 takes the nearest texel, for a window of the back buffer's size, and sampler 1
    // blends neighbours for any other size. Clamping keeps the blend at an edge from reaching
    // round to the opposite one.
    for (size_t i = 0; i < PresentSamplers.size(); ++i) {
        GLuint sampler = 0;
        glGenSamplers(1, &sampler);
        PresentSamplers[i] = GLSampler(sampler);
        const GLint filter = i == 0 ? GL_NEAREST : GL_LINEAR;
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glGenVertexArrays(1, &PresentArray);
    return true;
}

void Device::DrawBackBufferToWindow(int width, int height)
{
    if (width <= 0 || height <= 0 || (!PresentProgram && !BuildPresentProgram()))
        return;
    // Each of these could cut or alter the picture. They are changed through the wrapper, so it
    // knows their new values when the next draw sets its own state.
    for (GLenum cap : {GL_SCISSOR_TEST, GL_BLEND, GL_DEPTH_TEST, GL_CULL_FACE, GL_STENCIL_TEST, GL_DITHER})
        GL.Enable(cap, false);
    GL.ColorMask(true, true, true, true);
    GL.PolygonMode(GL_FILL);
    GL.DrawFramebuffer(0);
    GL.Viewport(0, 0, width, height);
    GL.UseProgram(PresentProgram.Get());
    // At equal size each window pixel falls on one texel and nearest sampling copies it exactly.
    const bool sameSize = UINT(width) == BackWidth && UINT(height) == BackHeight;
    GL.BindSampler(0, PresentSamplers[sameSize ? 0 : 1].Get());
    GL.BindTexture(0, GL_TEXTURE_2D, BackColor.Get());
    glBindVertexArray(PresentArray);
    glVertexAttrib4f(alPresentColour, 1, 1, 1, 1);
    // No vertex buffer is read, as the shader works from the vertex number alone. The corners come
    // out as 3, 1, 0, 2: bottom right, top right, top left, bottom left. Corner 3 has the
    // coordinate (1, 1) and lands at (1, -1).
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // The vertex array is bound past the wrapper, so it is put back by hand for the draws that
    // follow.
    glBindVertexArray(VertexArray);
    // The next frame draws into this texture, and one that is also bound for sampling could form a
    // feedback loop.
    GL.BindTexture(0, GL_TEXTURE_2D, 0);
}

// The common programs are built once the first frame is shown, which needs none of them.
void Device::AfterSwap()
{
    LimitFramesInFlight();
    if (std::exchange(WarmUpPending, false))
        WarmUpPrograms();
    CheckGL("Present");
}

// At most two presented frames wait to be drawn: Present waits for the one before them. A swap
// need not wait for anything (an EGL pbuffer's does nothing), and without this a software
// rasteriser falls ever further behind, holding every frame it has yet to draw.
void Device::LimitFramesInFlight()
{
    constexpr GLuint64 kWaitNs = 10'000'000'000ull; // a driver that never signals cannot stop the game
    // The slot is null for the first presents, when there is no earlier frame to wait for. The
    // flush bit makes sure the fence has been sent to the driver, or the wait could go on until
    // the time limit.
    if (GLsync oldest = FrameFences.front()) {
        glClientWaitSync(oldest, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
        glDeleteSync(oldest);
    }
    // The oldest slot moves to the back, where the new fence replaces the one just deleted, and
    // the next oldest comes to the front.
    std::rotate(FrameFences.begin(), FrameFences.begin() + 1, FrameFences.end());
    FrameFences.back() = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush(); // the frame starts being drawn now, not when the next one waits for it
}

// A reference, so that Clear updates the record of the buffer it clears: a texture target's
// storage keeps its own, and the back buffer's is the device's.
StencilContents& Device::TargetStencil()
{
    return Target && Target->SurfaceKind == SurfaceImpl::skLevel ? Target->Storage->Stencil : BackStencil;
}

namespace
{
// Rectangle i of a clear: the viewport, or the part of rects[i] inside it (empty when none).
RECT ClearArea(const RECT& viewport, DWORD count, const RECT* rects, DWORD i)
{
    RECT r = viewport;
    if (count) {
        // A viewport from 0 to 800 and a rectangle from 700 to 900 leave 700 to 800. A rectangle
        // from 900 to 1000 gives 900 to 800, an inverted range that Clear skips as empty.
        r.left = std::max(r.left, rects[i].left), r.top = std::max(r.top, rects[i].top);
        r.right = std::min(r.right, rects[i].right), r.bottom = std::min(r.bottom, rects[i].bottom);
    }
    return r;
}
}

// A depth-only clear of the whole target also writes the stencil, with the one value it
// holds, when it holds one: the same texels, and a software rasteriser writes the buffer
// whole instead of reading every texel to keep its stencil bits.
HRESULT Device::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    // At least one buffer must be named, and a count needs its rectangles. A count of 0 means the
    // whole viewport.
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || (count && !rects))
        return D3DERR_INVALIDCALL;
    if (Headless || !MakeCurrent() || !ApplyTarget())
        return D3D_OK;
    // Direct3D clears whatever the write masks say.
    GL.ColorMask(true, true, true, true);
    GL.DepthMask(true);
    GL.StencilMask(0xFF);
    // The viewport does not limit glClear but the scissor does, so each area is cleared by way of
    // the scissor rectangle.
    GL.Enable(GL_SCISSOR_TEST, true);
    GLbitfield bits = 0;
    const bool window = DrawingToWindow();
    if (flags & D3DCLEAR_TARGET) {
        bits |= GL_COLOR_BUFFER_BIT;
        const float alpha = window && WindowAlphaFixed ? 1.0f : float(color >> 24) / 255.0f;
        // The colour is packed as A, R, G, B from the top byte down: 0x80FF0000 gives red 1, green
        // and blue 0 and alpha 128/255.
        glClearColor(float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                     float(color & 0xFF) / 255.0f, alpha);
    }
    const D3DVIEWPORT9& vp = State.Viewport;
    const RECT viewport{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
    const RECT whole = FullRect(Target->Width(), Target->Height());
    // True when a single area spans the whole target. Several areas that cover it only together do
    // not count, which errs on the careful side: the stencil record is then not taken as uniform.
    bool covered = false;
    for (DWORD i = 0; i < std::max<DWORD>(count, 1) && !covered; ++i) {
        const RECT r = ClearArea(viewport, count, rects, i);
        covered = r.left <= 0 && r.top <= 0 && r.right >= whole.right && r.bottom >= whole.bottom;
    }
    StencilContents& contents = TargetStencil();
    if (flags & D3DCLEAR_ZBUFFER)
        bits |= GL_DEPTH_BUFFER_BIT, glClearDepth(std::clamp(z, 0.0f, 1.0f));
    if (flags & D3DCLEAR_STENCIL) {
        bits |= GL_STENCIL_BUFFER_BIT, glClearStencil(GLint(stencil & 0xFF));
        // A clear of the whole buffer leaves one known value. A partial one may leave several, so
        // the record is given up and later depth clears leave the stencil alone.
        covered ? contents.Hold(uint8_t(stencil & 0xFF)) : contents.Forget();
    } else if ((flags & D3DCLEAR_ZBUFFER) && covered && contents.Uniform && !(CapabilityMask & dcWholeStencilClear)) {
        bits |= GL_STENCIL_BUFFER_BIT, glClearStencil(contents.Value);
        ++Stats.DepthClearsWithStencil;
    }
    for (DWORD i = 0; i < std::max<DWORD>(count, 1); ++i) {
        const RECT r = ClearArea(viewport, count, rects, i);
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        // The scissor counts from the bottom in the window. With a height of 600, an area from 10
        // to 110 starts at y = 490 and is 100 high.
        const LONG y = window ? LONG(BackHeight) - r.bottom : r.top; // the window's rows run bottom up
        GL.Scissor(r.left, y, r.right - r.left, r.bottom - r.top);
        glClear(bits);
    }
    CheckGL("Clear");
    return D3D_OK;
}

namespace
{
// A new buffer handed out once its GL buffer exists; OUTOFVIDEOMEMORY (and the buffer gone)
// when GL cannot make it.
template <class Buffer, class Interface> HRESULT HandOutBuffer(Buffer* made, Interface** buffer)
{
    if (!made->CreateGL()) {
        made->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *buffer = made;
    return D3D_OK;
}
}

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                                   void*)
{
    // The pool values rise from default through managed to system memory, so the comparison shuts
    // out the scratch pool. A length over the limit is reported as lack of memory, not as a bad
    // argument.
    if (!buffer || length == 0 || pool > D3DPOOL_SYSTEMMEM)
        return D3DERR_INVALIDCALL;
    if (length > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    return HandOutBuffer(new VertexBufferImpl(this, length, usage, fvf, pool), buffer);
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, void*)
{
    const bool formatKnown = format == D3DFMT_INDEX16 || format == D3DFMT_INDEX32;
    // The shortest buffer allowed holds one index, which is 2 or 4 bytes depending on the format.
    if (!buffer || pool > D3DPOOL_SYSTEMMEM || !formatKnown || length < (format == D3DFMT_INDEX32 ? 4u : 2u))
        return D3DERR_INVALIDCALL;
    if (length > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    return HandOutBuffer(new IndexBufferImpl(this, length, usage, format, pool), buffer);
}

namespace
{
// Shared by the three creation methods that follow, and run before anything is allocated. It tells
// bad arguments (INVALIDCALL) from sizes that are valid but too big to keep (OUTOFVIDEOMEMORY).
HRESULT CheckTextureArguments(UINT width, UINT height, UINT faces, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              int maxSize)
{
    const FormatInfo info = DescribeFormat(format);
    if (width == 0 || height == 0 || !info.Supported || pool > D3DPOOL_SCRATCH)
        return D3DERR_INVALIDCALL;
    if (width > UINT(maxSize) || height > UINT(maxSize))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !info.Renderable))
        return D3DERR_INVALIDCALL;
    // Refuse what the CPU copies (every level of every face) could not hold.
    const uint64_t levelZero = uint64_t(LevelPitch(format, width)) * LevelRows(format, height);
    // A full mip chain adds about a third to level 0, hence 4/3. A cube map of 1024 texels an edge
    // at 4 bytes has 4 MiB a face, so 6 faces and their levels count as 32 MiB. The product is
    // taken in 64 bits so that it does not wrap.
    if (levelZero * faces * 4 / 3 > kMaxResourceBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    return D3D_OK;
}
}

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    const HRESULT check = CheckTextureArguments(width, height, 1, usage, format, pool, Record.MaxTextureSize);
    if (FAILED(check))
        return check;
    // The caller gets the texture only once its GL storage exists. On failure the reference made
    // here is released and the caller's pointer stays untouched.
    auto* t = new TextureImpl(this, format, width, height, levels, usage, pool);
    if (!t->Storage.CreateGL()) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DCubeTexture9** texture, void*)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    // The six faces count towards the memory limit, so a cube map reaches it at a smaller edge
    // than a 2D texture does.
    const HRESULT check = CheckTextureArguments(edgeLength, edgeLength, 6, usage, format, pool, Record.MaxTextureSize);
    if (FAILED(check))
        return check;
    auto* t = new CubeTextureImpl(this, format, edgeLength, levels, usage, pool);
    if (!t->Storage.CreateGL()) {
        t->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = t;
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, void*)
{
    if (!surface || pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    const HRESULT check = CheckTextureArguments(width, height, 1, 0, format, pool, Record.MaxTextureSize);
    if (FAILED(check))
        return check;
    // The storage has one level and one face and no texture containing it. Until the surface takes
    // it over, the unique_ptr frees it on the failure path.
    auto storage = std::make_unique<TextureStorage>(this, format, width, height, 1, 1, 0, pool, nullptr);
    if (!storage->CreateGL())
        return D3DERR_OUTOFVIDEOMEMORY;
    *surface = new SurfaceImpl(std::move(storage));
    return D3D_OK;
}

// Makes a surface the source of the next blit or glReadPixels. False means it cannot be read
// through GL: it has no GL texture, is compressed, or does not form a complete framebuffer.
bool Device::BindReadSurface(SurfaceImpl* surface)
{
    if (surface->SurfaceKind == SurfaceImpl::skBackBuffer) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, BackFbo.Get());
        // The back buffer of framebuffer 0 is named by GL_BACK. A framebuffer of the device's own
        // reads from its colour attachment 0 without being told.
        if (BackIsWindow)
            glReadBuffer(GL_BACK);
        return true;
    }
    TextureStorage* storage = surface->Storage;
    if (!storage->Name || storage->Info.Compressed)
        return false;
    // Texels changed on the CPU and not yet handed over have to reach the texture before it is
    // read.
    storage->Upload(0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ReadFbo.Get());
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, storage->FaceTarget(surface->FaceIndex),
                           storage->Name.Get(), GLint(surface->LevelIndex));
    return glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// The drawing side of the same. It also refuses levels with a copy on the CPU, as drawing on the
// GPU would leave that copy out of date. The shared DrawFbo gets a new attachment at each call.
bool Device::BindDrawSurface(SurfaceImpl* surface)
{
    if (surface->SurfaceKind == SurfaceImpl::skBackBuffer) {
        GL.DrawFramebuffer(BackFbo.Get());
        return true;
    }
    TextureStorage* storage = surface->Storage;
    if (!storage->Name || storage->Info.Compressed || storage->CpuResident())
        return false;
    GL.DrawFramebuffer(DrawFbo.Get());
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, storage->FaceTarget(surface->FaceIndex),
                           storage->Name.Get(), GLint(surface->LevelIndex));
    return glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

// Checks its arguments before it asks whether there is a GL, so a headless device refuses the same
// rectangles and surfaces. It then tries a plain texel copy and falls back to a blit, which can
// scale, convert and turn rows over.
HRESULT Device::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                            const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    auto* src = dynamic_cast<SurfaceImpl*>(source);
    auto* dst = dynamic_cast<SurfaceImpl*>(dest);
    if (!src || !dst || src == dst)
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect ? *sourceRect : FullRect(src->Width(), src->Height());
    const RECT d = destRect ? *destRect : FullRect(dst->Width(), dst->Height());
    if (!RectInside(s, src->Width(), src->Height()) || !RectInside(d, dst->Width(), dst->Height()))
        return D3DERR_INVALIDCALL;
    if (dst->SurfaceKind != SurfaceImpl::skBackBuffer && dst->Storage->CpuResident())
        return D3DERR_INVALIDCALL;
    if (Headless || !MakeCurrent())
        return D3D_OK;
    if (CopyTexels(src, s, dst, d))
        return D3D_OK;
    if (!BindReadSurface(src) || !BindDrawSurface(dst))
        return D3DERR_INVALIDCALL;
    GL.Enable(GL_SCISSOR_TEST, false);
    GL.ColorMask(true, true, true, true);
    // Every other surface keeps Direct3D's top row as row 0; the window's rows run bottom up.
    auto rows = [this](SurfaceImpl* surface, const RECT& r, GLint& y0, GLint& y1) {
        const bool window = BackIsWindow && surface->SurfaceKind == SurfaceImpl::skBackBuffer;
        // In a window 600 high, a rectangle from 100 to 200 gives 500 and 400. The larger end
        // comes first, so a blit between the window and another surface turns the rows over on the
        // way.
        y0 = window ? GLint(BackHeight) - r.top : r.top;
        y1 = window ? GLint(BackHeight) - r.bottom : r.bottom;
    };
    GLint sy0, sy1, dy0, dy1;
    rows(src, s, sy0, sy1);
    rows(dst, d, dy0, dy1);
    glBlitFramebuffer(s.left, sy0, s.right, sy1, d.left, dy0, d.right, dy1, GL_COLOR_BUFFER_BIT,
                      filter == D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST);
    // The blit carried the source's alpha into a window whose alpha must read as 1. Only alpha is
    // unmasked and the scissor is set to the destination, so the clear repairs those texels alone.
    // dy0 is the larger end here, hence min and abs.
    if (WindowAlphaFixed && BackIsWindow && dst->SurfaceKind == SurfaceImpl::skBackBuffer) {
        GL.ColorMask(false, false, false, true);
        GL.Enable(GL_SCISSOR_TEST, true);
        GL.Scissor(d.left, std::min(dy0, dy1), d.right - d.left, std::abs(dy1 - dy0));
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    CheckGL("StretchRect");
    return D3D_OK;
}

namespace
{
// One side of a glCopyImageSubData call. Z picks the face of a cube map and is 0 for a 2D texture.
struct CopyPlace
{
    GLuint Name = 0;
    GLenum Target = 0, Format = 0;
    GLint Level = 0, Z = 0;
};
}

// Where a surface's texels are for glCopyImageSubData: a level of a texture the GPU holds, or
// the back buffer's own texture; false for the window and CPU-held or compressed levels.
static bool PlaceOf(SurfaceImpl* surface, GLuint backColor, D3DFORMAT backFormat, CopyPlace& place)
{
    if (surface->SurfaceKind == SurfaceImpl::skBackBuffer) {
        // The formats repeat the choice made in CreateBackBufferFramebuffer and have to stay in
        // step with it, because CopyTexels compares them.
        place = {backColor, GL_TEXTURE_2D, backFormat == D3DFMT_A8R8G8B8 ? GLenum(GL_RGBA8) : GLenum(GL_RGB8), 0, 0};
        return backColor != 0;
    }
    const TextureStorage* t = surface->Storage;
    if (t == nullptr || !t->Name || t->CpuResident() || t->Info.Compressed)
        return false;
    // The copy call addresses a cube map as a whole, with its faces as layers, so the face goes
    // into Z and not into the target.
    place = {t->Name.Get(), t->Target(), t->Info.InternalFormat, GLint(surface->LevelIndex),
             t->Faces == 6 ? GLint(surface->FaceIndex) : 0};
    return true;
}

// Same size and format, neither the window: the texels are copied as they stand, without the
// draw a blit is on a software rasteriser.
bool Device::CopyTexels(SurfaceImpl* src, const RECT& s, SurfaceImpl* dst, const RECT& d)
{
    // With the window as back buffer, 0 is passed, which PlaceOf turns down, so the copy is left
    // to the blit.
    const GLuint backColor = BackIsWindow ? 0 : BackColor.Get();
    CopyPlace from, to;
    // The call neither scales nor converts, so both the size and the internal format must match. A
    // GL_RGB8 back buffer and a GL_RGBA8 texture, for instance, go to the blit.
    if (!Record.CopyImage || s.right - s.left != d.right - d.left || s.bottom - s.top != d.bottom - d.top ||
        !PlaceOf(src, backColor, BackBufferFormat(), from) || !PlaceOf(dst, backColor, BackBufferFormat(), to) ||
        from.Format != to.Format)
        return false;
    glCopyImageSubData(from.Name, from.Target, from.Level, s.left, s.top, from.Z, to.Name, to.Target, to.Level, d.left,
                       d.top, to.Z, s.right - s.left, s.bottom - s.top, 1);
    CheckGL("CopyTexels");
    return true;
}

HRESULT Device::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                              const POINT* destPoint)
{
    auto* src = dynamic_cast<SurfaceImpl*>(source);
    auto* dst = dynamic_cast<SurfaceImpl*>(dest);
    // The source has to have its texels on the CPU. The destination may be held either way, which
    // decides below between a copy in memory and an upload.
    if (!src || !dst || src == dst || src->SurfaceKind == SurfaceImpl::skBackBuffer ||
        dst->SurfaceKind == SurfaceImpl::skBackBuffer || !src->Storage->CpuResident())
        return D3DERR_INVALIDCALL;
    TextureStorage* from = src->Storage;
    TextureStorage* to = dst->Storage;
    if (!SameTexelLayout(from->Format, to->Format))
        return D3DERR_INVALIDCALL;
    const RECT s = sourceRect ? *sourceRect : FullRect(src->Width(), src->Height());
    const POINT p = destPoint ? *destPoint : POINT{};
    const RECT d{p.x, p.y, p.x + (s.right - s.left), p.y + (s.bottom - s.top)};
    if (!RectInside(s, src->Width(), src->Height()) || !RectInside(d, dst->Width(), dst->Height()))
        return D3DERR_INVALIDCALL;
    const bool compressed = from->Info.Compressed;
    // Compressed texels come in blocks of 4 by 4, so a copy has to start on a block's corner. Any
    // of the low two bits set in any of the four coordinates shows that one does not.
    if (compressed && ((s.left | s.top | p.x | p.y) & 3))
        return D3DERR_INVALIDCALL;
    const CpuLevel* in = from->Level(src->FaceIndex, src->LevelIndex);
    const UINT unit = compressed ? from->Info.BlockBytes : from->Info.TexelBytes;
    const UINT scale = compressed ? 4 : 1;
    // Offsets count in blocks for compressed formats. With blocks of 8 bytes, left 8 and top 4
    // mean one row of blocks down and 2 * 8 = 16 bytes in.
    const uint8_t* first = in->Bytes.data() + size_t(s.top / scale) * in->Pitch + size_t(s.left / scale) * unit;
    if (CpuLevel* out = to->Level(dst->FaceIndex, dst->LevelIndex)) {
        // Rounded up, so that a last partial block is copied whole: 6 texels across make (6 + 3) /
        // 4 = 2 blocks. With scale 1 this is the plain width.
        const size_t rowBytes = size_t((s.right - s.left + scale - 1) / scale) * unit;
        const UINT rows = UINT((s.bottom - s.top + scale - 1) / scale);
        uint8_t* target = out->Bytes.data() + size_t(d.top / scale) * out->Pitch + size_t(d.left / scale) * unit;
        // The two levels may have different pitches, so the copy goes row by row.
        for (UINT row = 0; row < rows; ++row)
            std::memcpy(target + size_t(row) * out->Pitch, first + size_t(row) * in->Pitch, rowBytes);
        to->MarkDirty(dst->FaceIndex, dst->LevelIndex);
        return D3D_OK;
    }
    if (compressed)
        return D3DERR_INVALIDCALL;
    to->UploadRect(dst->FaceIndex, dst->LevelIndex, d, first, in->Pitch);
    return D3D_OK;
}

namespace
{
// Rows of 4-byte texels as GL read them into top row first (turned over when they came bottom
// up) and R,G,B,A (red and blue swapped when they came B,G,R,A), in one pass.
void ArrangeRows(uint8_t* bytes, UINT width, UINT height, bool turn, bool swapRedBlue)
{
    const size_t pitch = size_t(width) * 4;
    // Exchanges the lowest byte with the third and keeps the other two: 0x11223344 becomes
    // 0x11443322. Applying it twice gives the texel back.
    auto swap = [](uint32_t t) { return (t & 0xFF00FF00u) | ((t >> 16) & 0xFFu) | ((t & 0xFFu) << 16); };
    auto fix = [&](uint8_t* row) {
        for (size_t x = 0; x < pitch; x += 4) {
            uint32_t texel = 0;
            // memcpy lets a byte buffer be read as 32-bit texels without breaking the aliasing
            // rules.
            std::memcpy(&texel, row + x, 4);
            texel = swap(texel);
            std::memcpy(row + x, &texel, 4);
        }
    };
    if (!turn) {
        for (UINT y = 0; swapRedBlue && y < height; ++y)
            fix(bytes + size_t(y) * pitch);
        return;
    }
    for (UINT top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
        std::swap_ranges(bytes + size_t(top) * pitch, bytes + size_t(top + 1) * pitch, bytes + size_t(bottom) * pitch);
    for (UINT y = 0; swapRedBlue && y < height; ++y)
        fix(bytes + size_t(y) * pitch);
}
}

// GL reads in the order the source holds its texels when that is one of the two byte orders.
HRESULT Device::CopyThroughMemory(IDirect3DSurface9* source, IDirect3DSurface9* dest, D3D9Texels* texels)
{
    auto* src = dynamic_cast<SurfaceImpl*>(source);
    auto* dst = dynamic_cast<SurfaceImpl*>(dest);
    // The destination has to be an 8-bit colour texture held by the GPU and of the source's size,
    // because nothing is scaled here.
    if (!src || !dst || !texels || src == dst || dst->SurfaceKind == SurfaceImpl::skBackBuffer ||
        dst->Storage->CpuResident() ||
        (dst->Storage->Format != D3DFMT_A8R8G8B8 && dst->Storage->Format != D3DFMT_X8R8G8B8) ||
        src->Width() != dst->Width() || src->Height() != dst->Height() ||
        (src->SurfaceKind != SurfaceImpl::skBackBuffer && src->Storage->CpuResident()))
        return D3DERR_INVALIDCALL;
    // Without GL there are no texels to hand out, so this fails where StretchRect reports success.
    if (Headless || !MakeCurrent() || !BindReadSurface(src))
        return D3DERR_INVALIDCALL;
    const UINT width = src->Width(), height = src->Height();
    GLint format = 0, type = 0;
    // The preferred read format belongs to the framebuffer bound for reading, so it is asked for
    // after BindReadSurface.
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &format);
    glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &type);
    const bool bgra = format == GL_BGRA && type == GL_UNSIGNED_BYTE;
    // The texels handed to the caller point into this buffer. They stay valid until the next call,
    // which may move or overwrite them, and no longer than the device.
    MemoryCopy.resize(size_t(width) * height * 4);
    glReadPixels(0, 0, GLsizei(width), GLsizei(height), bgra ? GL_BGRA : GL_RGBA, GL_UNSIGNED_BYTE, MemoryCopy.data());
    ArrangeRows(MemoryCopy.data(), width, height, BackIsWindow && src->SurfaceKind == SurfaceImpl::skBackBuffer, bgra);
    dst->Storage->UploadRect(dst->FaceIndex, dst->LevelIndex, FullRect(width, height), MemoryCopy.data(), width * 4,
                             true);
    *texels = D3D9Texels{MemoryCopy.data(), width, height, width * 4};
    CheckGL("CopyThroughMemory");
    return D3D_OK;
}

// Sends the commands queued so far on their way and returns without waiting for them to finish.
HRESULT Device::FlushCommands()
{
    if (Headless || !MakeCurrent())
        return D3D_OK;
    glFlush();
    return D3D_OK;
}

// Reads a target back into a surface held on the CPU, with the same size and an 8-bit format. GL
// waits for the drawing to finish before the pixels arrive.
HRESULT Device::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* destSurface)
{
    auto* src = dynamic_cast<SurfaceImpl*>(renderTarget);
    auto* dst = dynamic_cast<SurfaceImpl*>(destSurface);
    if (!src || !dst || dst->SurfaceKind == SurfaceImpl::skBackBuffer || !dst->Storage->CpuResident())
        return D3DERR_INVALIDCALL;
    const D3DFORMAT format = dst->Storage->Format;
    if ((format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) || src->Width() != dst->Width() ||
        src->Height() != dst->Height())
        return D3DERR_INVALIDCALL;
    if (src->SurfaceKind != SurfaceImpl::skBackBuffer && src->Storage->CpuResident())
        return D3DERR_INVALIDCALL;
    CpuLevel* out = dst->Storage->Level(dst->FaceIndex, dst->LevelIndex);
    if (Headless || !MakeCurrent()) {
        // A headless device draws nothing, so the caller gets zeros and not whatever the memory
        // held before.
        std::fill(out->Bytes.begin(), out->Bytes.end(), uint8_t(0));
        return D3D_OK;
    }
    if (!BindReadSurface(src))
        return D3DERR_INVALIDCALL;
    // GL counts the row length in texels of 4 bytes, so a pitch of 4096 bytes becomes 1024. It
    // goes back to 0 after the read, because CopyThroughMemory and MoveBackBufferOffWindow expect
    // tight rows.
    glPixelStorei(GL_PACK_ROW_LENGTH, GLint(out->Pitch / 4));
    // B, G, R, A in byte order is how A8R8G8B8 lies in little-endian memory, so nothing has to be
    // swapped afterwards.
    glReadPixels(0, 0, GLsizei(out->Width), GLsizei(out->Height), GL_BGRA, GL_UNSIGNED_BYTE, out->Bytes.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    if (BackIsWindow && src->SurfaceKind == SurfaceImpl::skBackBuffer)
        FlipRows(*out); // the window's rows run bottom up
    dst->Storage->MarkDirty(dst->FaceIndex, dst->LevelIndex);
    CheckGL("GetRenderTargetData");
    return D3D_OK;
}
}
