// Texture-stage operations and blend modes against values computed on the CPU, with 1x1
// textures and a vertex colour.
#include "D3D9TestFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace
{
// Channels run from 0 to 1, but the formulas below may leave that range; Pack brings the result
// back.
struct Rgba
{
    float r, g, b, a;
};

// A D3DCOLOR holds alpha in the top byte, then red, green and blue. Dividing by 255 makes 0xFF
// exactly 1.
Rgba Unpack(D3DCOLOR c)
{
    return {float((c >> 16) & 0xFF) / 255, float((c >> 8) & 0xFF) / 255, float(c & 0xFF) / 255, float(c >> 24) / 255};
}

// The clamp comes before the rounding, as the hardware saturates its output: 1.2 becomes 255 and
// -0.1 becomes 0, where an unclamped negative would wrap in the unsigned result. Rounding to
// nearest turns 0.5 into 128.
D3DCOLOR Pack(Rgba c)
{
    auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

// Applies f to each channel pair, alpha included, because most operations in the table use one
// formula for colour and alpha alike.
Rgba Map(Rgba a, Rgba b, const std::function<float(float, float)>& f)
{
    return {f(a.r, b.r), f(a.g, b.g), f(a.b, b.b), f(a.a, b.a)};
}

// The three inputs have different alphas, 0x99, 0x80 and 0x40, so an operation that blends by the
// wrong one gives a visibly different result.
constexpr D3DCOLOR kTexel = 0x99CC6633; // a 0.6, r 0.8, g 0.4, b 0.2
constexpr D3DCOLOR kDiffuse = 0x804020C0;
constexpr D3DCOLOR kFactor = 0x40A0E010;

// Pairs an operation with a CPU formula for its result. The formulas may overshoot, since the test
// packs and clamps what they return.
struct StageCase
{
    const char* Name;
    DWORD Op;
    std::function<Rgba(Rgba t, Rgba d, Rgba f)> Expected; // arg1 TEXTURE, arg2 DIFFUSE, arg0 TFACTOR
};

// s weighs the first argument: 1 gives a, 0 gives b. Direct3D's blend operations weigh arg1 in
// this way.
Rgba Blend(Rgba a, Rgba b, float s)
{
    return Map(a, b, [s](float x, float y) { return x * s + y * (1 - s); });
}

Rgba Splat(float v) { return {v, v, v, v}; }

// The formulas hold for stage 0 with no stage after it. There the current colour is the vertex
// colour, so BLENDCURRENTALPHA uses the diffuse alpha just as BLENDDIFFUSEALPHA does.
const StageCase kStageCases[] = {
    {"SELECTARG1", D3DTOP_SELECTARG1, [](Rgba t, Rgba, Rgba) { return t; }},
    {"SELECTARG2", D3DTOP_SELECTARG2, [](Rgba, Rgba d, Rgba) { return d; }},
    {"MODULATE", D3DTOP_MODULATE,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return x * y; }); }},
    {"MODULATE2X", D3DTOP_MODULATE2X,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return 2 * x * y; }); }},
    {"MODULATE4X", D3DTOP_MODULATE4X,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return 4 * x * y; }); }},
    {"ADD", D3DTOP_ADD, [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return x + y; }); }},
    {"ADDSIGNED", D3DTOP_ADDSIGNED,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return x + y - 0.5f; }); }},
    {"ADDSIGNED2X", D3DTOP_ADDSIGNED2X,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return 2 * (x + y - 0.5f); }); }},
    {"SUBTRACT", D3DTOP_SUBTRACT,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return x - y; }); }},
    {"ADDSMOOTH", D3DTOP_ADDSMOOTH,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [](float x, float y) { return x + y - x * y; }); }},
    {"BLENDDIFFUSEALPHA", D3DTOP_BLENDDIFFUSEALPHA, [](Rgba t, Rgba d, Rgba) { return Blend(t, d, d.a); }},
    {"BLENDTEXTUREALPHA", D3DTOP_BLENDTEXTUREALPHA, [](Rgba t, Rgba d, Rgba) { return Blend(t, d, t.a); }},
    {"BLENDFACTORALPHA", D3DTOP_BLENDFACTORALPHA, [](Rgba t, Rgba d, Rgba f) { return Blend(t, d, f.a); }},
    {"BLENDTEXTUREALPHAPM", D3DTOP_BLENDTEXTUREALPHAPM,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [&](float x, float y) { return x + y * (1 - t.a); }); }},
    {"BLENDCURRENTALPHA", D3DTOP_BLENDCURRENTALPHA, [](Rgba t, Rgba d, Rgba) { return Blend(t, d, d.a); }},
    {"PREMODULATE", D3DTOP_PREMODULATE, [](Rgba t, Rgba, Rgba) { return t; }}, // no next stage
    {"MODULATEALPHA_ADDCOLOR", D3DTOP_MODULATEALPHA_ADDCOLOR,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [&](float x, float y) { return x + t.a * y; }); }},
    {"MODULATECOLOR_ADDALPHA", D3DTOP_MODULATECOLOR_ADDALPHA,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [&](float x, float y) { return x * y + t.a; }); }},
    {"MODULATEINVALPHA_ADDCOLOR", D3DTOP_MODULATEINVALPHA_ADDCOLOR,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [&](float x, float y) { return (1 - t.a) * y + x; }); }},
    {"MODULATEINVCOLOR_ADDALPHA", D3DTOP_MODULATEINVCOLOR_ADDALPHA,
     [](Rgba t, Rgba d, Rgba) { return Map(t, d, [&](float x, float y) { return (1 - x) * y + t.a; }); }},
    {"DOTPRODUCT3", D3DTOP_DOTPRODUCT3,
     [](Rgba t, Rgba d, Rgba) {
         // Each channel is moved from 0..1 to a signed value around 0.5. For the test colours the
         // sum is about 0.3 * -0.249 + -0.1 * -0.375 + -0.3 * 0.253 = -0.113, and four times that
         // is about -0.45, which clamps to 0.
         const float dot =
             4 * ((t.r - 0.5f) * (d.r - 0.5f) + (t.g - 0.5f) * (d.g - 0.5f) + (t.b - 0.5f) * (d.b - 0.5f));
         return Splat(std::clamp(dot, 0.0f, 1.0f));
     }},
    {"MULTIPLYADD", D3DTOP_MULTIPLYADD,
     [](Rgba t, Rgba d, Rgba f) {
         // Arg0 is the term added. In red that is 0.627 + 0.8 * 0.251 = 0.828, or 211.
         return Rgba{f.r + t.r * d.r, f.g + t.g * d.g, f.b + t.b * d.b, f.a + t.a * d.a};
     }},
    {"LERP", D3DTOP_LERP,
     [](Rgba t, Rgba d, Rgba f) {
         // Arg0 is the weight of arg1, channel by channel. In red that is 0.627 * 0.8 + 0.373 *
         // 0.251 = 0.595, or 152.
         return Rgba{f.r * t.r + (1 - f.r) * d.r, f.g * t.g + (1 - f.g) * d.g, f.b * t.b + (1 - f.b) * d.b,
                     f.a * t.a + (1 - f.a) * d.a};
     }},
};
}

class D3D9Stages : public D3D9Device
{
protected:
    // The texture factor is a render state shared by all stages, so setting it once here serves
    // each test of the fixture.
    void SetUp() override
    {
        Create(4, 4);
        PlainStates();
        Dev->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    }

    // Draws the whole 4x4 target in kDiffuse and returns index 5, the pixel at x = 1, y = 1, away
    // from the edges. It does not clear, so a test that needs a known background must do that
    // first.
    D3DCOLOR DrawAndRead()
    {
        DrawScreenQuad(0, 0, 4, 4, kDiffuse);
        const auto pixels = ReadBack();
        return pixels[5];
    }
};

// Runs each table entry through stage 0 with the texture, vertex colour and factor as arguments 1,
// 2 and 0, and compares the pixel with the formula. Only the operation varies between rounds, so a
// mismatch points at the operation named in the message.
TEST_F(D3D9Stages, EveryColourAndAlphaOperationMatchesTheCpu)
{
    auto texture = SolidTexture(kTexel);
    Dev->SetTexture(0, texture.Get());
    for (const StageCase& c : kStageCases) {
        // Without the clear, a draw that failed would leave the previous operation's pixel to be
        // judged.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        Dev->SetTextureStageState(0, D3DTSS_COLOROP, c.Op);
        Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        Dev->SetTextureStageState(0, D3DTSS_COLORARG0, D3DTA_TFACTOR);
        Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, c.Op == D3DTOP_DOTPRODUCT3 ? D3DTOP_SELECTARG1 : c.Op);
        Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        Dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        Dev->SetTextureStageState(0, D3DTSS_ALPHAARG0, D3DTA_TFACTOR);
        // The formula works on unrounded floats while the GPU rounds its inputs and output, hence
        // the tolerance of 2 steps per channel.
        const D3DCOLOR expected = Pack(c.Expected(Unpack(kTexel), Unpack(kDiffuse), Unpack(kFactor)));
        EXPECT_TRUE(ColorNear(DrawAndRead(), expected, 2)) << c.Name;
    }
}

TEST_F(D3D9Stages, ArgumentModifiersAndTheStageChain)
{
    auto texture = SolidTexture(kTexel);
    auto second = SolidTexture(0xFF808080);
    Dev->SetTexture(0, texture.Get());
    Dev->SetTexture(1, second.Get());
    const Rgba t = Unpack(kTexel);
    // Complement and alpha replicate on stage 0; stage 1 modulates by its grey texture and
    // keeps the alpha of stage 0 because its alpha operation is disabled.
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The complement turns red 0.8 into 0.2, and the grey stage brings it to 0.2 * 0.502 = 0.1, or
    // 26.
    Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Dev->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Dev->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    // By default a stage reads the coordinate set of its own number. The screen vertices carry one
    // set, so stage 1 is pointed at set 0.
    Dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    const float grey = 128.0f / 255;
    EXPECT_TRUE(ColorNear(DrawAndRead(), Pack({(1 - t.r) * grey, (1 - t.g) * grey, (1 - t.b) * grey, t.a}), 2));

    // Replication puts the texture's alpha of 0.6 in all three colour channels, so after the grey
    // each is 0.6 * 0.502 = 0.301, or 77.
    Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
    EXPECT_TRUE(ColorNear(DrawAndRead(), Pack({t.a * grey, t.a * grey, t.a * grey, t.a}), 2));

    // A disabled stage 1 ends the chain: stage 2 is not run.
    Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    // Stage 2 would output the factor colour if it ran, which is far from the plain 0x99 expected
    // in each channel.
    Dev->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Dev->SetTextureStageState(2, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    EXPECT_TRUE(ColorNear(DrawAndRead(), Pack({t.a, t.a, t.a, t.a}), 2));
}

// The vertex colour is not white, so white can come only from the missing texture. The second half
// stores 0 in the unused byte of an X8 texture, which must not leak through as alpha.
TEST_F(D3D9Stages, UnboundTexturesReadOpaqueWhiteAndX8TexturesReadAlphaOne)
{
    Dev->SetTexture(0, nullptr);
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    EXPECT_EQ(DrawAndRead(), 0xFFFFFFFFu);

    auto x8 = SolidTexture(0x00123456, D3DFMT_X8R8G8B8);
    Dev->SetTexture(0, x8.Get());
    EXPECT_EQ(DrawAndRead(), 0xFF123456u);
}

TEST_F(D3D9Stages, BumpMappingOffsetsTheNextStage)
{
    // Stage 1 samples a 2x1 texture, left half red and right half green, at u = 0.25; a bump
    // of du = +0.5 through the identity matrix moves it to the green half.
    ComPtr<IDirect3DTexture9> map;
    ASSERT_EQ(Dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, map.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked;
    map->LockRect(0, &locked, nullptr, 0);
    const D3DCOLOR texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(locked.pBits, texels, sizeof texels);
    map->UnlockRect(0);
    // Red carries du and green carries dv, each stored as 0..1 for -1..1.
    auto bump = SolidTexture(0xFFC08080); // du = (192/255) * 2 - 1 ~ 0.5, dv ~ 0
    Dev->SetTexture(0, bump.Get());
    Dev->SetTexture(1, map.Get());
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    // Float-valued stage states travel as the bit pattern of the float in a DWORD. With the two
    // diagonal entries at 1, u becomes 0.25 + 0.506 = 0.756, inside the green half.
    Dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, BitsFromFloatForTest(1.0f));
    Dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, BitsFromFloatForTest(1.0f));
    Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    // All four corners share one coordinate, so every pixel samples the same spot and only the
    // bump can move it.
    const ScreenVertex v[4] = {{0, 0, 0.5f, 1, kDiffuse, 0.25f, 0.5f},
                               {4, 0, 0.5f, 1, kDiffuse, 0.25f, 0.5f},
                               {0, 4, 0.5f, 1, kDiffuse, 0.25f, 0.5f},
                               {4, 4, 0.5f, 1, kDiffuse, 0.25f, 0.5f}};
    Dev->SetFVF(kScreenFVF);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    // Setting the alpha bits on the result leaves colour as the only thing compared.
    EXPECT_EQ(ReadBack()[5] | 0xFF000000u, 0xFF00FF00u);

    // With this entry at 0 the same bump no longer shifts u, so the sample falls back to 0.25 in
    // the red half. That shows the offset went through the matrix.
    Dev->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, BitsFromFloatForTest(0.0f));
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ScreenVertex));
    EXPECT_EQ(ReadBack()[5] | 0xFF000000u, 0xFFFF0000u);
}

namespace
{
struct BlendCase
{
    int Mode; // the engine's blend table
    DWORD Source, Dest;
};

// The engine's blend modes 0 to 13 as (source, destination) factors.
const BlendCase kBlendModes[] = {
    {0, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
    {1, D3DBLEND_ONE, D3DBLEND_ONE},
    {2, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
    {3, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR},
    {4, D3DBLEND_SRCCOLOR, D3DBLEND_ONE},
    {5, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR},
    {6, D3DBLEND_ZERO, D3DBLEND_SRCALPHA},
    {7, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR},
    {8, D3DBLEND_ZERO, D3DBLEND_INVSRCALPHA},
    {9, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
    {10, D3DBLEND_SRCCOLOR, D3DBLEND_SRCCOLOR},
    {11, D3DBLEND_DESTCOLOR, D3DBLEND_DESTCOLOR},
    {12, D3DBLEND_INVSRCCOLOR, D3DBLEND_INVSRCCOLOR},
    {13, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVDESTCOLOR},
};

// Gives the multiplier that the fixed blend unit would use. The default branch stands for
// INVDESTCOLOR, so a new factor added to the table needs its own case here or it is computed as
// that one.
Rgba Factor(DWORD blend, Rgba s, Rgba d)
{
    switch (blend) {
    case D3DBLEND_ZERO: return Splat(0);
    case D3DBLEND_ONE: return Splat(1);
    case D3DBLEND_SRCCOLOR: return s;
    case D3DBLEND_INVSRCCOLOR: return Map(s, s, [](float x, float) { return 1 - x; });
    case D3DBLEND_SRCALPHA: return Splat(s.a);
    case D3DBLEND_INVSRCALPHA: return Splat(1 - s.a);
    case D3DBLEND_DESTCOLOR: return d;
    default: // INVDESTCOLOR
        return Map(d, d, [](float x, float) { return 1 - x; });
    }
}
}

// Draws a half-transparent colour over a known background for each factor pair and compares it
// with source * source factor + destination * destination factor.
TEST_F(D3D9Stages, BlendModesOfTheEngineTable)
{
    constexpr D3DCOLOR kBackground = 0xFF4080C0;
    constexpr D3DCOLOR kSource = 0x80C06020;
    Dev->SetTexture(0, nullptr);
    // Stage 0 hands on the second argument, so what enters the blend is the vertex colour itself.
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    for (const BlendCase& c : kBlendModes) {
        // Blending reads the target, so each mode must start from the background again and not
        // from the last mode's result.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, kBackground, 1.0f, 0);
        Dev->SetRenderState(D3DRS_SRCBLEND, c.Source);
        Dev->SetRenderState(D3DRS_DESTBLEND, c.Dest);
        DrawScreenQuad(0, 0, 4, 4, kSource);
        const Rgba s = Unpack(kSource), d = Unpack(kBackground);
        const Rgba sf = Factor(c.Source, s, d), df = Factor(c.Dest, s, d);
        // For mode 0 red is 0.753 * 0.502 + 0.251 * 0.498 = 0.503, or 128. Alpha is fixed at 1
        // here and masked in the pixel, so only colour is judged.
        const Rgba out{s.r * sf.r + d.r * df.r, s.g * sf.g + d.g * df.g, s.b * sf.b + d.b * df.b, 1};
        EXPECT_TRUE(ColorNear(ReadBack()[5] | 0xFF000000u, Pack(out), 2)) << "blend mode " << c.Mode;
    }
}

// The quad always has alpha 0x80 and the references sit on or next to it, so a comparison that is
// off by one, or that swaps its two sides, fails. GREATER and GREATEREQUAL differ only in how they
// treat equality, and EQUAL needs the alpha to meet the reference exactly.
TEST_F(D3D9Stages, AlphaTestComparesWithTheReference)
{
    Dev->SetTexture(0, nullptr);
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    Dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    Dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    const struct
    {
        DWORD Func, Ref;
        bool Drawn;
    } cases[] = {{D3DCMP_ALWAYS, 0, true},  {D3DCMP_GREATER, 0x80, false}, {D3DCMP_GREATEREQUAL, 0x80, true},
                 {D3DCMP_LESS, 0x81, true}, {D3DCMP_EQUAL, 0x80, true},    {D3DCMP_NOTEQUAL, 0x80, false},
                 {D3DCMP_NEVER, 0, false}};
    for (const auto& c : cases) {
        // A rejected quad leaves this black, while a drawn one is white, so the pixel tells which
        // happened.
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Dev->SetRenderState(D3DRS_ALPHAFUNC, c.Func);
        Dev->SetRenderState(D3DRS_ALPHAREF, c.Ref);
        DrawScreenQuad(0, 0, 4, 4, 0x80FFFFFF);
        EXPECT_EQ(ReadBack()[5] | 0xFF000000u, c.Drawn ? 0xFFFFFFFFu : 0xFF000000u) << "function " << c.Func;
    }
}

TEST_F(D3D9Stages, ALaterStageReadsTheCoordinateSetItNames)
{
    // The member order has to match the vertex format set below: position, colour, then the
    // coordinate sets in turn. The size of this struct is also the stride given to the draw.
    struct TwoSetVertex // XYZRHW | DIFFUSE | TEX2, as lightmapped geometry has
    {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u0, v0, u1, v1;
    };
    ComPtr<IDirect3DTexture9> halves;
    ASSERT_EQ(
        Dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, halves.ReleaseAndGetAddressOf(), nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked;
    halves->LockRect(0, &locked, nullptr, 0);
    const D3DCOLOR texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(locked.pBits, texels, sizeof texels);
    halves->UnlockRect(0);
    Dev->SetTexture(1, halves.Get());
    // Stage 0 must stay enabled, or the chain would end before stage 1. Its result does not
    // matter, because stage 1 selects its own texture.
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    Dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // Set 0 has u = 0.25 in the red half and set 1 has u = 0.75 in the green half, so the colour
    // names the set that was read.
    const TwoSetVertex v[4] = {{0, 0, 0.5f, 1, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f},
                               {4, 0, 0.5f, 1, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f},
                               {0, 4, 0.5f, 1, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f},
                               {4, 4, 0.5f, 1, kDiffuse, 0.25f, 0.5f, 0.75f, 0.5f}};
    Dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX2);
    // The same vertices are drawn twice with only the set index changed, so the switch must take
    // effect between two otherwise equal draws.
    for (DWORD set : {1u, 0u}) {
        Dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, set);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(TwoSetVertex));
        EXPECT_EQ(ReadBack()[5] | 0xFF000000u, set == 1 ? 0xFF00FF00u : 0xFFFF0000u) << "set " << set;
    }
}
