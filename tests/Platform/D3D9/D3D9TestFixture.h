// A real device on a window (hidden, on SDL's offscreen driver), and helpers to draw and read
// pixels back.
#pragma once

#include "D3D9.h"
#include "RigDevice.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

struct ScreenVertex // FVF XYZRHW | DIFFUSE | TEX1
{
    float x, y, z, rhw;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct ColorVertex // FVF XYZ | DIFFUSE | TEX1
{
    float x, y, z;
    D3DCOLOR color;
    float u, v;
};
constexpr DWORD kColorFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

struct LitVertex // FVF XYZ | NORMAL
{
    float x, y, z;
    float nx, ny, nz;
};
constexpr DWORD kLitFVF = D3DFVF_XYZ | D3DFVF_NORMAL;

// A surface's texels as A8R8G8B8 values, row 0 at the top; the test fails when they cannot be read.
inline std::vector<uint32_t> SurfacePixels(IDirect3DDevice9* device, IDirect3DSurface9* surface, UINT& width)
{
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(ReadSurface(device, surface, pixels, width));
    return pixels;
}

// The device's current render target as A8R8G8B8 values, row 0 at the top.
inline std::vector<uint32_t> BackBufferPixels(IDirect3DDevice9* device, UINT& width)
{
    std::vector<uint32_t> pixels;
    EXPECT_TRUE(ReadRenderTarget(device, pixels, width));
    return pixels;
}

// The rig's window device as a test fixture.
class D3D9Device : public ::testing::Test, public RigDevice
{
protected:
    void TearDown() override { Destroy(); }

    // A device whose back buffer has the given size (A8R8G8B8), on a window of that size (or
    // of windowSide x windowSide); the test fails when none can be had.
    void Create(int width = 16, int height = 16, uint32_t mask = 0, int windowSide = 0)
    {
        ASSERT_TRUE(
            OpenWindow({.Width = width, .Height = height, .WindowSide = windowSide, .Alpha = true, .Mask = mask}))
            << Error;
    }

    void Destroy() { Close(); }

    // Parameters for a Reset of the window device: its window, a depth-stencil buffer.
    D3DPRESENT_PARAMETERS WindowParams(UINT width, UINT height, D3DFORMAT format = D3DFMT_X8R8G8B8) const
    {
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = width;
        params.BackBufferHeight = height;
        params.BackBufferFormat = format;
        params.hDeviceWindow = Window;
        params.EnableAutoDepthStencil = TRUE;
        return params;
    }

    // Column x of what the window shows after Present, the top row first; the test fails, and
    // the column is empty, when nothing can be read.
    std::vector<uint32_t> ShownColumn(int x)
    {
        std::vector<uint32_t> shown, column;
        int width = 0, height = 0;
        EXPECT_TRUE(ReadPresented(Window, shown, width, height));
        for (int y = 0; x < width && y < height; ++y)
            column.push_back(shown[size_t(y) * size_t(width) + size_t(x)]);
        return column;
    }

    // The current render target as A8R8G8B8 values, row 0 at the top.
    std::vector<uint32_t> ReadBack() { return BackBufferPixels(Dev.Get(), Width); }

    uint32_t Pixel(const std::vector<uint32_t>& pixels, UINT x, UINT y) const
    {
        return pixels[size_t(y) * Width + x] | 0xFF000000u;
    }

    // A pre-transformed quad covering (x0,y0)-(x1,y1), two triangles as a list.
    void DrawScreenQuad(float x0, float y0, float x1, float y1, D3DCOLOR color, float z = 0.5f)
    {
        const ScreenVertex v[6] = {{x0, y0, z, 1, color, 0, 0}, {x1, y0, z, 1, color, 1, 0},
                                   {x0, y1, z, 1, color, 0, 1}, {x1, y0, z, 1, color, 1, 0},
                                   {x1, y1, z, 1, color, 1, 1}, {x0, y1, z, 1, color, 0, 1}};
        Dev->SetFVF(kScreenFVF);
        Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(ScreenVertex));
    }

    // A 1x1 managed A8R8G8B8 texture of one colour.
    ComPtr<IDirect3DTexture9> SolidTexture(D3DCOLOR color, D3DFORMAT format = D3DFMT_A8R8G8B8)
    {
        ComPtr<IDirect3DTexture9> texture;
        EXPECT_EQ(Dev->CreateTexture(1, 1, 1, 0, format, D3DPOOL_MANAGED, texture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        std::memcpy(locked.pBits, &color, 4);
        texture->UnlockRect(0);
        return texture;
    }

    // Screen defaults that make a plain coloured quad come out as given.
    void PlainStates()
    {
        Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
        Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }

    UINT Width = 0;
};

// Channel-wise comparison of packed colours with a tolerance.
inline ::testing::AssertionResult ColorNear(D3DCOLOR actual, D3DCOLOR expected, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%08X is not near 0x%08X", unsigned(actual), unsigned(expected));
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

inline DWORD BitsFromFloatForTest(float f)
{
    DWORD bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
