// A glyph of the atlas drawn through the GUI camera on a real device, read back as pixels.
#include "GUITestSupport.h"
#include "D3D9.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "TestSupport.h"

#include "Karst3DGUI.h"
#include "Karst3DShader.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "Platform/D3D9/D3D9TestFixture.h"
#include "RenderRig.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
constexpr UINT kWidth = 128, kHeight = 96; // 4:3, as the GUI camera

bool ColourNear(uint32_t actual, uint32_t expected, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8) {
        int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (a - e > tolerance || e - a > tolerance)
            return false;
    }
    return true;
}

// Draws quads as the renderer does: white vertices, no culling, the world transform from
// the placement, one strip; binds the atlas the cache names as current, blended by alpha.
class DeviceQuads : public TKarst3D_QuadTarget
{
public:
    DeviceQuads(IDirect3DDevice9* device, TKarst3D_Textures* textures) : Device(device), Textures(textures) {}
    void DrawQuad(const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) override {}
    void DrawQuadUV(const TKarst3D_UVQuad& quad, const D3DXVECTOR3& position, const D3DXVECTOR3& rotation,
                    const D3DXVECTOR3& scale) override
    {
        struct Vertex
        {
            float X, Y, Z;
            D3DCOLOR Colour;
            float U, V;
        } vertices[4];
        for (int i = 0; i < 4; ++i)
            vertices[i] = {quad.Corners[i].x, quad.Corners[i].y, quad.Corners[i].z, 0xFFFFFFFFu, quad.U[i], quad.V[i]};
        auto* atlas = dynamic_cast<TKarst3D_StaticTexture*>(Textures->Get(Textures->GetCurrent()));
        Device->SetTexture(0, atlas != nullptr ? atlas->Texture.Get() : nullptr);
        Device->SetRenderState(D3DRS_LIGHTING, FALSE);
        Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        D3DXMATRIX world = MakeWorldMatrix(position, rotation, scale);
        Device->SetTransform(D3DTS_WORLD, &world);
        Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, vertices, sizeof(Vertex));
    }

private:
    IDirect3DDevice9* Device;
    TKarst3D_Textures* Textures;
};

class GUIPixels : public ::testing::Test, public RigDevice
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenWindow({.Width = int(kWidth), .Height = int(kHeight)})) << Error;
        Screen.Device = Dev.Get();
    }
    void TearDown() override
    {
        Screen.Device = nullptr;
        Close();
    }
    std::vector<uint32_t> ReadBack()
    {
        UINT width = 0;
        return BackBufferPixels(Dev.Get(), width);
    }

    TVexelScreen Screen{nullptr};
};

TEST_F(GUIPixels, GlyphCoverageLandsOnItsPercentRectangle)
{
    TKarst3D_ShaderList shaders("");
    TKarst3D_Textures textures("");
    textures.Initialize(&Screen, &shaders);
    TKarst3D_GUI gui("");
    // "A" is a 16 x 32 cell whose left half is fully covered.
    GUITest::FakeRasterizer fake;
    fake.Widths = {{'A', 16}};
    fake.Height = 32;
    fake.FillLeftHalf = true;
    gui.SetRasterizerFactory(GUITest::FakeFactory(fake));
    gui.Initialize(&textures, &Screen, nullptr, nullptr);
    DeviceQuads quads(Dev.Get(), &textures);
    gui.SetQuadTarget(&quads);
    gui.AddWindow("W", "", 0, 0, 100, 100, false);
    gui.AddLabel("W", "Letter", "A", 0, 25, 25, 50, taNone);

    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    Dev->BeginScene();
    gui.Render();
    Dev->EndScene();
    std::vector<uint32_t> pixels = ReadBack();
    auto at = [&pixels](UINT x, UINT y) { return pixels[size_t(y) * kWidth + x] & 0x00FFFFFFu; };

    // The cell spans x 25 to 25 + 0.5 x 50 / 1.3333 percent (pixels 32 to 56) and y 25 to
    // 75 percent (rows 24 to 72); its left half is white at coverage alpha 240.
    EXPECT_TRUE(ColourNear(at(36, 48), 0xF0F0F0, 3)) << std::hex << at(36, 48);
    EXPECT_TRUE(ColourNear(at(40, 30), 0xF0F0F0, 3)) << std::hex << at(40, 30);
    EXPECT_EQ(at(50, 48), 0u);
    EXPECT_EQ(at(28, 48), 0u);
    EXPECT_EQ(at(36, 20), 0u);
    EXPECT_EQ(at(36, 76), 0u);
    EXPECT_EQ(at(100, 10), 0u);
}

// The engine's own GUI path (texture cache, renderer quads, GUI camera, depth) on a real
// 4:3 device: a window and a child button over it, both at the GUI's one depth.
class EngineGUIPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Scratch.Write("red.bmp", Bitmap(255, 0, 0));
        Scratch.Write("green.bmp", Bitmap(0, 255, 0));
        Karst3DLogForm().Clear();
        Engine.Create(Scratch.Str());
        ASSERT_TRUE(Engine.Open(int(kWidth), int(kHeight))) << Engine.Error;
    }
    void TearDown() override
    {
        Engine.Free();
        Karst3DLogForm().Clear();
    }
    // A 1 x 1 24-bit bitmap of one colour.
    static std::string Bitmap(uint8_t r, uint8_t g, uint8_t b)
    {
        std::string bytes = GUITest::TinyBitmap();
        bytes[54] = char(b);
        bytes[55] = char(g);
        bytes[56] = char(r);
        return bytes;
    }
    std::vector<uint32_t> Frame()
    {
        IDirect3DDevice9* device = Engine->Screen->Device;
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.0f, 0);
        Engine->Render->Render(Engine->Camera.get()); // an empty scene, as the frame draws it
        Engine->GUI->Render();
        device->EndScene();
        UINT width = 0;
        return BackBufferPixels(device, width);
    }

    TestSupport::ScratchDir Scratch;
    EngineRig Engine;
};

TEST_F(EngineGUIPixels, WindowAndChildLandOnTheirPercentRectangles)
{
    TKarst3D_GUI& gui = *Engine->GUI;
    gui.AddWindow("W", "red.bmp", 25, 25, 50, 50, false);
    gui.AddComponent(ckImage, "W", 25, 25, 25, 25, "Child", "green.bmp", "");
    // Depth is cleared to 0 before the scene: only the GUI's own depth clear lets it through.
    const std::vector<uint32_t> pixels = Frame();
    auto at = [&pixels](UINT x, UINT y) { return pixels[size_t(y) * kWidth + x] & 0x00FFFFFFu; };
    // The window covers pixels 32-96 x 24-72, the child (50-75 percent) 64-96 x 48-72.
    struct Probe
    {
        UINT X, Y;
        uint32_t Colour;
    } probes[] = {{34, 26, 0xFF0000}, {94, 26, 0xFF0000}, {34, 70, 0xFF0000}, {60, 60, 0xFF0000},
                  {66, 50, 0x00FF00}, {94, 70, 0x00FF00}, {80, 60, 0x00FF00}, {30, 48, 0},
                  {98, 48, 0},        {64, 22, 0},        {64, 74, 0},        {2, 2, 0}};
    for (const Probe& p : probes)
        EXPECT_EQ(at(p.X, p.Y), p.Colour) << p.X << "," << p.Y << ": " << std::hex << at(p.X, p.Y);
}
}
