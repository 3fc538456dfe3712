// The fixed-function key and the GLSL generator: the state store and the vertex format in,
// a key out; the key in, GLSL 1.30 text out. No GL calls here.
#include "D3D9Internal.h"

#include <algorithm>
#include <cstring>

namespace D3D9Impl
{
namespace
{
// Narrows a material source to one the vertex format can supply. D3DMCS_COLOR2 on a format without
// a specular colour becomes D3DMCS_MATERIAL, so the lighting text doesn't take its material colour
// from an attribute the vertex lacks, and two states that light alike give the same key byte.
uint8_t EffectiveSource(DWORD source, bool colorVertex, bool hasDiffuse, bool hasSpecular)
{
    if (!colorVertex)
        return D3DMCS_MATERIAL;
    if (source == D3DMCS_COLOR1 && hasDiffuse)
        return D3DMCS_COLOR1;
    if (source == D3DMCS_COLOR2 && hasSpecular)
        return D3DMCS_COLOR2;
    return D3DMCS_MATERIAL;
}

// D3DTOP_DISABLE is 1, so a zero operation is rejected along with those above D3DTOP_LERP.
bool ValidOp(DWORD op) { return op >= D3DTOP_DISABLE && op <= D3DTOP_LERP; }

// A mode past D3DFOG_LINEAR counts as no fog, which keeps key.FogMode within the four values
// EmitFog tells apart.
uint8_t FogModeOf(DWORD mode) { return mode <= D3DFOG_LINEAR ? uint8_t(mode) : uint8_t(D3DFOG_NONE); }

// Needs a zeroed key whose Pretransformed, TexCount and TexSizes are already set, since the choice
// of coordinates below depends on them. Fields it doesn't reach keep their zeroes, and the hash
// and comparison count on that.
void BuildStageKeys(const StateStore& state, const std::array<TextureKind, kMaxStages>& bound, ShaderKey& key)
{
    for (UINT i = 0; i < kMaxStages; ++i) {
        const auto& s = state.Stage[i];
        // The first stage with a disabled or unknown colour operation ends the chain. With stages
        // 0 and 2 enabled and 1 disabled, only stage 0 enters the key, so state left over in later
        // stages can't split one program into several.
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE || !ValidOp(s[D3DTSS_COLOROP]))
            break;
        ShaderKey::StageKey& k = key.Stages[i];
        k.ColorOp = uint8_t(s[D3DTSS_COLOROP]);
        // Six bits hold the whole argument: the source selector in the low four, then
        // D3DTA_COMPLEMENT (0x10) and D3DTA_ALPHAREPLICATE (0x20).
        k.ColorArg0 = uint8_t(s[D3DTSS_COLORARG0] & 0x3F);
        k.ColorArg1 = uint8_t(s[D3DTSS_COLORARG1] & 0x3F);
        k.ColorArg2 = uint8_t(s[D3DTSS_COLORARG2] & 0x3F);
        const DWORD alphaOp = s[D3DTSS_ALPHAOP];
        // A disabled alpha operation under an enabled colour one passes alpha through.
        k.AlphaOp = ValidOp(alphaOp) && alphaOp != D3DTOP_DISABLE ? uint8_t(alphaOp) : 0;
        k.AlphaArg0 = uint8_t(s[D3DTSS_ALPHAARG0] & 0x3F);
        k.AlphaArg1 = uint8_t(s[D3DTSS_ALPHAARG1] & 0x3F);
        k.AlphaArg2 = uint8_t(s[D3DTSS_ALPHAARG2] & 0x3F);
        // The low word names a coordinate set and the high word a generation mode: 0x00020001 is
        // mode 2 with set 1. Pretransformed vertices have no eye-space position or normal to
        // generate from, so their mode is forced to 0.
        const DWORD index = s[D3DTSS_TEXCOORDINDEX];
        const DWORD set = index & 0xFFFF;
        const DWORD gen = index >> 16;
        k.TexGen = key.Pretransformed || gen > 4 ? 0 : uint8_t(gen);
        // 0xFF marks a set the vertex format doesn't carry. EmitTexCoords then writes a constant
        // coordinate instead of naming an attribute that was not declared.
        k.TexSet = set < key.TexCount ? uint8_t(set) : uint8_t(0xFF);
        k.Texture = bound[i];
        k.CoordSize = k.TexGen ? 3 : (k.TexSet != 0xFF ? key.TexSizes[k.TexSet] : 2);
        const DWORD transform = s[D3DTSS_TEXTURETRANSFORMFLAGS] & 0xFF;
        // A transform is recorded only where there is a coordinate to transform. EmitTexTransform
        // relies on this: without a generation mode it indexes key.TexSizes by TexSet, and 0xFF
        // would run past the array.
        if (transform >= D3DTTFF_COUNT2 && transform <= D3DTTFF_COUNT4 && (k.TexGen || k.TexSet != 0xFF) &&
            !key.Pretransformed) {
            k.Transform = uint8_t(transform);
            k.CoordSize = uint8_t(transform);
        }
        key.StageCount = uint8_t(i + 1);
    }
}
}

// Xors in each byte and then multiplies, in the manner of FNV-1a, over the whole object including
// any padding. Equal keys therefore hash alike only if they were cleared before being filled, as
// BuildShaderKey does.
size_t ShaderKeyHash::operator()(const ShaderKey& key) const
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&key);
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof key; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return size_t(hash);
}

// Compares the same bytes the hash reads, so the two agree on what equal means. A member that
// holds a pointer would be compared by address here, and keys with equal contents would no longer
// match.
bool ShaderKeyEqual::operator()(const ShaderKey& a, const ShaderKey& b) const
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Fields are filled in order of dependence: the vertex layout first, then lighting, which reads
// the Has flags, then the specular add, which reads the lighting result, and the stages after the
// layout. State that has no effect is left at zero, so draws differing only in such state can
// share a program.
void BuildShaderKey(const StateStore& state, const std::array<TextureKind, kMaxStages>& bound,
                    const std::vector<UINT>& enabledLights, ShaderKey& key)
{
    // Clears padding as well as fields; without it, leftover bytes would make equal states hash
    // and compare as different.
    std::memset(&key, 0, sizeof key);
    const VertexLayout& layout = state.Layout;
    const auto& rs = state.Render;
    // The upper half of an FVF codes the sizes of the texture coordinate sets, which TexSizes
    // carries in decoded form.
    key.FVF = uint16_t(state.FVF & 0xFFFF);
    key.Pretransformed = layout.Pretransformed;
    key.HasNormal = layout.NormalOffset >= 0;
    key.HasDiffuse = layout.DiffuseOffset >= 0;
    key.HasSpecular = layout.SpecularOffset >= 0;
    key.TexCount = uint8_t(layout.TexCount);
    for (UINT i = 0; i < layout.TexCount; ++i)
        key.TexSizes[i] = uint8_t(layout.TexSize[i]);

    key.Lighting = !layout.Pretransformed && rs[D3DRS_LIGHTING];
    if (key.Lighting) {
        // Lights past kMaxActiveLights are dropped. Index i in the generated light arrays is the
        // position in enabledLights, not the light's own index, so the light uniforms have to be
        // filled in that same order.
        key.LightCount = uint8_t(std::min<size_t>(enabledLights.size(), kMaxActiveLights));
        for (UINT i = 0; i < key.LightCount; ++i)
            key.LightTypes[i] = uint8_t(state.Lights[enabledLights[i]].Light.Type);
        key.LocalViewer = rs[D3DRS_LOCALVIEWER] != 0;
        key.NormalizeNormals = rs[D3DRS_NORMALIZENORMALS] != 0;
        const bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
        key.DiffuseSource =
            EffectiveSource(rs[D3DRS_DIFFUSEMATERIALSOURCE], colorVertex, key.HasDiffuse, key.HasSpecular);
        key.AmbientSource =
            EffectiveSource(rs[D3DRS_AMBIENTMATERIALSOURCE], colorVertex, key.HasDiffuse, key.HasSpecular);
        key.SpecularSource =
            EffectiveSource(rs[D3DRS_SPECULARMATERIALSOURCE], colorVertex, key.HasDiffuse, key.HasSpecular);
        key.EmissiveSource =
            EffectiveSource(rs[D3DRS_EMISSIVEMATERIALSOURCE], colorVertex, key.HasDiffuse, key.HasSpecular);
    }
    // The specular add only where it can be other than black: lights to shine, or a vertex colour.
    key.SpecularEnable = rs[D3DRS_SPECULARENABLE] != 0 && (key.Lighting ? key.LightCount > 0 : key.HasSpecular);
    if (!layout.Pretransformed && rs[D3DRS_FOGENABLE]) {
        // Table fog wins over vertex fog, and range fog applies only to the latter. Table mode
        // D3DFOG_EXP with vertex mode D3DFOG_LINEAR gives FogMode D3DFOG_EXP with RangeFog off,
        // whatever D3DRS_RANGEFOGENABLE says.
        const uint8_t table = FogModeOf(rs[D3DRS_FOGTABLEMODE]);
        key.FogMode = table ? table : FogModeOf(rs[D3DRS_FOGVERTEXMODE]);
        key.RangeFog = !table && key.FogMode && rs[D3DRS_RANGEFOGENABLE];
    }
    key.Flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    const DWORD alphaFunc = rs[D3DRS_ALPHAFUNC];
    // D3DCMP_ALWAYS is left out because it rejects nothing; it then shares the zero value, and the
    // program, of a disabled test.
    if (rs[D3DRS_ALPHATESTENABLE] && alphaFunc >= D3DCMP_NEVER && alphaFunc < D3DCMP_ALWAYS)
        key.AlphaFunc = uint8_t(alphaFunc);
    BuildStageKeys(state, bound, key);
    if (state.Folding)
        for (const D3D9BlendFold::Step& step : state.Fold.Steps) {
            if (step.Count == 0)
                continue;
            // Steps with no repeats were skipped above, so the ones kept are packed without gaps
            // and FoldSteps counts only those. A negative source becomes 0xFF, which
            // FoldSourceExpression reads as the stages' own result.
            const uint8_t n = key.FoldSteps++;
            key.FoldSource[n] = step.Source < 0 ? uint8_t(0xFF) : uint8_t(step.Source);
            key.FoldSrcBlend[n] = uint8_t(step.SrcBlend);
            key.FoldDestBlend[n] = uint8_t(step.DestBlend);
            key.FoldCount[n] = uint16_t(std::min(step.Count, 256u)); // every step has settled after 256
        }
}

namespace
{
std::string Num(UINT i) { return std::to_string(i); }

// The two attribute names are locals that VertexShader writes at the top of main, already in RGBA
// order and with a default where the format has no such colour.
const char* SourceName(uint8_t source, const char* material)
{
    switch (source) {
    case D3DMCS_COLOR1: return "inDiffuse";
    case D3DMCS_COLOR2: return "inSpecular";
    default: return material;
    }
}

// The parts of the two interpolated colours a value comes from.
enum ColourPart : uint8_t
{
    cpDiffuseRgb = 1,
    cpDiffuseAlpha = 2,
    cpSpecularRgb = 4,
    cpSpecularAlpha = 8,
};

// Tracks, as a set of ColourPart bits, which vertex colours can influence an intermediate value.
// Rgb and Alpha are kept apart because a stage computes them with separate operations.
struct Parts
{
    uint8_t Rgb = 0, Alpha = 0;
};

constexpr Parts kDiffuseParts{cpDiffuseRgb, cpDiffuseAlpha};

// Textures, the texture factor and constants come from no vertex colour and give empty sets.
// D3DTA_COMPLEMENT needs no handling, as inverting a value doesn't change what it depends on.
Parts ArgParts(uint8_t arg, const Parts& current)
{
    Parts base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = kDiffuseParts; break;
    case D3DTA_SPECULAR: base = {cpSpecularRgb, cpSpecularAlpha}; break;
    case D3DTA_CURRENT: base = current; break;
    default: break;
    }
    // Replication copies alpha into the colour: D3DTA_DIFFUSE with this flag makes Rgb depend on
    // cpDiffuseAlpha and no longer on cpDiffuseRgb.
    if (arg & D3DTA_ALPHAREPLICATE)
        base.Rgb = base.Alpha;
    return base;
}

// The arguments an operation reads, bit n for argument n (as OpExpression writes them).
uint8_t OpArguments(uint8_t op)
{
    // 2 is argument 1 alone, 4 argument 2 alone, 6 both, 7 all three. Keep this in step with
    // OpExpression: a missing bit could make InterpolantsOf drop a colour the fragment text still
    // needs, while a surplus bit only carries one that goes unread.
    switch (op) {
    case D3DTOP_SELECTARG1:
    case D3DTOP_PREMODULATE: return 2;
    case D3DTOP_SELECTARG2: return 4;
    case D3DTOP_MULTIPLYADD:
    case D3DTOP_LERP: return 7;
    default: return 6;
    }
}

// What an operation's result comes from, given its three arguments' parts.
Parts OpParts(uint8_t op, const uint8_t args[3], const Parts& current)
{
    // These operations pass the current colour through, so whatever their arguments name has no
    // influence.
    if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
        return current;
    Parts out;
    for (int n = 0; n < 3; ++n)
        if (OpArguments(op) & (1 << n)) {
            const Parts arg = ArgParts(args[n], current);
            out.Rgb |= arg.Rgb;
            out.Alpha |= arg.Alpha;
        }
    uint8_t weight = 0; // an alpha the operation weighs with
    switch (op) {
    // The dot product reads only the rgb of its arguments and spreads one number over all four
    // channels, so the alpha too depends on the rgb parts.
    case D3DTOP_DOTPRODUCT3: return {out.Rgb, out.Rgb};
    case D3DTOP_BLENDDIFFUSEALPHA: weight = cpDiffuseAlpha; break;
    case D3DTOP_BLENDCURRENTALPHA: weight = current.Alpha; break;
    // These four put argument 1's alpha into the colour. With D3DTA_DIFFUSE as argument 1, Rgb
    // gains cpDiffuseAlpha, which the plain union of the arguments would miss. Blends weighted by
    // the texture's or the factor's alpha need no entry, since neither comes from a vertex colour.
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MODULATECOLOR_ADDALPHA:
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR:
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: weight = ArgParts(args[1], current).Alpha; break;
    default: break;
    }
    return {uint8_t(out.Rgb | weight), uint8_t(out.Alpha | weight)};
}

bool FoldReads(const ShaderKey& key, UINT stage)
{
    for (UINT n = 0; n < key.FoldSteps; ++n)
        if (key.FoldSource[n] == stage)
            return true;
    return false;
}

// A stage's coordinates are read only where it samples a texture: u, v for a flat one, and
// u, v, w for a cube.
bool CoordsRead(const ShaderKey& key, UINT stage) { return key.Stages[stage].Texture != tkNone; }
// The vertex and the fragment text both take the type from here, so their declarations of vCoord
// agree, as linking requires.
const char* CoordType(const ShaderKey& key, UINT stage)
{
    return key.Stages[stage].Texture == tkCube ? "vec3" : "vec2";
}
const char* CoordSwizzle(const ShaderKey& key, UINT stage)
{
    return key.Stages[stage].Texture == tkCube ? ".xyz" : ".xy";
}

// The parts of the colours the fragment program reads: the stages' result, the specular add
// and the fold's stage sources.
uint8_t ColoursRead(const ShaderKey& key)
{
    // Follows the stages in order, starting from the diffuse colour as the fragment program does.
    // If stage 0 selects the texture for colour and has no alpha operation, the result is {0,
    // cpDiffuseAlpha} and diffuse is still read; if it selects the texture for alpha too, nothing
    // is left and vDiffuse disappears.
    Parts current = kDiffuseParts;
    uint8_t read = key.SpecularEnable ? cpSpecularRgb : 0;
    for (UINT n = 0; n < key.FoldSteps; ++n)
        if (key.FoldSource[n] < kMaxStages)
            read |= cpDiffuseRgb | cpDiffuseAlpha; // the stage's texture times the diffuse colour
    for (UINT i = 0; i < key.StageCount; ++i) {
        const ShaderKey::StageKey& k = key.Stages[i];
        const uint8_t colourArgs[3] = {k.ColorArg0, k.ColorArg1, k.ColorArg2};
        const uint8_t alphaArgs[3] = {k.AlphaArg0, k.AlphaArg1, k.AlphaArg2};
        const Parts colour = OpParts(k.ColorOp, colourArgs, current);
        uint8_t alpha = current.Alpha;
        // The same precedence as in EmitStage: a dot product supplies alpha even when the stage
        // has an alpha operation of its own.
        if (k.ColorOp == D3DTOP_DOTPRODUCT3)
            alpha = colour.Rgb;
        else if (k.AlphaOp)
            alpha = OpParts(k.AlphaOp, alphaArgs, current).Alpha;
        current = {colour.Rgb, alpha};
    }
    return read | current.Rgb | current.Alpha;
}

// How the vertex program hands each colour on: not at all (the fragment program reads none of
// it, or a constant stands in), interpolated, or flat where every vertex gives the same value.
enum Interpolation : uint8_t
{
    inNone,
    inSmooth,
    inFlat,
};

struct Interpolants
{
    Interpolation Diffuse = inNone, Specular = inNone;
};

// With lighting and no light, a colour is the same at every vertex when the parts read come
// from the material.
Interpolants InterpolantsOf(const ShaderKey& key)
{
    // Both shaders call this with the same key, so what one declares as out the other declares as
    // in, with the same flat qualifier.
    Interpolants use;
    const uint8_t read = ColoursRead(key);
    const bool unlitWhite = !key.Lighting && !key.HasDiffuse, unlitBlack = !key.Lighting && !key.HasSpecular;
    // Without lights the diffuse sum is zero, and the colour is emissive plus ambient times
    // uAmbient. DiffuseSource then matters only for alpha, which is why rgb is tested against the
    // ambient and emissive sources instead.
    const bool dark = key.Lighting && key.LightCount == 0;
    const bool material = key.AmbientSource == D3DMCS_MATERIAL && key.EmissiveSource == D3DMCS_MATERIAL;
    const bool sameDiffuse = dark && (!(read & cpDiffuseRgb) || material) &&
                             (!(read & cpDiffuseAlpha) || key.DiffuseSource == D3DMCS_MATERIAL);
    // Here lights may be on: with SpecularEnable off, EmitLight adds nothing to the specular sum,
    // so the rgb is zero at each vertex and only the alpha's source can make it vary.
    const bool sameSpecular = key.Lighting && (!(read & cpSpecularRgb) || !key.SpecularEnable) &&
                              (!(read & cpSpecularAlpha) || key.SpecularSource == D3DMCS_MATERIAL);
    if ((read & (cpDiffuseRgb | cpDiffuseAlpha)) && !unlitWhite)
        use.Diffuse = key.Flat || sameDiffuse ? inFlat : inSmooth;
    if ((read & (cpSpecularRgb | cpSpecularAlpha)) && !unlitBlack)
        use.Specular = key.Flat || sameSpecular ? inFlat : inSmooth;
    return use;
}

// Gives a line such as "flat out vec4 vDiffuse;", or nothing for inNone. The assignments in
// VertexShader test the same value, so an undeclared output is not written to.
void EmitInterpolant(Interpolation how, const char* direction, const char* name, std::string& s)
{
    if (how == inNone)
        return;
    s += how == inFlat ? "flat " : "";
    s += direction;
    s += " vec4 ";
    s += name;
    s += ";\n";
}

void EmitVertexInputs(const ShaderKey& key, const Interpolants& use, std::string& s)
{
    s += "#version 130\n";
    s += "in vec4 aPosition;\nin vec3 aNormal;\nin vec4 aDiffuse;\nin vec4 aSpecular;\n";
    for (UINT i = 0; i < key.TexCount; ++i)
        s += "in vec4 aTex" + Num(i) + ";\n";
    s += "uniform mat4 uWorldView;\nuniform mat4 uProjection;\nuniform mat3 uNormalMatrix;\n";
    s += "uniform vec4 uViewport;\nuniform vec3 uPixelShift;\n";
    s += "uniform vec4 uMatDiffuse, uMatAmbient, uMatSpecular, uMatEmissive;\nuniform float uMatPower;\n";
    s += "uniform vec4 uAmbient;\nuniform vec3 uFog;\n";
    if (std::any_of(key.Stages, key.Stages + key.StageCount, [](const ShaderKey::StageKey& k) { return k.Transform; }))
        s += "uniform mat4 uTexMatrix[8];\n";
    // The arrays are exactly LightCount long. GLSL allows no array of length zero, so with no
    // lights they must be left out altogether.
    if (key.LightCount) {
        const std::string n = Num(key.LightCount);
        s += "uniform vec4 uLightDiffuse[" + n + "], uLightSpecular[" + n + "], uLightAmbient[" + n + "];\n";
        s += "uniform vec4 uLightPosition[" + n + "], uLightDirection[" + n + "];\n";
        s += "uniform vec4 uLightAttenuation[" + n + "], uLightSpot[" + n + "];\n";
    }
    EmitInterpolant(use.Diffuse, "out", "vDiffuse", s);
    EmitInterpolant(use.Specular, "out", "vSpecular", s);
    if (key.FogMode)
        s += "out float vFog;\n";
    for (UINT i = 0; i < key.StageCount; ++i)
        if (CoordsRead(key, i))
            s += std::string("out ") + CoordType(key, i) + " vCoord" + Num(i) + ";\n";
}

void EmitLight(const ShaderKey& key, UINT i, std::string& s)
{
    // The text forms a block of its own, so names like L and scale can recur for each light. It
    // expects P, N, V and the three sums to be declared already.
    std::string n = "[";
    n += Num(i);
    n += "]";
    s += "  {\n    vec3 L; float scale = 1.0;\n";
    if (key.LightTypes[i] == D3DLIGHT_DIRECTIONAL)
        s += "    L = -uLightDirection" + n + ".xyz;\n";
    else {
        s += "    vec3 toLight = uLightPosition" + n + ".xyz - P;\n";
        s += "    float dist = length(toLight);\n";
        // A vertex exactly at the light has no direction; a fixed unit vector avoids the division
        // by zero.
        s += "    L = dist > 0.0 ? toLight / dist : vec3(0.0, 0.0, 1.0);\n";
        s += "    vec4 att = uLightAttenuation" + n + ";\n";
        // att holds the constant, linear and quadratic factors and, in w, the range. With att (1,
        // 0.5, 0, 10), a distance of 2 gives den 2 and scale 0.5, while a distance of 11 gives 0.
        // A den that is not positive leaves the light at full strength.
        s += "    float den = att.x + att.y * dist + att.z * dist * dist;\n";
        s += "    scale = dist > att.w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n";
        if (key.LightTypes[i] == D3DLIGHT_SPOT) {
            s += "    vec4 spot = uLightSpot" + n + ";\n";
            // rho is the cosine between the spot's axis and the ray from light to vertex. It is
            // full above spot.x, dark at or below spot.y and a power curve between: limits 0.9 and
            // 0.7 with exponent 1 give 0.5 at rho 0.8. When both limits are equal one of the first
            // two tests always holds, so the division by their difference is not reached.
            s += "    float rho = dot(uLightDirection" + n + ".xyz, -L);\n";
            s += "    float cone = rho > spot.x ? 1.0 : (rho <= spot.y ? 0.0 : "
                 "pow(max((rho - spot.y) / (spot.x - spot.y), 0.0), spot.z));\n";
            s += "    scale *= cone;\n";
        }
    }
    // Diffuse light is weighted by nl, but ambient light only by scale, so a surface facing away
    // still receives the light's ambient part.
    s += "    float nl = max(dot(N, L), 0.0);\n";
    s += "    diffuseSum += uLightDiffuse" + n + ".rgb * (scale * nl);\n";
    s += "    ambientSum += uLightAmbient" + n + ".rgb * scale;\n";
    if (key.SpecularEnable) {
        s += "    vec3 H = normalize(V + L);\n    float nh = dot(N, H);\n";
        // Both tests matter: a surface turned from the light gets no highlight, and pow is
        // undefined for a negative base, or for zero with a power of zero.
        s += "    if (nl > 0.0 && nh > 0.0) specularSum += uLightSpecular" + n +
             ".rgb * (scale * pow(nh, uMatPower));\n";
    }
    s += "  }\n";
}

void EmitLighting(const ShaderKey& key, std::string& s)
{
    const char* cd = SourceName(key.DiffuseSource, "uMatDiffuse");
    const char* ca = SourceName(key.AmbientSource, "uMatAmbient");
    const char* cs = SourceName(key.SpecularSource, "uMatSpecular");
    const char* ce = SourceName(key.EmissiveSource, "uMatEmissive");
    s += "  vec3 diffuseSum = vec3(0.0), ambientSum = vec3(0.0), specularSum = vec3(0.0);\n";
    // In this eye space the view runs along +z, so the direction towards a distant viewer is the
    // constant (0, 0, -1). The local viewer uses the true direction from the vertex.
    s += key.LocalViewer ? "  vec3 V = -normalize(P);\n" : "  vec3 V = vec3(0.0, 0.0, -1.0);\n";
    for (UINT i = 0; i < key.LightCount; ++i)
        EmitLight(key, i, s);
    s += std::string("  vec4 diffuse, specular;\n  diffuse.rgb = ") + ce + ".rgb + " + ca +
         ".rgb * (uAmbient.rgb + ambientSum) + " + cd + ".rgb * diffuseSum;\n";
    // Lights don't touch alpha; it comes straight from the diffuse source. The clamp comes last,
    // after all lights are summed, so the sums themselves may exceed 1.
    s += std::string("  diffuse.a = ") + cd + ".a;\n";
    s += std::string("  specular = vec4(") + cs + ".rgb * specularSum, " + cs + ".a);\n";
    s += "  diffuse = clamp(diffuse, 0.0, 1.0);\n  specular = clamp(specular, 0.0, 1.0);\n";
}

void EmitFog(const ShaderKey& key, std::string& s)
{
    if (!key.FogMode)
        return;
    // Works from the eye-space P, so this text has to follow the position code. The factor is the
    // share of the pixel's own colour that remains: 1 is clear, 0 is all fog.
    s += key.RangeFog ? "  float fogDistance = length(P);\n" : "  float fogDistance = abs(P.z);\n";
    switch (key.FogMode) {
    case D3DFOG_LINEAR:
        s += "  float fogSpan = uFog.y - uFog.x;\n";
        // uFog holds start, end and density. Start 10 and end 50 give 30 / 40 = 0.75 at distance
        // 20. With equal start and end the ramp becomes a step at that distance rather than a
        // division by zero.
        s += "  float fog = fogSpan != 0.0 ? (uFog.y - fogDistance) / fogSpan : (fogDistance < uFog.y ? 1.0 : 0.0);\n";
        break;
    case D3DFOG_EXP: s += "  float fog = exp(-uFog.z * fogDistance);\n"; break;
    default: s += "  float fog = exp(-(uFog.z * fogDistance) * (uFog.z * fogDistance));\n"; break;
    }
    s += "  vFog = clamp(fog, 0.0, 1.0);\n";
}

// Direct3D pads a coordinate for its transform: (u) as (u, 1, 0, 0), (u, v) as (u, v, 1, 0),
// (u, v, w) as (u, v, w, 1).
void EmitTexTransform(const ShaderKey& key, UINT i, std::string& s)
{
    const ShaderKey::StageKey& k = key.Stages[i];
    const std::string v = "coord" + Num(i);
    // Generated coordinates count as three components. For size 2 the text becomes
    // "vec4(coord0.xy, 1.0, 0.0)", so the matrix's third column acts as the translation. The clamp
    // keeps the index inside the table of four endings.
    const UINT size = k.TexGen ? 3 : key.TexSizes[k.TexSet];
    const char* padded[] = {".x, 1.0, 0.0, 0.0)", ".xy, 1.0, 0.0)", ".xyz, 1.0)", ")"};
    s += "  " + v + " = uTexMatrix[" + Num(i) + "] * vec4(" + v + padded[std::clamp(size, 1u, 4u) - 1] + ";\n";
}

void EmitTexCoords(const ShaderKey& key, std::string& s)
{
    for (UINT i = 0; i < key.StageCount; ++i) {
        if (!CoordsRead(key, i))
            continue;
        const ShaderKey::StageKey& k = key.Stages[i];
        const std::string out = "  vec4 coord" + Num(i) + " = ";
        switch (k.TexGen) {
        case 1: s += out + "vec4(N, 1.0);\n"; break;
        case 2: s += out + "vec4(P, 1.0);\n"; break;
        case 3:
            s += out + "vec4(reflect(" + (key.LocalViewer ? "normalize(P)" : "vec3(0.0, 0.0, 1.0)") + ", N), 1.0);\n";
            break;
        case 4:
            // Sphere mapping. A reflection straight back at the viewer, (0, 0, -1), gives m = 4
            // and the centre (0.5, 0.5); (1, 0, 0) gives m of about 2.83 and u of about 0.85. At
            // (0, 0, 1) m is zero, and the emitted test falls back to the centre. The names carry
            // the stage number because all stages share the scope of main.
            s += "  vec3 R" + Num(i) + " = reflect(normalize(P), N);\n";
            s += "  float m" + Num(i) + " = 2.0 * sqrt(R" + Num(i) + ".x * R" + Num(i) + ".x + R" + Num(i) + ".y * R" +
                 Num(i) + ".y + (R" + Num(i) + ".z - 1.0) * (R" + Num(i) + ".z - 1.0));\n";
            s += out + "m" + Num(i) + " > 0.0 ? vec4(R" + Num(i) + ".x / m" + Num(i) + " + 0.5, 0.5 - R" + Num(i) +
                 ".y / m" + Num(i) + ", 0.0, 1.0) : vec4(0.5, 0.5, 0.0, 1.0);\n";
            break;
        default:
            s += out + (k.TexSet != 0xFF ? "aTex" + Num(k.TexSet) : std::string("vec4(0.0, 0.0, 0.0, 1.0)")) + ";\n";
            break;
        }
        if (k.Transform)
            EmitTexTransform(key, i, s);
        s += "  vCoord" + Num(i) + " = coord" + Num(i) + CoordSwizzle(key, i) + ";\n";
    }
}

std::string VertexShader(const ShaderKey& key)
{
    std::string s;
    // The text is written in order of need: input colours, position and normal, lighting, outputs,
    // fog, then coordinates. Each part uses locals that earlier ones declare, such as P, N and
    // clip.
    const Interpolants use = InterpolantsOf(key);
    EmitVertexInputs(key, use, s);
    s += "void main()\n{\n";
    // A D3DCOLOR lies in memory as blue, green, red, alpha, so the attribute's x and z are swapped
    // to give RGBA.
    s += key.HasDiffuse ? "  vec4 inDiffuse = aDiffuse.zyxw;\n" : "  vec4 inDiffuse = vec4(1.0);\n";
    s += key.HasSpecular ? "  vec4 inSpecular = aSpecular.zyxw;\n" : "  vec4 inSpecular = vec4(0.0);\n";
    if (key.Pretransformed) {
        // Pretransformed positions carry the reciprocal of w. Screen coordinates are mapped to
        // -1..1 and multiplied by w, so the later perspective divide restores them while
        // interpolation stays perspective-correct. In a 640 by 480 viewport at the origin, x 320
        // and y 120 become 0 and 0.5 before that multiplication.
        s += "  float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;\n";
        s += "  vec4 clip = vec4(((aPosition.x - uViewport.x) / uViewport.z * 2.0 - 1.0) * w,\n";
        s += "                   (1.0 - (aPosition.y - uViewport.y) / uViewport.w * 2.0) * w, aPosition.z * w, w);\n";
        s += "  vec3 P = vec3(0.0);\n  vec3 N = vec3(0.0);\n";
    } else {
        s += "  vec4 eye = uWorldView * vec4(aPosition.xyz, 1.0);\n  vec3 P = eye.xyz;\n";
        if (key.HasNormal)
            s += key.NormalizeNormals ? "  vec3 N = normalize(uNormalMatrix * aNormal);\n"
                                      : "  vec3 N = uNormalMatrix * aNormal;\n";
        else
            s += "  vec3 N = vec3(0.0);\n";
        s += "  vec4 clip = uProjection * eye;\n";
    }
    if (key.Lighting)
        EmitLighting(key, s);
    else
        s += "  vec4 diffuse = inDiffuse;\n  vec4 specular = inSpecular;\n";
    if (use.Diffuse != inNone)
        s += "  vDiffuse = diffuse;\n";
    if (use.Specular != inNone)
        s += "  vSpecular = specular;\n";
    EmitFog(key, s);
    EmitTexCoords(key, s);
    // Direct3D's clip space: y up, depth 0..w, pixel centres on integers. A texture target's
    // row 0 is its top (z of the shift 1); the window keeps GL's rows (z -1, y as it stands).
    s += "  gl_Position = vec4(clip.x + uPixelShift.x * clip.w, uPixelShift.z * (uPixelShift.y * clip.w - clip.y),\n";
    // Stretches the depth range 0..w to GL's -w..w: with w 1, a depth of 0.25 becomes -0.5.
    s += "                     2.0 * clip.z - clip.w, clip.w);\n}\n";
    return s;
}

// The names are locals of the fragment program's main and of the stage's block. Each returned
// expression is a single name, a call or a parenthesised group, so OpExpression can place it next
// to an operator without changing the precedence.
std::string ArgExpression(uint8_t arg, UINT stage)
{
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "diffuse"; break;
    case D3DTA_CURRENT: base = "current"; break;
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_TFACTOR: base = "uTFactor"; break;
    case D3DTA_SPECULAR: base = "specular"; break;
    case D3DTA_TEMP: base = "temp"; break;
    case D3DTA_CONSTANT: base = "uConstant[" + Num(stage) + "]"; break;
    default: base = "vec4(0.0)"; break;
    }
    // Replication goes inside and the complement outside, giving (1.0 - (tex).aaaa) when both
    // flags are set.
    if (arg & D3DTA_ALPHAREPLICATE)
        base = "(" + base + ").aaaa";
    if (arg & D3DTA_COMPLEMENT)
        base = "(1.0 - " + base + ")";
    return base;
}

// The result of one operation as a vec4 expression of its three arguments.
std::string OpExpression(uint8_t op, const std::string& a0, const std::string& a1, const std::string& a2)
{
    // The result may be a bare sum or product, so callers wrap it in parentheses before taking
    // .rgb or .a.
    switch (op) {
    case D3DTOP_SELECTARG1:
    // Here it acts as a plain selection; the multiplication takes place in the following stage,
    // where EmitSample scales current by that stage's texture.
    case D3DTOP_PREMODULATE: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "(" + a1 + " * " + a2 + ") * 2.0";
    case D3DTOP_MODULATE4X: return "(" + a1 + " * " + a2 + ") * 4.0";
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "(" + a1 + " + " + a2 + " - 0.5) * 2.0";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // The GLSL mix returns its second operand at weight 1, hence the reversed order: a weight of 1
    // yields argument 1.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", diffuse.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", current.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + (" + a1 + ").aaaa * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + (" + a1 + ").aaaa";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - (" + a1 + ").aaaa) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - " + a1 + ") * " + a2 + " + (" + a1 + ").aaaa";
    // Components are read as signed by subtracting 0.5, and 4 restores the scale: (1, 0.5, 0.5)
    // with itself gives 4 * 0.25 = 1.
    case D3DTOP_DOTPRODUCT3: return "vec4(clamp(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: // the bump-mapping operations leave the colour as it was
        return "current";
    }
}

// The factor of a blend as an 8-bit expression of the source s; nullptr for ZERO, "" for ONE.
const char* FoldFactor(uint8_t blend)
{
    switch (blend) {
    case D3DBLEND_ZERO: return nullptr;
    case D3DBLEND_SRCCOLOR: return "s";
    case D3DBLEND_INVSRCCOLOR: return "(255u - s)";
    case D3DBLEND_SRCALPHA: return "s.aaaa";
    case D3DBLEND_INVSRCALPHA: return "(255u - s.aaaa)";
    default: return "";
    }
}

// One blend term of the fold: the value times its factor, rounded as the blending unit does.
std::string FoldTerm(const char* value, uint8_t blend)
{
    // The null test must come before the factor is dereferenced. For the target under
    // D3DBLEND_INVSRCALPHA the result is "FoldMul(d, (255u - s.aaaa))".
    const char* factor = FoldFactor(blend);
    if (factor == nullptr)
        return "uvec4(0u)";
    if (*factor == 0)
        return value;
    return std::string("FoldMul(") + value + ", " + factor + ")";
}

// The longest run written out turn by turn; 17 repeats and up become a loop.
constexpr UINT kFoldUnrolled = 16;

void EmitFoldFunctions(std::string& s)
{
    // The fold works on integers 0..255 so that rounding accumulates at each step as it would in
    // an 8-bit target; floats would drift from that over many repeats.
    s += "uvec4 FoldByte(vec4 c) { return uvec4(floor(clamp(c, 0.0, 1.0) * 255.0 + 0.5)); }\n";
    // Divides a product by 255 with rounding, using shifts alone. For 255 * 255, x is 65025, the
    // sum 65025 + 254 + 128 is 65407, and the shift gives 255, so multiplying by full intensity
    // loses nothing.
    s += "uvec4 FoldMul(uvec4 a, uvec4 b) { uvec4 x = a * b; return (x + (x >> 8u) + 128u) >> 8u; }\n";
}

// A fold step's source colour: the stages', a stage's sample times the diffuse colour, or a
// stage's flat texel at the pixel drawn.
std::string FoldSourceExpression(const ShaderKey& key, uint8_t source)
{
    // Must be tested first: 0xFF is also above kMaxStages and would otherwise be taken for a texel
    // source.
    if (source == 0xFF)
        return "color";
    if (source < kMaxStages)
        return "foldSource" + Num(source);
    const UINT stage = source - UINT(D3D9BlendFold::kFoldTexelAtPixel);
    // A stage outside the key has no sampler declared, and a cube can't be fetched by pixel
    // position, so both give black with zero alpha.
    const uint8_t kind = stage < key.StageCount ? key.Stages[stage].Texture : uint8_t(tkNone);
    if (kind != tk2D && kind != tk2DSigned)
        return "vec4(0.0)";
    return "texelFetch(uTex" + Num(stage) + ", ivec2(gl_FragCoord.xy), 0)";
}

// The fold's steps over a zero target, then its result in place of the colour.
void EmitFold(const ShaderKey& key, std::string& s)
{
    s += "  uvec4 d = uvec4(0u);\n";
    for (UINT n = 0; n < key.FoldSteps; ++n) {
        const std::string source = FoldSourceExpression(key, key.FoldSource[n]);
        // With D3DBLEND_ONE for both factors this reads d = min(s + d, uvec4(255u)). A source of
        // 0.2 is 51, so four repeats give 204 and a sixth is held at 255.
        const std::string blend = "d = min(" + FoldTerm("s", key.FoldSrcBlend[n]) + " + " +
                                  FoldTerm("d", key.FoldDestBlend[n]) + ", uvec4(255u));\n";
        s += "  {\n    uvec4 s = FoldByte(" + source + ");\n";
        // A short run is written out: a software rasteriser's loops cost a mask test per turn.
        if (key.FoldCount[n] <= kFoldUnrolled)
            for (UINT i = 0; i < key.FoldCount[n]; ++i)
                s += "    " + blend;
        else
            s += "    for (int i = 0; i < " + Num(key.FoldCount[n]) + "; ++i)\n      " + blend;
        s += "  }\n";
    }
    // Written only after the last step, because steps with source 0xFF read color and must see the
    // value from before the fold.
    s += "  color = vec4(d) / 255.0;\n";
}

void EmitSample(const ShaderKey& key, UINT i, std::string& s)
{
    const ShaderKey::StageKey& k = key.Stages[i];
    const std::string n = Num(i);
    // The offset comes from the stage just before, which has already assigned bumpOffset. Only
    // flat textures add it; a cube lookup is left as it is.
    const bool bumped = i > 0 && (key.Stages[i - 1].ColorOp == D3DTOP_BUMPENVMAP ||
                                  key.Stages[i - 1].ColorOp == D3DTOP_BUMPENVMAPLUMINANCE);
    switch (k.Texture) {
    case tkCube: s += "    vec4 tex = texture(uTex" + n + ", vCoord" + n + ");\n"; break;
    case tk2D:
    case tk2DSigned:
        s += "    vec4 tex = texture(uTex" + n + ", vCoord" + n + (bumped ? " + bumpOffset" : "") + ");\n";
        break;
    // An unbound texture reads as opaque white, so a stage that modulates by it leaves the other
    // argument unchanged.
    default: s += "    vec4 tex = vec4(1.0);\n"; break;
    }
    if (bumped && key.Stages[i - 1].ColorOp == D3DTOP_BUMPENVMAPLUMINANCE)
        s += "    tex.rgb *= bumpLuminance;\n";
    if (FoldReads(key, i))
        s += "    foldSource" + n + " = tex * diffuse;\n";
    // Comes after the sample, which it needs, and before the stage's own operation, which must see
    // the scaled current.
    if (i > 0 && key.Stages[i - 1].ColorOp == D3DTOP_PREMODULATE)
        s += "    current *= tex;\n";
}

void EmitBump(const ShaderKey& key, UINT i, std::string& s)
{
    const ShaderKey::StageKey& k = key.Stages[i];
    const std::string n = Num(i);
    // An unsigned texture stores the two offsets as 0..1, so 0.75 expands to 0.5. The third
    // component is the luminance and is not expanded.
    if (k.Texture == tk2DSigned)
        s += "    vec3 bump = tex.rgb;\n";
    else
        s += "    vec3 bump = vec3(tex.rg * 2.0 - 1.0, tex.b);\n";
    // The matrix is packed as two columns' worth of u and v weights. With (0.1, 0, 0, 0.1) a bump
    // of (0.5, -0.5) gives an offset of (0.05, -0.05). The result goes into a variable of main, so
    // it outlives this stage's block and reaches the next.
    s += "    bumpOffset = vec2(uBumpMatrix[" + n + "].x * bump.x + uBumpMatrix[" + n + "].z * bump.y,\n";
    s += "                      uBumpMatrix[" + n + "].y * bump.x + uBumpMatrix[" + n + "].w * bump.y);\n";
    if (k.ColorOp == D3DTOP_BUMPENVMAPLUMINANCE)
        s += "    bumpLuminance = clamp(bump.z * uBumpLuminance[" + n + "].x + uBumpLuminance[" + n +
             "].y, 0.0, 1.0);\n";
}

void EmitStage(const ShaderKey& key, UINT i, std::string& s)
{
    const ShaderKey::StageKey& k = key.Stages[i];
    // A block per stage lets tex, rgb and alpha be declared anew each time. What must carry over,
    // such as current and the bump values, is declared in main by FragmentShader.
    s += "  {\n";
    EmitSample(key, i, s);
    const std::string color = OpExpression(k.ColorOp, ArgExpression(k.ColorArg0, i), ArgExpression(k.ColorArg1, i),
                                           ArgExpression(k.ColorArg2, i));
    // The colour goes into a local first, so the alpha operation still reads the previous stage's
    // current; assigning current directly would feed it the new colour.
    s += "    vec3 rgb = (" + color + ").rgb;\n";
    if (k.ColorOp == D3DTOP_DOTPRODUCT3)
        s += "    float alpha = rgb.r;\n"; // the dot product goes to alpha as well
    else if (k.AlphaOp)
        s += "    float alpha = (" +
             OpExpression(k.AlphaOp, ArgExpression(k.AlphaArg0, i), ArgExpression(k.AlphaArg1, i),
                          ArgExpression(k.AlphaArg2, i)) +
             ").a;\n";
    else
        s += "    float alpha = current.a;\n";
    if (k.ColorOp == D3DTOP_BUMPENVMAP || k.ColorOp == D3DTOP_BUMPENVMAPLUMINANCE)
        EmitBump(key, i, s);
    s += "    current = clamp(vec4(rgb, alpha), 0.0, 1.0);\n  }\n";
}

const char* CompareOperator(uint8_t func)
{
    // Returns null for D3DCMP_NEVER and for zero alike, so the caller has to deal with
    // D3DCMP_NEVER before asking for an operator.
    switch (func) {
    case D3DCMP_LESS: return "<";
    case D3DCMP_EQUAL: return "==";
    case D3DCMP_LESSEQUAL: return "<=";
    case D3DCMP_GREATER: return ">";
    case D3DCMP_NOTEQUAL: return "!=";
    case D3DCMP_GREATEREQUAL: return ">=";
    default: return nullptr;
    }
}

std::string FragmentShader(const ShaderKey& key)
{
    std::string s = "#version 130\n";
    const Interpolants use = InterpolantsOf(key);
    EmitInterpolant(use.Diffuse, "in", "vDiffuse", s);
    EmitInterpolant(use.Specular, "in", "vSpecular", s);
    if (key.FogMode)
        s += "in float vFog;\n";
    for (UINT i = 0; i < key.StageCount; ++i) {
        if (CoordsRead(key, i))
            s += std::string("in ") + CoordType(key, i) + " vCoord" + Num(i) + ";\n";
        const uint8_t kind = key.Stages[i].Texture;
        if (kind == tkCube)
            s += "uniform samplerCube uTex" + Num(i) + ";\n";
        else if (kind != tkNone)
            s += "uniform sampler2D uTex" + Num(i) + ";\n";
    }
    s += "uniform vec4 uTFactor;\nuniform vec4 uConstant[8];\nuniform vec4 uBumpMatrix[8];\n";
    s += "uniform vec2 uBumpLuminance[8];\nuniform vec4 uFogColor;\nuniform float uAlphaRef;\n";
    if (key.FoldSteps)
        EmitFoldFunctions(s);
    s += "void main()\n{\n";
    // Unlit without a vertex colour: white diffuse, black specular (also where they go unread).
    s += std::string("  vec4 diffuse = ") + (use.Diffuse != inNone ? "vDiffuse" : "vec4(1.0)") + ";\n";
    s += std::string("  vec4 specular = ") + (use.Specular != inNone ? "vSpecular" : "vec4(0.0)") + ";\n";
    // Declared in main, since the samples are taken inside the stage blocks but EmitFold reads
    // them after those have closed.
    for (UINT i = 0; i < kMaxStages; ++i)
        if (FoldReads(key, i))
            s += "  vec4 foldSource" + Num(i) + " = diffuse;\n"; // a stage left out reads white
    s += "  vec4 current = diffuse;\n  vec4 temp = vec4(0.0);\n";
    s += "  vec2 bumpOffset = vec2(0.0);\n  float bumpLuminance = 1.0;\n";
    for (UINT i = 0; i < key.StageCount; ++i)
        EmitStage(key, i, s);
    // The order from here on matters: specular is added before fog so that fog covers highlights,
    // the fold takes the fogged colour as its 0xFF source, and the alpha test judges the alpha the
    // fold leaves.
    s += "  vec4 color = current;\n";
    if (key.SpecularEnable)
        s += "  color.rgb = clamp(color.rgb + specular.rgb, 0.0, 1.0);\n";
    if (key.FogMode)
        s += "  color.rgb = mix(uFogColor.rgb, color.rgb, vFog);\n";
    if (key.FoldSteps)
        EmitFold(key, s);
    if (key.AlphaFunc == D3DCMP_NEVER)
        s += "  discard;\n";
    else if (const char* op = CompareOperator(key.AlphaFunc))
        s += std::string("  if (!(floor(color.a * 255.0 + 0.5) ") + op + " uAlphaRef)) discard;\n";
    s += "  gl_FragColor = color;\n}\n";
    return s;
}
}

// The text depends on the key alone, so equal keys give identical programs and the result can be
// kept under its key. Both halves must come from the same key, or their shared variables would not
// match at link time.
ProgramText GenerateProgram(const ShaderKey& key) { return ProgramText{VertexShader(key), FragmentShader(key)}; }
}
