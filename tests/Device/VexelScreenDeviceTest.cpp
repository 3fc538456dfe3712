// The screen on the real device: an offscreen GL window drawn with the software rasteriser.
#include "VexelScreen.h"
#include "D3D9.h"

#include "PlatformForm.h"
#include "RigDevice.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// A hidden 64 by 48 window with a real device behind it. Form is passed to the screen as its
// owner, so Screen is a plain pointer and goes when Form goes.
class VexelScreenDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
        D3D9PrepareWindow(false);
        Window = SDL_CreateWindow("screen device", 0, 0, 64, 48, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        Form = std::make_unique<Platform::TForm>(nullptr);
        // The screen picks up its window from the form when it is constructed, so the handle has
        // to be set first.
        Form->Handle = Window;
        Screen = new TVexelScreen(Form.get());
        Screen->RenderMode = rmHardware;
        Screen->Width = 64;
        Screen->Height = 48;
        Screen->Setbpp(32);
        ASSERT_EQ(Screen->Initialize(), 0);
    }

    void TearDown() override
    {
        // The form takes the screen and its device with it while the window they draw in still
        // exists. TearDown also runs when SetUp stopped early, hence the null check.
        Form.reset();
        if (Window != nullptr)
            SDL_DestroyWindow(Window);
    }

    // The back buffer as A8R8G8B8 values, row 0 at the top.
    std::vector<uint32_t> ReadBack(UINT& width, UINT& height)
    {
        IDirect3DDevice9* device = Screen->Device;
        ComPtr<IDirect3DSurface9> target;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, target.ReleaseAndGetAddressOf()), D3D_OK);
        D3DSURFACE_DESC desc;
        target->GetDesc(&desc);
        width = desc.Width;
        height = desc.Height;
        ComPtr<IDirect3DSurface9> copy;
        // The render target is copied to a system-memory surface of the same size because that one
        // can be locked.
        EXPECT_EQ(device->CreateOffscreenPlainSurface(width, height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                      copy.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        EXPECT_EQ(device->GetRenderTargetData(target.Get(), copy.Get()), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(size_t(width) * height);
        // Rows are copied one at a time, since Pitch can be larger than width * 4.
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&pixels[size_t(y) * width], static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, width * 4);
        copy->UnlockRect();
        return pixels;
    }

    // Compares the three low bytes and leaves alpha out. The bytes become int before the
    // subtraction; unsigned, 0x7F - 0x80 would wrap instead of giving -1.
    static bool Near(uint32_t actual, uint32_t expected, int tolerance = 2)
    {
        for (int shift = 0; shift < 24; shift += 8) {
            if (std::abs(int((actual >> shift) & 0xFF) - int((expected >> shift) & 0xFF)) > tolerance)
                return false;
        }
        return true;
    }

    // A pre-transformed quad in one colour, drawn with whatever states the screen left.
    void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color)
    {
        const TVexelScreenVertex v[6] = {{x0, y0, 0.5f, 1, color, 0, 0}, {x1, y0, 0.5f, 1, color, 1, 0},
                                         {x0, y1, 0.5f, 1, color, 0, 1}, {x1, y0, 0.5f, 1, color, 1, 0},
                                         {x1, y1, 0.5f, 1, color, 1, 1}, {x0, y1, 0.5f, 1, color, 0, 1}};
        Screen->Device->SetFVF(kScreenVertexFVF);
        Screen->Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(TVexelScreenVertex));
    }

    SDL_Window* Window = nullptr;
    std::unique_ptr<Platform::TForm> Form;
    TVexelScreen* Screen = nullptr;
};
}

TEST_F(VexelScreenDeviceTest, ClearsBlendsWithItsDefaultStatesAndPresents)
{
    ASSERT_TRUE(Screen->IsReady());
    ASSERT_NE(Screen->Device, nullptr);
    EXPECT_FALSE(Screen->Device->IsHeadless());
    Screen->BeginScene();
    ASSERT_TRUE(Screen->InScene());
    EXPECT_EQ(Screen->Clear(255, 0, 0, 255), D3D_OK);
    // Blending is on (source alpha) and stage 0 modulates an empty texture (white) with
    // the vertex colour: half-transparent blue over red.
    DrawQuad(0, 0, 32, 48, 0x800000FFu);

    UINT width = 0, height = 0;
    // Read before EndScene(), which presents: with a discarding swap effect the back buffer's
    // contents are undefined afterwards.
    std::vector<uint32_t> pixels = ReadBack(width, height);
    ASSERT_EQ(width, 64u);
    ASSERT_EQ(height, 48u);
    // x = 48 lies right of the quad and shows the clear colour; x = 8 lies inside it. Alpha 0x80
    // is 128 / 255 = 0.502, so red keeps 255 * 0.498 = 127 (0x7F) and blue gets 128 (0x80).
    EXPECT_TRUE(Near(pixels[size_t(10) * width + 48], 0xFFFF0000u)) << std::hex << pixels[size_t(10) * width + 48];
    EXPECT_TRUE(Near(pixels[size_t(10) * width + 8], 0xFF7F0080u, 3)) << std::hex << pixels[size_t(10) * width + 8];
    Screen->EndScene();
    EXPECT_FALSE(Screen->InScene());
}

TEST_F(VexelScreenDeviceTest, LostDeviceIsResetWithTheNewSizeAndItsStates)
{
    // Recovery takes three frames: the first finds the device lost, the second resets it, the
    // third opens a scene. The size is changed after the first, so the reset is what brings it to
    // the device.
    Screen->Device->SimulateLoss();
    Screen->BeginScene();
    EXPECT_FALSE(Screen->InScene()) << "lost";
    Screen->Width = 32;
    Screen->Height = 24;
    Screen->BeginScene();
    EXPECT_FALSE(Screen->InScene()) << "reset, but no scene in that frame";
    Screen->BeginScene();
    ASSERT_TRUE(Screen->InScene());
    Screen->Clear(0, 255, 0, 255);
    // Blending is off by default after a Direct3D 9 reset, so TRUE shows that the screen wrote its
    // states again.
    DWORD blend = 0;
    Screen->Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    EXPECT_EQ(blend, TRUE);
    UINT width = 0, height = 0;
    std::vector<uint32_t> pixels = ReadBack(width, height);
    EXPECT_EQ(width, 32u);
    EXPECT_EQ(height, 24u);
    EXPECT_TRUE(Near(pixels[size_t(23) * width + 31], 0xFF00FF00u));
    Screen->EndScene();
}

TEST_F(VexelScreenDeviceTest, TexelHelpersOnDeviceTextures)
{
    ComPtr<IDirect3DTexture9> texture;
    ASSERT_EQ(Screen->Device->CreateTexture(4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED,
                                            texture.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    SetTexturePixel(texture.Get(), 3, 3, 255, 255, 255, 0);
    uint8_t r = 0, g = 0, b = 0, a = 5;
    GetTexturePixel(texture.Get(), 3, 3, r, g, b, a);
    // Five bits hold 31, which comes back as 31 * 8 = 248; green's six bits hold 63, giving 63 * 4
    // = 252. The format has no alpha, so a keeps its 5.
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({248, 252, 248, 5}));

    ComPtr<IDirect3DTexture9> target;
    ASSERT_EQ(Screen->Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                            target.ReleaseAndGetAddressOf(), nullptr),
              D3D_OK);
    // Set to 9 so that the zeros can only come from the call, which clears the colours but leaves
    // alpha alone.
    r = g = b = 9;
    GetTexturePixel(target.Get(), 0, 0, r, g, b, a);
    EXPECT_EQ(std::vector<int>({r, g, b, a}), std::vector<int>({0, 0, 0, 5})) << "render targets cannot be locked";
}

TEST(VexelScreenHeadless, WithoutAWindowTheScreenRunsOnTheHeadlessDevice)
{
    ASSERT_TRUE(KeepVideoLoaded()) << SDL_GetError();
    // No owner, so no form and no window: rmHardware is asked for, yet the device is headless.
    // Frames and resets still have to succeed on it.
    TVexelScreen screen(nullptr);
    screen.RenderMode = rmHardware;
    screen.Initialize();
    ASSERT_TRUE(screen.IsReady());
    ASSERT_NE(screen.Device, nullptr);
    EXPECT_TRUE(screen.Device->IsHeadless());
    screen.BeginScene();
    EXPECT_TRUE(screen.InScene());
    EXPECT_EQ(screen.Clear(0, 0, 0, 255), D3D_OK);
    screen.EndScene();
    EXPECT_EQ(screen.Reset(), D3D_OK);
}
