// Lights with Direct3D's attenuation and range, SetLight's validation, and linear range fog.
#include "D3D9TestFixture.h"

#include <cmath>

namespace
{
// A quad at depth 0.5 facing the viewer; with identity transforms it fills the target.
void DrawFacingQuad(IDirect3DDevice9* device, float half)
{
    const LitVertex v[4] = {{-half, half, 0.5f, 0, 0, -1},
                            {half, half, 0.5f, 0, 0, -1},
                            {-half, -half, 0.5f, 0, 0, -1},
                            {half, -half, 0.5f, 0, 0, -1}};
    device->SetFVF(kLitFVF);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex));
}

D3DLIGHT9 PointLight(float distance, float a0, float a1, float a2, float range)
{
    // On the axis through the quad's centre, with every corner of a half-size 0.5 quad at distance.
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_POINT;
    light.Diffuse = {0.5f, 0.5f, 0.5f, 1};
    light.Position = {0, 0, 0.5f - std::sqrt(distance * distance - 0.5f)};
    light.Attenuation0 = a0;
    light.Attenuation1 = a1;
    light.Attenuation2 = a2;
    light.Range = range;
    return light;
}
}

class D3D9Lighting : public D3D9Device
{
protected:
    void SetUp() override
    {
        Create(8, 8);
        Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        D3DMATERIAL9 material;
        material.Diffuse = {1, 1, 1, 1};
        Dev->SetMaterial(&material);
        Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }

    D3DCOLOR Lit()
    {
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        DrawFacingQuad(Dev.Get(), 0.5f);
        return Pixel(ReadBack(), 4, 4);
    }
};

TEST_F(D3D9Lighting, PointLightAttenuationAndRange)
{
    // N.L at the corners: 4.95 / 5 (the quad's corners are 0.707 off the axis).
    const float nl = std::sqrt(25.0f - 0.5f) / 5.0f;
    const struct
    {
        const char* Name;
        D3DLIGHT9 Light;
        float Expected; // diffuse intensity
    } cases[] = {
        {"distance 5 inside range 10", PointLight(5, 1, 0, 0, 10), 0.5f * nl},
        {"distance 11 beyond range 10", PointLight(11, 1, 0, 0, 10), 0},
        {"linear attenuation 1/(0.1 d)", PointLight(5, 0, 0.1f, 0, 10), 0.5f * nl * 2},
        {"quadratic attenuation 1/(1 + 0.04 d^2)", PointLight(5, 1, 0, 0.04f, 10), 0.5f * nl / 2},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Dev->SetLight(0, &c.Light), D3D_OK) << c.Name;
        Dev->LightEnable(0, TRUE);
        const uint32_t level = uint32_t(std::lround(std::min(c.Expected, 1.0f) * 255));
        EXPECT_TRUE(ColorNear(Lit(), 0xFF000000u | level * 0x010101u, 3)) << c.Name;
    }
}

TEST_F(D3D9Lighting, AmbientEmissiveAndTheDefaultLight)
{
    Dev->SetRenderState(D3DRS_AMBIENT, 0xFF404040);
    D3DMATERIAL9 material;
    material.Diffuse = {1, 1, 1, 1};
    material.Ambient = {1, 0, 0, 1};
    material.Emissive = {0, 0, 0.5f, 1};
    Dev->SetMaterial(&material);
    EXPECT_TRUE(ColorNear(Lit(), 0xFF400080, 2)); // no light: emissive + ambient x material ambient

    // A slot never set is a white directional light along +z: straight onto the quad.
    Dev->LightEnable(3, TRUE);
    EXPECT_TRUE(ColorNear(Lit(), 0xFFFFFFFF, 2));
}

TEST_F(D3D9Lighting, InvalidLightsAreRejectedAndStayDark)
{
    D3DLIGHT9 spot;
    spot.Type = D3DLIGHT_SPOT;
    spot.Diffuse = {1, 1, 1, 1};
    spot.Position = {0, 0, -2};
    spot.Direction = {0, 0, 1};
    spot.Range = 100;
    spot.Attenuation0 = 1;
    spot.Theta = 1.0f;
    spot.Phi = 2.0f;
    spot.Falloff = 1;
    ASSERT_EQ(Dev->SetLight(0, &spot), D3D_OK);
    Dev->LightEnable(0, TRUE);
    const uint32_t inner = uint32_t(std::lround(2.5f / std::sqrt(6.75f) * 255)); // N.L inside the inner cone
    EXPECT_TRUE(ColorNear(Lit(), 0xFF000000u | inner * 0x010101u, 3));
    spot.Direction = {0, 1, 1}; // 45 degrees off the quad
    spot.Theta = 0.2f;
    spot.Phi = 0.4f;
    ASSERT_EQ(Dev->SetLight(0, &spot), D3D_OK);
    EXPECT_EQ(Lit(), 0xFF000000u); // every corner outside the outer cone
    spot.Direction = {0, 0, 1};
    spot.Theta = 1.0f;
    spot.Phi = 2.0f;

    D3DLIGHT9 bad = spot;
    bad.Theta = 2.5f; // inner cone wider than the outer
    EXPECT_EQ(Dev->SetLight(0, &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(Lit(), 0xFF000000u);

    const auto rejected = [&](auto change) {
        D3DLIGHT9 light = spot;
        change(light);
        return Dev->SetLight(1, &light) == D3DERR_INVALIDCALL;
    };
    EXPECT_TRUE(rejected([](D3DLIGHT9& l) { l.Type = D3DLIGHTTYPE(0); }));
    EXPECT_TRUE(rejected([](D3DLIGHT9& l) { l.Direction = {0, 0, 0}; }));
    EXPECT_TRUE(rejected([](D3DLIGHT9& l) { l.Range = -1; }));
    EXPECT_TRUE(rejected([](D3DLIGHT9& l) { l.Attenuation1 = -0.5f; }));
    EXPECT_TRUE(rejected([](D3DLIGHT9& l) { l.Position.x = std::nanf(""); }));
    EXPECT_TRUE(rejected([](D3DLIGHT9& l) { l.Phi = 4.0f; }));
    EXPECT_FALSE(rejected([](D3DLIGHT9& l) { l.Type = D3DLIGHT_POINT, l.Direction = {0, 0, 0}; }));
}

TEST_F(D3D9Lighting, LinearFogByRangeOrByDepth)
{
    Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    Dev->SetRenderState(D3DRS_FOGENABLE, TRUE);
    Dev->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    Dev->SetRenderState(D3DRS_FOGCOLOR, 0xFF000000);
    Dev->SetRenderState(D3DRS_FOGSTART, BitsFromFloatForTest(0.0f));
    Dev->SetRenderState(D3DRS_FOGEND, BitsFromFloatForTest(1.0f));
    // White vertices at (+-0.5, +-0.5, 0.5): depth 0.5, range sqrt(0.75).
    const float range = std::sqrt(0.75f);
    const struct
    {
        BOOL RangeFog;
        float Factor; // (end - d) / (end - start)
    } cases[] = {{FALSE, 0.5f}, {TRUE, 1.0f - range}};
    for (const auto& c : cases) {
        Dev->SetRenderState(D3DRS_RANGEFOGENABLE, c.RangeFog);
        const uint32_t level = uint32_t(std::lround(c.Factor * 255));
        EXPECT_TRUE(ColorNear(Lit(), 0xFF000000u | level * 0x010101u, 3)) << "range fog " << c.RangeFog;
    }
}

TEST_F(D3D9Lighting, AtMostEightLightsAreUsed)
{
    D3DLIGHT9 dark;
    dark.Type = D3DLIGHT_DIRECTIONAL;
    dark.Direction = {0, 0, 1};
    for (DWORD i = 0; i < 8; ++i) {
        Dev->SetLight(i, &dark);
        Dev->LightEnable(i, TRUE);
    }
    D3DLIGHT9 white = dark;
    white.Diffuse = {1, 1, 1, 1};
    Dev->SetLight(8, &white);
    Dev->LightEnable(8, TRUE);
    EXPECT_EQ(Lit(), 0xFF000000u);
    Dev->LightEnable(2, FALSE); // now the ninth slot is among the first eight enabled
    EXPECT_TRUE(ColorNear(Lit(), 0xFFFFFFFF, 2));
}

TEST_F(D3D9Lighting, CameraSpaceCoordinateGeneration)
{
    // A 2x1 texture, red on the left half and green on the right, clamped.
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(
        Dev->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
        D3D_OK);
    D3DLOCKED_RECT locked;
    texture->LockRect(0, &locked, nullptr, 0);
    const D3DCOLOR texels[2] = {0xFFFF0000, 0xFF00FF00};
    std::memcpy(locked.pBits, texels, sizeof texels);
    texture->UnlockRect(0);
    Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    Dev->SetTexture(0, texture.Get());
    Dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);

    // Camera-space position: u runs with x across the target.
    Dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACEPOSITION);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    DrawFacingQuad(Dev.Get(), 1.0f);
    const auto byPosition = ReadBack();
    EXPECT_EQ(Pixel(byPosition, 1, 4), 0xFFFF0000u);
    EXPECT_EQ(Pixel(byPosition, 7, 4), 0xFF00FF00u);

    // Camera-space normal: the quad's normal leans towards +x, so u = 0.9 everywhere.
    Dev->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, D3DTSS_TCI_CAMERASPACENORMAL);
    const LitVertex leaning[4] = {{-1, 1, 0.5f, 0.9f, 0, -0.43f},
                                  {1, 1, 0.5f, 0.9f, 0, -0.43f},
                                  {-1, -1, 0.5f, 0.9f, 0, -0.43f},
                                  {1, -1, 0.5f, 0.9f, 0, -0.43f}};
    Dev->SetFVF(kLitFVF);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, leaning, sizeof(LitVertex));
    EXPECT_EQ(Pixel(ReadBack(), 1, 4), 0xFF00FF00u);
}

TEST_F(D3D9Lighting, NormalsTurnWithTheWorldTransform)
{
    // Turned 90 degrees about y, model (-0.5, y, x) lands at world (x, y, 0.5) and the model
    // normal +x faces the viewer.
    D3DMATRIX turn;
    turn.m[0][2] = -1;
    turn.m[1][1] = 1;
    turn.m[2][0] = 1;
    turn.m[3][3] = 1;
    Dev->SetTransform(D3DTS_WORLD, &turn);
    D3DLIGHT9 light;
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    Dev->SetLight(0, &light);
    Dev->LightEnable(0, TRUE);
    const LitVertex v[4] = {
        {-0.5f, 1, -1, 1, 0, 0}, {-0.5f, 1, 1, 1, 0, 0}, {-0.5f, -1, -1, 1, 0, 0}, {-0.5f, -1, 1, 1, 0, 0}};
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    Dev->SetFVF(kLitFVF);
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex));
    EXPECT_TRUE(ColorNear(Pixel(ReadBack(), 4, 4), 0xFFFFFFFF, 2));
}

TEST_F(D3D9Lighting, TintedSpriteUnderTheAmbientAloneKeepsItsPicture)
{
    // The engine's tinted sprite: lit, specular on, no light near, the tint in the material's
    // ambient, the texture's colour modulated and its alpha blended.
    struct MeshVertex
    {
        float X, Y, Z, NX, NY, NZ;
        D3DCOLOR Colour;
        float U, V;
    };
    auto texture = SolidTexture(0x80FF8040);
    Dev->SetTexture(0, texture.Get());
    Dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    Dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    Dev->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    Dev->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);
    Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    Dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    Dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    D3DMATERIAL9 material;
    material.Diffuse = material.Ambient = {0.5f, 1, 0.25f, 1};
    Dev->SetMaterial(&material);
    auto draw = [this](D3DCOLOR colour) {
        const MeshVertex v[4] = {{-1, 1, 0.5f, 0, 0, -1, colour, 0, 0},
                                 {1, 1, 0.5f, 0, 0, -1, colour, 1, 0},
                                 {-1, -1, 0.5f, 0, 0, -1, colour, 0, 1},
                                 {1, -1, 0.5f, 0, 0, -1, colour, 1, 1}};
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        Dev->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(MeshVertex));
        return ReadBack();
    };
    const std::vector<uint32_t> tinted = draw(0xFFFFFFFF);
    EXPECT_TRUE(ColorNear(Pixel(tinted, 4, 4), 0xFF404008, 2)); // (1, 0.5, 0.25) x (0.5, 1, 0.25), half over black

    // The same tint from the vertices' colours, interpolated, gives the same picture.
    Dev->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_COLOR1);
    const std::vector<uint32_t> fromVertices = draw(0xFF80FF40);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x)
            EXPECT_TRUE(ColorNear(Pixel(fromVertices, x, y), Pixel(tinted, x, y), 1)) << x << ", " << y;
}
