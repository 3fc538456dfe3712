// The draw path: translation of the stored Direct3D state into GL state at draw time, program selection by key, uniforms by revision, vertex attributes, and
// glDrawArrays. Nothing here allocates once the programs in use exist.
#include "D3D9Internal.h"

#include <cmath>
#include <cstring>

namespace D3D9Impl
{
namespace
{
// Values without a case here give GL_ONE. That includes the two BOTH factors when they arrive as a
// destination, since BlendPair catches them only as a source.
GLenum BlendFactor(DWORD blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// BOTHSRCALPHA and BOTHINVSRCALPHA as the source factor set both factors.
void BlendPair(DWORD src, DWORD dst, GLenum& glSrc, GLenum& glDst)
{
    // Only the source is tested, and the stored destination is then ignored: BOTHSRCALPHA with a
    // destination of ZERO still gives GL_SRC_ALPHA and GL_ONE_MINUS_SRC_ALPHA.
    if (src == D3DBLEND_BOTHSRCALPHA)
        glSrc = GL_SRC_ALPHA, glDst = GL_ONE_MINUS_SRC_ALPHA;
    else if (src == D3DBLEND_BOTHINVSRCALPHA)
        glSrc = GL_ONE_MINUS_SRC_ALPHA, glDst = GL_SRC_ALPHA;
    else
        glSrc = BlendFactor(src), glDst = BlendFactor(dst);
}

// D3DBLENDOP_ADD has no case of its own; it shares the default with unknown values, so both blend
// by adding.
GLenum BlendOp(DWORD op)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// D3DCMP_ALWAYS and unknown values share the default, so a value without a case lets every
// fragment pass rather than hiding the geometry.
GLenum CompareFunc(DWORD func)
{
    switch (func) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The names cross over between the two APIs: GL_INCR saturates, so it serves INCRSAT, while
// Direct3D's plain INCR wraps and needs GL_INCR_WRAP. A stencil value of 255 stays 255 under the
// first and becomes 0 under the second. KEEP and unknown values take the default.
GLenum StencilAction(DWORD op)
{
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// GL_MIRROR_CLAMP_TO_EDGE may be passed only where the context knows it, which the caller decides
// through mirrorOnce. Otherwise MIRRORONCE falls back to plain edge clamping, which gives the same
// result for coordinates from 0 to 1. WRAP and unknown modes repeat.
GLenum AddressMode(DWORD mode, bool mirrorOnce)
{
    switch (mode) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return mirrorOnce ? GL_MIRROR_CLAMP_TO_EDGE : GL_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

// Whatever is neither NONE nor POINT counts as linear, anisotropic included; the degree of
// anisotropy is set apart from this in ApplySamplers.
bool Linear(DWORD filter) { return filter != D3DTEXF_NONE && filter != D3DTEXF_POINT; }

// GL packs both choices into one enum: the first word is the filter inside a level, the second the
// filter between levels. LINEAR with a mip filter of POINT becomes GL_LINEAR_MIPMAP_NEAREST.
GLenum MinFilter(DWORD min, DWORD mip)
{
    const bool linear = Linear(min);
    // Without a mip filter the enum must be one of the two that ignore mipmaps, which keeps
    // sampling on the base level.
    if (mip == D3DTEXF_NONE)
        return linear ? GL_LINEAR : GL_NEAREST;
    if (mip == D3DTEXF_POINT)
        return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
}

// Computes a * b for row vectors, so a is applied first: World times View takes a point through
// the world matrix and then the view matrix. The result is written while the inputs are still
// being read, so out must not be the same matrix as a or b.
void Multiply(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
}

// Inverse transpose of the upper 3x3, for normals; the identity when singular.
void NormalMatrix(const D3DMATRIX& m, float out[9])
{
    // The nine names run row by row through the upper 3x3, so translation in the fourth row has no
    // effect on normals.
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    // The determinant is expanded along the first row, reusing the three cofactors that also open
    // the result.
    const float det = a * A + b * B + c * C;
    // Both tests are needed: a NaN determinant compares false with the threshold and is caught
    // only by isfinite. Without this exit the division below would fill the matrix with infinities
    // or NaN.
    if (std::fabs(det) < 1e-30f || !std::isfinite(det)) {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, identity, sizeof identity);
        return;
    }
    // For a scale of 2 along x alone, the determinant is 2 and the first cofactor 1, giving 0.5,
    // while the middle one is 2, giving 1. Normals are thus squeezed along x, which keeps them
    // perpendicular to the stretched surface.
    const float inv = 1.0f / det;
    // Cofactor matrix over the determinant is the inverse transpose.
    const float cof[9] = {
        A, B, C, -(b * i - c * h), a * i - c * g, -(a * h - b * g), b * f - c * e, -(a * f - c * d), a * e - b * d};
    for (int k = 0; k < 9; ++k)
        out[k] = cof[k] * inv;
}

// Treats p as a row vector with w = 1, so the matrix's fourth row adds the translation. The fourth
// column is not read and w is set to 1, which suits affine matrices such as a view, not a
// projection.
void TransformPoint(const D3DVECTOR& p, const D3DMATRIX& m, float out[4])
{
    for (int j = 0; j < 3; ++j)
        out[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    out[3] = 1;
}

// Leaves out the fourth row, so translation does not move a direction, and scales the result to
// unit length.
void TransformDirection(const D3DVECTOR& d, const D3DMATRIX& m, float out[4])
{
    float v[3];
    for (int j = 0; j < 3; ++j)
        v[j] = d.x * m.m[0][j] + d.y * m.m[1][j] + d.z * m.m[2][j];
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // A zero vector has length 0 and cannot be normalised, and an infinite or NaN length would
    // spread into the uniforms; both give (0, 0, 1) instead.
    const bool usable = length > 0 && std::isfinite(length);
    for (int j = 0; j < 3; ++j)
        out[j] = usable ? v[j] / length : (j == 2 ? 1.0f : 0.0f);
    out[3] = 0;
}

// A D3DCOLOR holds alpha in its top byte, then red, green and blue; the output order is red,
// green, blue, alpha. 0x80FF0000 becomes (1, 0, 0, 0.502).
void ColorToFloats(D3DCOLOR c, float out[4])
{
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Records a uniform's value as sent; false when the program holds it already (and is not fresh).
bool Resend(float* sent, const float* value, size_t count, bool fresh)
{
    // The comparison is by bits, not by float value: 0 and -0 count as different and cost one
    // extra send, while an identical NaN counts as unchanged. With fresh set, the old contents of
    // sent are not looked at.
    if (!fresh && std::memcmp(sent, value, count * sizeof(float)) == 0)
        return false;
    std::memcpy(sent, value, count * sizeof(float));
    return true;
}

// Turns a primitive count into a vertex count: 5 triangles need 15 vertices as a list but 7 as a
// strip or fan, where each triangle after the first adds one. The arithmetic is 32-bit, so callers
// bound count beforehand. An unknown type sets vertices to 0.
GLenum PrimitiveMode(D3DPRIMITIVETYPE type, UINT count, UINT& vertices)
{
    switch (type) {
    case D3DPT_POINTLIST: vertices = count; return GL_POINTS;
    case D3DPT_LINELIST: vertices = count * 2; return GL_LINES;
    case D3DPT_LINESTRIP: vertices = count + 1; return GL_LINE_STRIP;
    case D3DPT_TRIANGLELIST: vertices = count * 3; return GL_TRIANGLES;
    case D3DPT_TRIANGLESTRIP: vertices = count + 2; return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: vertices = count + 2; return GL_TRIANGLE_FAN;
    default: vertices = 0; return GL_NONE;
    }
}
}

// Binds the framebuffer and sets the depth range and viewport for the current target. On false the
// caller must drop the draw, because the previously bound framebuffer is still in place.
bool Device::ApplyTarget()
{
    const D3DVIEWPORT9& vp = State.Viewport;
    GL.DepthRange(vp.MinZ, vp.MaxZ);
    // With a window 600 rows high, a viewport at Y = 0 with height 100 starts at GL row 600 - 100
    // = 500, the top of the window.
    if (DrawingToWindow()) {
        GL.DrawFramebuffer(0);
        // The window's row 0 is its bottom: the viewport is mirrored, as the programs' y is.
        GL.Viewport(int(vp.X), int(BackHeight) - int(vp.Y + vp.Height), int(vp.Width), int(vp.Height));
        return true;
    }
    // The back buffer's own framebuffer serves when no target is set or the target is the back
    // buffer; other surfaces ask their storage for the framebuffer of their face.
    GLuint fbo = BackFbo.Get();
    if (Target && Target->SurfaceKind != SurfaceImpl::skBackBuffer)
        fbo = Target->Storage->Framebuffer(Target->FaceIndex);
    // Framebuffer 0 is the window itself in GL, so binding it here would put an offscreen draw on
    // screen.
    if (fbo == 0)
        return false; // a target GL cannot draw into: nothing reaches the window instead
    GL.DrawFramebuffer(fbo);
    // Row 0 of every other target is its top row, so Direct3D's viewport goes to GL as it stands.
    GL.Viewport(int(vp.X), int(vp.Y), int(vp.Width), int(vp.Height));
    return true;
}

// A missing target counts as the back buffer. The viewport, scissor, culling, alpha mask and pixel
// shift all depend on this answer, so they must agree on it within one draw.
bool Device::DrawingToWindow() const
{
    return BackIsWindow && (!Target || Target->SurfaceKind == SurfaceImpl::skBackBuffer);
}

// Brings GL's fixed-function state in line with the stored render states. It runs after
// ApplyTarget in Draw and relies on the same DrawingToWindow answer for everything that depends on
// row order.
void Device::ApplyRenderStates()
{
    const auto& rs = State.Render;
    GL.Enable(GL_BLEND, rs[D3DRS_ALPHABLENDENABLE] != 0 && !State.Folding); // a fold blends in its program
    GLenum src, dst, srcAlpha, dstAlpha;
    BlendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], src, dst);
    // Alpha uses the colour factors unless separate alpha blending is on; the alpha render states
    // keep their stored values meanwhile but must not take effect.
    srcAlpha = src, dstAlpha = dst;
    if (rs[D3DRS_SEPARATEALPHABLENDENABLE])
        BlendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], srcAlpha, dstAlpha);
    GL.BlendFunc(src, dst, srcAlpha, dstAlpha);
    const GLenum op = BlendOp(rs[D3DRS_BLENDOP]);
    // The same rule holds for the equation: without separate alpha blending, BLENDOPALPHA is
    // ignored and the colour operation serves both.
    GL.BlendEquation(op, rs[D3DRS_SEPARATEALPHABLENDENABLE] ? BlendOp(rs[D3DRS_BLENDOPALPHA]) : op);
    // Depth test off also stops depth writes, as in Direct3D.
    GL.Enable(GL_DEPTH_TEST, rs[D3DRS_ZENABLE] != D3DZB_FALSE);
    // The depth function and mask are set even with the test off, so they are already right when
    // it is turned on again.
    GL.DepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
    GL.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);
    // Direct3D names the winding as seen on screen; with row 0 at the top, GL sees it mirrored,
    // in the window (GL's own rows) as it is.
    const DWORD cull = rs[D3DRS_CULLMODE];
    GL.Enable(GL_CULL_FACE, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    // The comparison with DrawingToWindow swaps the faces. Offscreen, CULL_CW gives GL_FRONT and
    // CULL_CCW gives GL_BACK; in the window it is the other way round. With culling off the face
    // chosen here has no effect.
    GL.CullFace((cull == D3DCULL_CW) != DrawingToWindow() ? GL_FRONT : GL_BACK);
    const DWORD fill = rs[D3DRS_FILLMODE];
    GL.PolygonMode(fill == D3DFILL_WIREFRAME ? GL_LINE : (fill == D3DFILL_POINT ? GL_POINT : GL_FILL));
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    // The bits 1, 2, 4 and 8 stand for red, green, blue and alpha. Alpha is also held back in the
    // window while WindowAlphaFixed is set, so draws leave the window's alpha as it was.
    GL.ColorMask(mask & 1, mask & 2, mask & 4, (mask & 8) && !(WindowAlphaFixed && DrawingToWindow()));
    const RECT& r = State.Scissor;
    GL.Enable(GL_SCISSOR_TEST, rs[D3DRS_SCISSORTESTENABLE] != 0);
    // GL wants the lower left corner and a size. In a window of 600 rows, a rectangle from top 10
    // to bottom 110 starts at row 600 - 110 = 490 with height 100. With the test off the old box
    // stays, as GL does not use it.
    if (rs[D3DRS_SCISSORTESTENABLE]) // the window's rows run bottom up
        GL.Scissor(r.left, DrawingToWindow() ? LONG(BackHeight) - r.bottom : r.top, r.right - r.left, r.bottom - r.top);
    GL.Enable(GL_DITHER, rs[D3DRS_DITHERENABLE] != 0);
    ApplyStencil();
}

// The stencil holds 8 bits: the reference and both masks are taken to them.
void Device::ApplyStencil()
{
    // With the test off, the function, operations and masks keep their last GL values; they are
    // all set again on the next draw that enables it.
    const auto& rs = State.Render;
    const bool on = rs[D3DRS_STENCILENABLE] != FALSE;
    GL.Enable(GL_STENCIL_TEST, on);
    if (!on)
        return;
    GL.StencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), GLint(rs[D3DRS_STENCILREF] & 0xFF),
                   rs[D3DRS_STENCILMASK] & 0xFF);
    // The order of arguments matters: stencil test failed, depth test failed, both passed.
    GL.StencilOp(StencilAction(rs[D3DRS_STENCILFAIL]), StencilAction(rs[D3DRS_STENCILZFAIL]),
                 StencilAction(rs[D3DRS_STENCILPASS]));
    GL.StencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    TargetStencil().Forget(); // the draw may write any texel of it
}

// The sampler objects are bound on every draw, but their parameters are rewritten only for stages
// marked dirty. Code that changes State.Sampler must therefore set SamplerDirty for that stage, or
// the old filtering stays in force.
void Device::ApplySamplers()
{
    for (UINT i = 0; i < kMaxStages; ++i) {
        GL.BindSampler(i, Samplers[i].Get());
        if (!SamplerDirty[i])
            continue;
        SamplerDirty[i] = false;
        const auto& s = State.Sampler[i];
        const GLuint sampler = Samplers[i].Get();
        // Mirrored edge clamping became core in GL 4.4. The version is compared as one number, 4.4
        // giving 44, so 4.3 falls below and 4.6 above.
        const bool mirrorOnce = Record.GLMajor * 10 + Record.GLMinor >= 44;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, Linear(s[D3DSAMP_MAGFILTER]) ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER,
                            GLint(MinFilter(s[D3DSAMP_MINFILTER], s[D3DSAMP_MIPFILTER])));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLint(AddressMode(s[D3DSAMP_ADDRESSU], mirrorOnce)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLint(AddressMode(s[D3DSAMP_ADDRESSV], mirrorOnce)));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLint(AddressMode(s[D3DSAMP_ADDRESSW], mirrorOnce)));
        float border[4];
        ColorToFloats(s[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
        // The bias is a float stored by its bits in a DWORD, so it is reinterpreted; a numeric
        // conversion would turn it into a huge number.
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, FloatFromBits(s[D3DSAMP_MIPMAPLODBIAS]));
        // Despite its name, MAXMIPLEVEL is the most detailed level allowed, counted from 0 at the
        // largest, so it is GL's lower bound on the level. A value of 2 keeps levels 0 and 1 out
        // of use.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, float(s[D3DSAMP_MAXMIPLEVEL]));
        // The anisotropy parameter may be set only where the context offers it. The amount is held
        // between 1 and the driver's limit: a request for 16 with a limit of 8 gives 8, and a
        // request for 0 gives 1.
        if (Record.Anisotropy) {
            const bool aniso =
                s[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || s[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
            const float amount = std::clamp(float(s[D3DSAMP_MAXANISOTROPY]), 1.0f, Record.MaxAnisotropy);
            // The 1.0 has to be written explicitly, since the sampler object would otherwise keep
            // the amount from an earlier anisotropic setting.
            glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, aniso ? amount : 1.0f);
        }
        ++GL.Changes;
    }
}

// Uploads and binds the texture of each stage and reports its kind. The kinds feed the shader key,
// so this has to run before SelectProgram.
void Device::ApplyTextures(std::array<TextureKind, kMaxStages>& kinds)
{
    for (UINT i = 0; i < kMaxStages; ++i) {
        TextureStorage* storage = TextureStores[i];
        kinds[i] = tkNone;
        // A stage with no storage, or with storage that has no GL texture, stays tkNone, and the
        // generated program is chosen as if nothing were set there.
        if (!storage || !storage->Name)
            continue;
        storage->Upload(i);
        GL.BindTexture(i, storage->Target(), storage->Name.Get());
        // The cube test comes first, so a signed cube texture is reported as tkCube and its
        // signedness is not part of the kind.
        kinds[i] = storage->Faces == 6 ? tkCube : (storage->Info.Signed ? tk2DSigned : tk2D);
    }
}

// Looks in three places, cheapest first: the last key used, the map of built programs, and finally
// the generator. The pointer returned stays owned by Programs, so removing an entry from the map
// must also clear LastProgram.
Program* Device::SelectProgram(const std::array<TextureKind, kMaxStages>& kinds)
{
    ShaderKey key;
    BuildShaderKey(State, kinds, ActiveLights, key);
    if (LastProgram && ShaderKeyEqual()(key, LastKey))
        return LastProgram;
    auto found = Programs.find(key);
    // Programs that failed to link are in the map too, marked not Valid, so a failing key is
    // compiled and logged once and not on each draw.
    Program* program = found != Programs.end() ? found->second.get() : BuildProgram(key);
    LastKey = key;
    LastProgram = program;
    ++Stats.ProgramSwitches;
    return program;
}

namespace
{
// Returns the shader even when compilation fails. The failure is logged here, linking then fails
// as well, and the program ends up not Valid, so no separate error path is needed.
GLuint Compile(GLenum type, const std::string& text)
{
    const GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        Log("generated %s shader failed to compile: %s", type == GL_VERTEX_SHADER ? "vertex" : "fragment", log);
    }
    return shader;
}

// Attribute locations take effect only at link time, so this must run before glLinkProgram. Giving
// every program the same locations lets SetupAttributes keep its pointers when only the program
// changes.
void BindAttributes(GLuint program)
{
    glBindAttribLocation(program, alPosition, "aPosition");
    glBindAttribLocation(program, alNormal, "aNormal");
    glBindAttribLocation(program, alDiffuse, "aDiffuse");
    glBindAttribLocation(program, alSpecular, "aSpecular");
    for (UINT i = 0; i < 8; ++i) {
        char name[8] = "aTex0";
        // Index 4 is the digit after the four letters of "aTex"; i stays below 8, so one character
        // is enough.
        name[4] = char('0' + i);
        glBindAttribLocation(program, alTexCoord0 + i, name);
    }
}

// Names the linker dropped or the program lacks give location -1. GL ignores uniform calls on -1,
// which is why most senders write without checking.
void FindUniforms(Program& p)
{
    const GLuint n = p.Name.Get();
    auto at = [n](const char* name) { return glGetUniformLocation(n, name); };
    p.WorldView = at("uWorldView"), p.Projection = at("uProjection"), p.NormalMatrix = at("uNormalMatrix");
    p.Viewport = at("uViewport"), p.PixelShift = at("uPixelShift");
    p.MatDiffuse = at("uMatDiffuse"), p.MatAmbient = at("uMatAmbient"), p.MatSpecular = at("uMatSpecular");
    p.MatEmissive = at("uMatEmissive"), p.MatPower = at("uMatPower"), p.Ambient = at("uAmbient");
    p.Fog = at("uFog"), p.FogColor = at("uFogColor"), p.TFactor = at("uTFactor"), p.Constant = at("uConstant");
    p.BumpMatrix = at("uBumpMatrix"), p.BumpLuminance = at("uBumpLuminance"), p.AlphaRef = at("uAlphaRef");
    p.LightDiffuse = at("uLightDiffuse"), p.LightSpecular = at("uLightSpecular"), p.LightAmbient = at("uLightAmbient");
    p.LightPosition = at("uLightPosition"), p.LightDirection = at("uLightDirection");
    p.LightAttenuation = at("uLightAttenuation"), p.LightSpot = at("uLightSpot");
    p.TexMatrix = at("uTexMatrix");
    // glUniform1i acts on the program in use, so the program has to be bound before the sampler
    // uniforms are set.
    glUseProgram(n);
    // Ties sampler uTex0 to unit 0, uTex1 to unit 1 and so on, matching the units ApplyTextures
    // and ApplySamplers bind. The values stay with the program, so once after linking is enough.
    for (UINT i = 0; i < kMaxStages; ++i) {
        char name[8] = "uTex0";
        name[4] = char('0' + i);
        const GLint location = at(name);
        if (location >= 0)
            glUniform1i(location, GLint(i));
    }
}
}

// Generates, compiles and links the program for a key and stores it in Programs whether or not it
// worked. SelectProgram calls it only after a lookup has missed.
Program* Device::BuildProgram(const ShaderKey& key)
{
    auto program = std::make_unique<Program>();
    ProgramText text = GenerateProgram(key);
    const GLuint vs = Compile(GL_VERTEX_SHADER, text.Vertex);
    const GLuint fs = Compile(GL_FRAGMENT_SHADER, text.Fragment);
    const GLuint name = glCreateProgram();
    glAttachShader(name, vs);
    glAttachShader(name, fs);
    BindAttributes(name);
    glLinkProgram(name);
    // A deleted shader lives on while attached, so the program keeps both until it is deleted
    // itself.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(name, GL_LINK_STATUS, &ok);
    program->Name = GLProgram(name);
    program->VertexText = std::move(text.Vertex);
    program->FragmentText = std::move(text.Fragment);
    // Draw tests this flag and draws nothing with a program that did not link; its uniform
    // locations are not looked up either.
    program->Valid = ok != 0;
    if (ok)
        FindUniforms(*program);
    else {
        char log[2048] = {};
        glGetProgramInfoLog(name, sizeof log - 1, nullptr, log);
        Log("generated program failed to link: %s", log);
    }
    GL.ProgramSetOutside(); // FindUniforms bound the program behind the cache's back
    // The raw pointer is taken before the move into the map empties the unique_ptr. It stays good
    // afterwards because the map holds the pointer, not the Program itself.
    Program* result = program.get();
    Programs.emplace(key, std::move(program));
    return result;
}

// Sends world-view, projection, normal and texture matrices to the program in use, skipping the
// first three when the program already holds the same values.
void Device::SendTransformUniforms(Program& p, bool fresh)
{
    D3DMATRIX worldView;
    Multiply(State.World, State.View, worldView);
    // No transpose is asked for: Direct3D's row-major matrices for row vectors have the same
    // memory layout as GL's column-major matrices for column vectors.
    if (Resend(p.SentWorldView, &worldView.m[0][0], 16, fresh))
        glUniformMatrix4fv(p.WorldView, 1, GL_FALSE, &worldView.m[0][0]);
    if (Resend(p.SentProjection, &State.Projection.m[0][0], 16, fresh))
        glUniformMatrix4fv(p.Projection, 1, GL_FALSE, &State.Projection.m[0][0]);
    float normal[9];
    NormalMatrix(worldView, normal);
    if (Resend(p.SentNormal, normal, 9, fresh))
        glUniformMatrix3fv(p.NormalMatrix, 1, GL_FALSE, normal);
    // The texture matrices are sent as one array for all stages and are not compared first, so
    // they go out each time the transform group changes.
    if (p.TexMatrix >= 0)
        glUniformMatrix4fv(p.TexMatrix, GLsizei(kMaxStages), GL_FALSE, &State.TextureTransform[0].m[0][0]);
}

// Packs the active lights into arrays of four floats. Positions and directions go through the view
// matrix, so the light group's revision must move when the view changes, not only when a light
// does.
void Device::SendLightUniforms(Program& p)
{
    // The diffuse array stands for the whole group: a program without it gets none of the light
    // uniforms.
    if (p.LightDiffuse < 0)
        return;
    // The arrays below have room for kMaxActiveLights entries, so further lights are left out.
    // Only the first count entries are filled, and only those are sent.
    const UINT count = UINT(std::min<size_t>(ActiveLights.size(), kMaxActiveLights));
    float position[kMaxActiveLights][4], direction[kMaxActiveLights][4];
    float attenuation[kMaxActiveLights][4], spot[kMaxActiveLights][4];
    float diffuse[kMaxActiveLights][4], specular[kMaxActiveLights][4], ambient[kMaxActiveLights][4];
    for (UINT i = 0; i < count; ++i) {
        const D3DLIGHT9& l = State.Lights[ActiveLights[i]].Light;
        TransformPoint(l.Position, State.View, position[i]);
        TransformDirection(l.Direction, State.View, direction[i]);
        // The light's range travels in the fourth component beside the three attenuation factors.
        const float a[4] = {l.Attenuation0, l.Attenuation1, l.Attenuation2, l.Range};
        std::memcpy(attenuation[i], a, sizeof a);
        // Theta and Phi are full cone angles, so they are halved before the cosine. A Phi of 90
        // degrees gives cos 45 = 0.707, the cosine between the axis and the cone's edge.
        const float s[4] = {std::cos(l.Theta * 0.5f), std::cos(l.Phi * 0.5f), l.Falloff, 0};
        std::memcpy(spot[i], s, sizeof s);
        const float d[4] = {l.Diffuse.r, l.Diffuse.g, l.Diffuse.b, l.Diffuse.a};
        const float sp[4] = {l.Specular.r, l.Specular.g, l.Specular.b, l.Specular.a};
        const float am[4] = {l.Ambient.r, l.Ambient.g, l.Ambient.b, l.Ambient.a};
        std::memcpy(diffuse[i], d, sizeof d);
        std::memcpy(specular[i], sp, sizeof sp);
        std::memcpy(ambient[i], am, sizeof am);
    }
    glUniform4fv(p.LightPosition, GLsizei(count), &position[0][0]);
    glUniform4fv(p.LightDirection, GLsizei(count), &direction[0][0]);
    glUniform4fv(p.LightAttenuation, GLsizei(count), &attenuation[0][0]);
    glUniform4fv(p.LightSpot, GLsizei(count), &spot[0][0]);
    glUniform4fv(p.LightDiffuse, GLsizei(count), &diffuse[0][0]);
    glUniform4fv(p.LightSpecular, GLsizei(count), &specular[0][0]);
    glUniform4fv(p.LightAmbient, GLsizei(count), &ambient[0][0]);
}

void Device::SendMaterialUniforms(Program& p, bool fresh)
{
    // The layout is four colours at 0, 4, 8 and 12, the power at 16 and the ambient render state
    // at 17 to 20, 21 floats in all. The offsets in the sends below and the count given to Resend
    // depend on it.
    const D3DMATERIAL9& m = State.Material;
    float values[21] = {m.Diffuse.r,  m.Diffuse.g,  m.Diffuse.b,  m.Diffuse.a,  m.Ambient.r,  m.Ambient.g,
                        m.Ambient.b,  m.Ambient.a,  m.Specular.r, m.Specular.g, m.Specular.b, m.Specular.a,
                        m.Emissive.r, m.Emissive.g, m.Emissive.b, m.Emissive.a, m.Power};
    ColorToFloats(State.Render[D3DRS_AMBIENT], values + 17);
    // The values are compared as one block, so a change in a single float sends all six uniforms
    // again.
    if (!Resend(p.SentMaterial, values, 21, fresh))
        return;
    glUniform4fv(p.MatDiffuse, 1, values);
    glUniform4fv(p.MatAmbient, 1, values + 4);
    glUniform4fv(p.MatSpecular, 1, values + 8);
    glUniform4fv(p.MatEmissive, 1, values + 12);
    glUniform1f(p.MatPower, m.Power);
    glUniform4fv(p.Ambient, 1, values + 17);
}

// Handles the fog, stage and viewport groups; another group passes through without sending
// anything. Nothing is compared here, so the revisions checked in SendUniforms are all that saves
// repeated sends.
void Device::SendOtherUniforms(Program& p, UniformGroup group)
{
    const auto& rs = State.Render;
    if (group == ugFog) {
        // Start, end and density are floats kept by their bits in DWORD render states.
        glUniform3f(p.Fog, FloatFromBits(rs[D3DRS_FOGSTART]), FloatFromBits(rs[D3DRS_FOGEND]),
                    FloatFromBits(rs[D3DRS_FOGDENSITY]));
        float color[4];
        ColorToFloats(rs[D3DRS_FOGCOLOR], color);
        glUniform4fv(p.FogColor, 1, color);
    } else if (group == ugStage) {
        float factor[4];
        ColorToFloats(rs[D3DRS_TEXTUREFACTOR], factor);
        glUniform4fv(p.TFactor, 1, factor);
        // The reference is cut to 8 bits and sent on the scale of 0 to 255, not divided down to 0
        // to 1 like the colours.
        glUniform1f(p.AlphaRef, float(rs[D3DRS_ALPHAREF] & 0xFF));
        float constant[kMaxStages][4], bump[kMaxStages][4], luminance[kMaxStages][2];
        for (UINT i = 0; i < kMaxStages; ++i) {
            const auto& s = State.Stage[i];
            ColorToFloats(s[D3DTSS_CONSTANT], constant[i]);
            // The four BUMPENVMAT states have consecutive numbers, 00, 01, 10 and 11, so adding k
            // walks the 2x2 matrix row by row.
            for (UINT k = 0; k < 4; ++k)
                bump[i][k] = FloatFromBits(s[D3DTSS_BUMPENVMAT00 + k]);
            luminance[i][0] = FloatFromBits(s[D3DTSS_BUMPENVLSCALE]);
            luminance[i][1] = FloatFromBits(s[D3DTSS_BUMPENVLOFFSET]);
        }
        glUniform4fv(p.Constant, kMaxStages, &constant[0][0]);
        glUniform4fv(p.BumpMatrix, kMaxStages, &bump[0][0]);
        glUniform2fv(p.BumpLuminance, kMaxStages, &luminance[0][0]);
    } else if (group == ugViewport) {
        const D3DVIEWPORT9& vp = State.Viewport;
        glUniform4f(p.Viewport, float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
        // Just under half a pixel: Direct3D's pixel centres, with its top-left fill rule on ties.
        const float shift = 2.0f * (0.5f - 1.0f / 64.0f);
        // Clip space is 2 units wide, so shift / Width is 0.96875 / 640 = 0.0015 at 640 pixels, or
        // 0.484 of a pixel. The third value tells the program which way up the rows run, so the
        // viewport group must also be revised when drawing moves between the window and another
        // target.
        glUniform3f(p.PixelShift, shift / float(vp.Width), shift / float(vp.Height), DrawingToWindow() ? -1.0f : 1.0f);
    }
}

// The program must already be in use, as glUniform calls act on the bound one. Each program
// remembers the revision it last received per group, so one that sat idle catches up when it is
// next used.
void Device::SendUniforms(Program& p)
{
    for (int g = 0; g < ugCount; ++g) {
        const auto group = UniformGroup(g);
        // At Revision 4 the program stores 5 and is skipped until the revision moves to 5, when 5
        // no longer equals 6. With caching off every group is sent on every draw.
        if (GL.Caching && p.Revisions[g] == Revision[g] + 1)
            continue;
        // This has to be worked out before the next line overwrites the 0 that marks a new
        // program. On a new program the Sent arrays cannot be relied on, so comparison with them
        // is bypassed.
        const bool fresh = !GL.Caching || p.Revisions[g] == 0;
        p.Revisions[g] = Revision[g] + 1; // +1: a fresh program has revision 0 and sends everything
        switch (group) {
        case ugTransform: SendTransformUniforms(p, fresh); break;
        case ugLights: SendLightUniforms(p); break;
        case ugMaterial: SendMaterialUniforms(p, fresh); break;
        default: SendOtherUniforms(p, group); break;
        }
    }
}

// Points the vertex attributes at a buffer, and does nothing when buffer, offset, stride and FVF
// match the last call. The FVF stands for the whole layout in the key, so State.Layout must change
// only together with State.FVF.
void Device::SetupAttributes(GLuint buffer, UINT byteOffset, UINT stride)
{
    const int64_t key[4] = {int64_t(buffer), int64_t(byteOffset), int64_t(stride), int64_t(State.FVF)};
    if (GL.Caching && std::memcmp(key, AttributeKey, sizeof key) == 0)
        return;
    std::memcpy(AttributeKey, key, sizeof key);
    // glVertexAttribPointer records the array buffer bound at that moment, so the binding must
    // come first.
    GL.ArrayBuffer(buffer);
    const VertexLayout& layout = State.Layout;
    // With a buffer bound, GL reads the pointer argument as a byte offset into it, hence the cast
    // from an integer.
    auto at = [byteOffset](UINT offset) { return reinterpret_cast<const void*>(uintptr_t(byteOffset) + offset); };
    glEnableVertexAttribArray(alPosition);
    glVertexAttribPointer(alPosition, GLint(layout.PositionCount), GL_FLOAT, GL_FALSE, GLsizei(stride),
                          at(layout.PositionOffset));
    // A negative offset means the vertex lacks the element. Its array must be switched off, or GL
    // would go on reading through the pointer of an earlier layout.
    auto optional = [&](GLuint location, int offset, GLint size, GLenum type, bool normalized) {
        if (offset < 0) {
            glDisableVertexAttribArray(location);
            return;
        }
        glEnableVertexAttribArray(location);
        glVertexAttribPointer(location, size, type, normalized, GLsizei(stride), at(UINT(offset)));
    };
    optional(alNormal, layout.NormalOffset, 3, GL_FLOAT, false);
    // Colours are four bytes scaled to 0 to 1, handed over in memory order: a little-endian
    // D3DCOLOR gives blue, green, red, alpha.
    optional(alDiffuse, layout.DiffuseOffset, 4, GL_UNSIGNED_BYTE, true);
    optional(alSpecular, layout.SpecularOffset, 4, GL_UNSIGNED_BYTE, true);
    // All eight sets are visited so that those beyond TexCount are disabled: with TexCount 2, sets
    // 2 to 7 get -1.
    for (UINT i = 0; i < 8; ++i)
        optional(alTexCoord0 + i, i < layout.TexCount ? int(layout.TexOffset[i]) : -1, GLint(layout.TexSize[i]),
                 GL_FLOAT, false);
    ++GL.Changes;
}

// The common end of the draw calls, which check ranges and fill buffers beforehand. Target, states
// and textures come first, then the program chosen from them, its uniforms and the attributes.
// With elements given, startVertex is not used.
HRESULT Device::Draw(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount, GLuint buffer, UINT byteOffset,
                     UINT stride, const Elements* elements)
{
    UINT vertices = 0;
    const GLenum mode = PrimitiveMode(type, primitiveCount, vertices);
    if (mode == GL_NONE || vertices == 0)
        return mode == GL_NONE ? D3DERR_INVALIDCALL : D3D_OK;
    // Counted before the checks below, so headless draws and those dropped for want of a drawable
    // target still appear in the statistics.
    ++Stats.Draws;
    Stats.Primitives += primitiveCount;
    // The order of the tests matters: ApplyTarget makes GL calls and so needs MakeCurrent to have
    // succeeded. A draw stopped here still reports success to the application.
    if (Headless || buffer == 0 || !MakeCurrent() || !ApplyTarget())
        return D3D_OK;
    ApplyRenderStates();
    ApplySamplers();
    std::array<TextureKind, kMaxStages> kinds;
    ApplyTextures(kinds);
    Program* program = SelectProgram(kinds);
    // A program that did not link drops the draw, with success reported; the reason was logged
    // when it was built.
    if (!program->Valid)
        return D3D_OK;
    GL.UseProgram(program->Name.Get());
    SendUniforms(*program);
    SetupAttributes(buffer, byteOffset, stride);
    if (elements) {
        const IndexBufferImpl& indices = *elements->Buffer;
        GL.ElementBuffer(indices.Name.Get());
        const GLenum size = indices.Format == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        // GL takes the first index as a byte offset: a start of 300 with 16-bit indices is 600.
        // The multiplication is done in pointer width.
        const auto* first = reinterpret_cast<const void*>(uintptr_t(elements->Start) * indices.IndexSize());
        // The base vertex is added after the index is read, so it may be negative as long as the
        // sum is not; DrawIndexedPrimitive checks that.
        glDrawElementsBaseVertex(mode, GLsizei(vertices), size, first, GLint(elements->BaseVertex));
    } else {
        glDrawArrays(mode, GLint(startVertex), GLsizei(vertices));
    }
    CheckGL("Draw");
    return D3D_OK;
}

// Shared first check of the two stream draws. On false the caller returns result as it is: an
// error for too many primitives, but D3D_OK when the stream, layout or stride is missing, which
// makes the call do nothing. count is written only on true.
bool Device::StreamDrawReady(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT& count, HRESULT& result) const
{
    result = primitiveCount > kMaxPrimitives ? D3DERR_INVALIDCALL : D3D_OK;
    if (result != D3D_OK || !StreamBuffer || !State.Layout.Valid || StreamStride == 0)
        return false;
    // The limit on primitiveCount has been tested by now, ahead of the 32-bit multiplication by up
    // to 3.
    PrimitiveMode(type, primitiveCount, count);
    return true;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    UINT vertices = 0;
    HRESULT result;
    if (!StreamDrawReady(type, primitiveCount, vertices, result))
        return result;
    // The end of the last vertex in bytes, in 64 bits so that large arguments cannot wrap. Offset
    // 64, start 10, 9 vertices and stride 32 give 64 + 19 * 32 = 672, which the buffer must hold.
    const uint64_t end = uint64_t(StreamOffset) + (uint64_t(startVertex) + vertices) * StreamStride;
    if (vertices && (end > StreamBuffer->Length || State.Layout.Size > StreamStride))
        return D3DERR_INVALIDCALL;
    // The flush needs a current context and must precede the draw that reads the buffer.
    if (!Headless && MakeCurrent())
        StreamBuffer->Flush();
    return Draw(type, startVertex, primitiveCount, StreamBuffer->Name.Get(), StreamOffset, StreamStride);
}

HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex, UINT numVertices,
                                     UINT startIndex, UINT primitiveCount)
{
    if (!IndexBuffer)
        return D3DERR_INVALIDCALL;
    UINT count = 0;
    HRESULT result;
    if (!StreamDrawReady(type, primitiveCount, count, result))
        return result;
    // The sum is widened before the addition, so a start index near the 32-bit limit cannot wrap
    // round to a small one.
    if (uint64_t(startIndex) + count > IndexBuffer->IndexCount() || State.Layout.Size > StreamStride)
        return D3DERR_INVALIDCALL;
    // Every vertex drawn lies in the range given and in the stream, so GL reads nothing else.
    uint32_t smallest = 0, largest = 0;
    IndexBuffer->Span(startIndex, count, smallest, largest);
    // With base -4, minimum 4 and 10 vertices, the range is 0 to 10. Indices from 4 to 13 then
    // reach vertices 0 to 9 and pass; an index of 14 would reach 10 and fail.
    const int64_t first = int64_t(baseVertexIndex) + minVertexIndex;
    const int64_t end = first + numVertices;
    // Counts the whole vertices after the offset: length 1000, offset 100 and stride 32 give 900 /
    // 32 = 28. The min keeps an offset past the end from wrapping the unsigned subtraction; it
    // gives 0 vertices.
    const uint64_t streamVertices =
        (uint64_t(StreamBuffer->Length) - std::min(StreamOffset, StreamBuffer->Length)) / StreamStride;
    // first is tested for being negative before end is cast to unsigned, so a negative range
    // cannot slip through as a large number or a small positive one.
    if (count > 0 && (first < 0 || uint64_t(end) > streamVertices || int64_t(baseVertexIndex) + smallest < first ||
                      int64_t(baseVertexIndex) + largest >= end))
        return D3DERR_INVALIDCALL;
    if (!Headless && MakeCurrent()) {
        StreamBuffer->Flush();
        IndexBuffer->Flush();
    }
    // Lives on the stack and only borrows the index buffer, which is enough because Draw uses it
    // before returning.
    const Elements elements{IndexBuffer, startIndex, baseVertexIndex};
    return Draw(type, 0, primitiveCount, StreamBuffer->Name.Get(), StreamOffset, StreamStride, &elements);
}

// Copies vertices into the shared stream buffer and returns their byte offset, a multiple of
// stride. stride must not be 0, as it is a divisor, and bytes is greater than 0 when
// DrawPrimitiveUP calls.
UINT Device::UploadToRing(const void* data, UINT bytes, UINT stride)
{
    GL.ArrayBuffer(UpRing.Get());
    // Rounding up to a whole vertex can add up to stride - 1 bytes, so draws within one stride of
    // the ring's size also count as too large. They get storage of exactly their own size in the
    // same buffer object.
    if (bytes > kUpRingBytes - stride) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
        // The storage no longer has the ring's size. Marking it full makes the next small upload
        // fail the space test below and allocate the ring again.
        UpRingUsed = kUpRingBytes; // the next small draw starts a fresh ring
        return 0;
    }
    // Whole vertices from the ring's start, so the draw can start at a vertex index.
    UINT offset = (UpRingUsed + stride - 1) / stride * stride;
    // With 100 bytes used and stride 32, the offset rounds up to 128, vertex 4. If the data would
    // run past the end, new storage is requested under the same name, so draws still pending keep
    // the old contents and the cached attribute setup stays valid.
    if (uint64_t(offset) + bytes > kUpRingBytes) {
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(kUpRingBytes), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    glBufferSubData(GL_ARRAY_BUFFER, GLintptr(offset), GLsizeiptr(bytes), data);
    UpRingUsed = offset + bytes;
    return offset;
}

HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride)
{
    const VertexLayout& layout = State.Layout;
    // Direct3D leaves stream 0 unset after a draw from user memory.
    Stream.Reset();
    // This happens before the arguments are checked, so a rejected call unsets the stream too.
    StreamBuffer = nullptr;
    StreamOffset = StreamStride = 0;
    if (!vertexData || !layout.Valid || stride < layout.Size || primitiveCount > kMaxPrimitives)
        return D3DERR_INVALIDCALL;
    UINT vertices = 0;
    PrimitiveMode(type, primitiveCount, vertices);
    const uint64_t bytes = uint64_t(vertices) * stride;
    // The product is formed in 64 bits and must fit the 32-bit size UploadToRing takes.
    if (bytes > 0xFFFFFFFFull)
        return D3DERR_INVALIDCALL;
    // With nothing to upload, Draw is still called so that the primitive type is checked and the
    // statistics are kept.
    if (Headless || !MakeCurrent() || bytes == 0)
        return Draw(type, 0, primitiveCount, UpRing.Get(), 0, stride);
    // The ring's offset goes in as the first vertex so the attribute setup stays cached.
    const UINT offset = UploadToRing(vertexData, UINT(bytes), stride);
    // The division is exact because the ring hands out multiples of stride: offset 128 with stride
    // 32 is vertex 4. Passing 128 as byteOffset instead would change the attribute key on nearly
    // every call.
    return Draw(type, offset / stride, primitiveCount, UpRing.Get(), 0, stride);
}
}
