// The GL state cache: every GL state the device sets goes through here and reaches GL only
// when it differs from what GL already has (or always, with caching off).
#include "D3D9Internal.h"

namespace D3D9Impl
{
namespace
{
// Positions in the Caps array, one per capability that CapSlot knows. ciCount comes last, so it
// equals the number of real entries.
enum CapIndex
{
    ciBlend,
    ciDepthTest,
    ciCull,
    ciScissor,
    ciDither,
    ciStencil,
    ciCount,
};

int CapSlot(GLenum cap)
{
    switch (cap) {
    case GL_BLEND: return ciBlend;
    case GL_DEPTH_TEST: return ciDepthTest;
    case GL_CULL_FACE: return ciCull;
    case GL_SCISSOR_TEST: return ciScissor;
    case GL_DITHER: return ciDither;
    case GL_STENCIL_TEST: return ciStencil;
    default: return ciCount;
    }
}
}

// Every single-key setter asks this before calling GL. A true result has already stored the new
// value, so the caller must make the GL call. With caching off the value is still recorded and
// counted, which keeps the keys right if caching is turned on later.
bool GLStateCache::Changed(int64_t& cached, int64_t value)
{
    if (Caching && cached == value)
        return false;
    cached = value;
    ++Changes;
    return true;
}

// Marks everything as unknown with -1, so the next call of each setter reaches GL. Unsigned 32-bit
// values widen to non-negative 64-bit ones: a stencil mask of 0xFFFFFFFF is stored as 4294967295
// and cannot be mistaken for -1.
void GLStateCache::Invalidate()
{
    Caps.fill(-1);
    Textures2D.fill(-1);
    TexturesCube.fill(-1);
    Samplers.fill(-1);
    BlendKey = BlendEq = Depth = DepthFn = Cull = Polygon = -1;
    Mask = Stencil = StencilFn = StencilOps = ViewportKey = ViewportKey2 = DepthRangeKey = -1;
    ScissorKey = ScissorKey2 = DrawFbo = ProgramKey = Buffer = Unit = Elements = -1;
}

// Must run when a GL object is deleted: GL may hand the same number out again, and a stale entry
// would make the new object's first bind look redundant. Kinds are not told apart, so a buffer 5
// also clears a texture 5, which costs one extra bind.
void GLStateCache::Forget(GLuint name)
{
    if (name == 0)
        return;
    for (auto* list : {&Textures2D, &TexturesCube, &Samplers})
        for (auto& entry : *list)
            if (entry == int64_t(name))
                entry = -1;
    for (int64_t* entry : {&DrawFbo, &ProgramKey, &Buffer, &Elements})
        if (*entry == int64_t(name))
            *entry = -1;
}

void GLStateCache::Enable(GLenum cap, bool on)
{
    if (Changed(Caps[CapSlot(cap)], on))
        on ? glEnable(cap) : glDisable(cap);
}

void GLStateCache::BlendFunc(GLenum src, GLenum dst, GLenum srcAlpha, GLenum dstAlpha)
{
    // GL's blend factors fit in 16 bits, so the four of them sit side by side in one key.
    const int64_t key = (int64_t(src) << 48) ^ (int64_t(dst) << 32) ^ (int64_t(srcAlpha) << 16) ^ int64_t(dstAlpha);
    if (Changed(BlendKey, key))
        glBlendFuncSeparate(src, dst, srcAlpha, dstAlpha);
}

void GLStateCache::BlendEquation(GLenum rgb, GLenum alpha)
{
    if (Changed(BlendEq, (int64_t(rgb) << 32) | alpha))
        glBlendEquationSeparate(rgb, alpha);
}

void GLStateCache::DepthMask(bool on)
{
    if (Changed(Depth, on))
        glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void GLStateCache::DepthFunc(GLenum func)
{
    if (Changed(DepthFn, func))
        glDepthFunc(func);
}

void GLStateCache::CullFace(GLenum face)
{
    if (Changed(Cull, face))
        glCullFace(face);
}

void GLStateCache::PolygonMode(GLenum mode)
{
    if (Changed(Polygon, mode))
        glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void GLStateCache::ColorMask(bool r, bool g, bool b, bool a)
{
    // One bit per channel: red and green alone give 3, all four give 15.
    if (Changed(Mask, int64_t(r) | (int64_t(g) << 1) | (int64_t(b) << 2) | (int64_t(a) << 3)))
        glColorMask(r, g, b, a);
}

void GLStateCache::StencilMask(GLuint mask)
{
    if (Changed(Stencil, mask))
        glStencilMask(mask);
}

void GLStateCache::StencilFunc(GLenum func, GLint ref, GLuint mask)
{
    if (Changed(StencilFn, (int64_t(func) << 32) | (int64_t(ref & 0xFF) << 8) | (mask & 0xFF)))
        glStencilFunc(func, ref, mask);
}

void GLStateCache::StencilOp(GLenum fail, GLenum depthFail, GLenum pass)
{
    if (Changed(StencilOps, (int64_t(fail) << 32) ^ (int64_t(depthFail) << 16) ^ int64_t(pass)))
        glStencilOp(fail, depthFail, pass);
}

void GLStateCache::Viewport(int x, int y, int w, int h)
{
    // The casts to uint32_t stop a negative y from spreading its sign over the half that holds x.
    const int64_t a = (int64_t(x) << 32) | uint32_t(y), b = (int64_t(w) << 32) | uint32_t(h);
    // Four ints need two keys, and both are compared before either is written, so a change in one
    // half cannot leave the other stale. The pair counts as one change.
    if (Caching && ViewportKey == a && ViewportKey2 == b)
        return;
    ViewportKey = a, ViewportKey2 = b, ++Changes;
    glViewport(x, y, w, h);
}

void GLStateCache::DepthRange(float nearZ, float farZ)
{
    if (Changed(DepthRangeKey, (int64_t(BitsFromFloat(nearZ)) << 32) | BitsFromFloat(farZ)))
        glDepthRange(nearZ, farZ);
}

void GLStateCache::Scissor(int x, int y, int w, int h)
{
    const int64_t a = (int64_t(x) << 32) | uint32_t(y), b = (int64_t(w) << 32) | uint32_t(h);
    if (Caching && ScissorKey == a && ScissorKey2 == b)
        return;
    ScissorKey = a, ScissorKey2 = b, ++Changes;
    glScissor(x, y, w, h);
}

void GLStateCache::DrawFramebuffer(GLuint fbo)
{
    if (Changed(DrawFbo, fbo))
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
}

void GLStateCache::UseProgram(GLuint program)
{
    // Set even when the bind is skipped, so Program names the last program asked for.
    Program = program;
    if (Changed(ProgramKey, program))
        glUseProgram(program);
}

void GLStateCache::ActiveTexture(UINT unit)
{
    if (Changed(Unit, unit))
        glActiveTexture(GL_TEXTURE0 + unit);
}

void GLStateCache::BindTexture(UINT unit, GLenum target, GLuint texture)
{
    auto& slot = target == GL_TEXTURE_CUBE_MAP ? TexturesCube[unit] : Textures2D[unit];
    // An early return leaves the active unit as it was. Code that goes on to call glTexImage2D or
    // the like must call ActiveTexture itself, as TextureStorage does.
    if (!Changed(slot, texture))
        return;
    ActiveTexture(unit);
    glBindTexture(target, texture);
}

void GLStateCache::BindSampler(UINT unit, GLuint sampler)
{
    if (Changed(Samplers[unit], sampler))
        glBindSampler(unit, sampler);
}

void GLStateCache::ArrayBuffer(GLuint buffer)
{
    if (Changed(Buffer, buffer))
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
}

void GLStateCache::ElementBuffer(GLuint buffer)
{
    if (Changed(Elements, buffer))
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
}
}
