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

class GUIPixels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GUITest::KeepVideoLoaded()) << SDL_GetError();
        D3D9PrepareWindow(false);
        Window = SDL_CreateWindow("gui pixels", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(D3D);
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = kWidth;
        params.BackBufferHeight = kHeight;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = Window;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(D3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, Window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                    &params, Device.ReleaseAndGetAddressOf()),
                  D3D_OK);
        Screen.Device = Device.Get();
    }
    void TearDown() override
    {
        Screen.Device = nullptr;
        Device.Reset();
        D3D.Reset();
        if (Window != nullptr)
            SDL_DestroyWindow(Window);
    }
    std::vector<uint32_t> ReadBack()
    {
        ComPtr<IDirect3DSurface9> target, copy;
        Device->GetRenderTarget(0, target.ReleaseAndGetAddressOf());
        Device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                            copy.ReleaseAndGetAddressOf(), nullptr);
        EXPECT_EQ(Device->GetRenderTargetData(target.Get(), copy.Get()), D3D_OK);
        D3DLOCKED_RECT locked;
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return pixels;
        for (UINT y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[size_t(y) * kWidth], static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch),
                        kWidth * 4);
        copy->UnlockRect();
        return pixels;
    }

    SDL_Window* Window = nullptr;
    ComPtr<IDirect3D9> D3D;
    ComPtr<IDirect3DDevice9> Device;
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
    DeviceQuads quads(Device.Get(), &textures);
    gui.SetQuadTarget(&quads);
    gui.AddWindow("W", "", 0, 0, 100, 100, false);
    gui.AddLabel("W", "Letter", "A", 0, 25, 25, 50, taNone);

    Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    Device->BeginScene();
    gui.Render();
    Device->EndScene();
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
        ASSERT_TRUE(GUITest::KeepVideoLoaded()) << SDL_GetError();
        D3D9PrepareWindow(false);
        Window = SDL_CreateWindow("gui", 0, 0, int(kWidth), int(kHeight), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Scratch.Write("red.bmp", Bitmap(255, 0, 0));
        Scratch.Write("green.bmp", Bitmap(0, 255, 0));
        Karst3DLogForm().Clear();
        Engine = std::make_unique<TKarst3D_Engine>(nullptr, Scratch.Str());
        Engine->Initialize(Window, int32_t(kWidth), int32_t(kHeight), 32);
        ASSERT_NE(Engine->Screen->Device, nullptr);
    }
    void TearDown() override
    {
        Engine.reset();
        if (Window != nullptr)
            SDL_DestroyWindow(Window);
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
        ComPtr<IDirect3DSurface9> target, copy;
        device->GetRenderTarget(0, target.ReleaseAndGetAddressOf());
        device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                            copy.ReleaseAndGetAddressOf(), nullptr);
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        D3DLOCKED_RECT locked;
        if (FAILED(device->GetRenderTargetData(target.Get(), copy.Get())) ||
            FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return pixels;
        for (UINT y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[size_t(y) * kWidth], static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch),
                        kWidth * 4);
        copy->UnlockRect();
        return pixels;
    }

    TestSupport::ScratchDir Scratch;
    SDL_Window* Window = nullptr;
    std::unique_ptr<TKarst3D_Engine> Engine;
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
