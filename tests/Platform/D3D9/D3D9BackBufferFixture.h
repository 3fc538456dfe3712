// The device's tests whose picture must not depend on where the back buffer is.
#pragma once

#include "D3D9Internal.h"
#include "D3D9TestFixture.h"

#include <string>

// Where a window device draws its back buffer.
enum BackBufferKind
{
    bbWindow,         // the window's own framebuffer
    bbOwnFramebuffer, // a framebuffer of the device's own (the window's hidden by dcWindowBackBuffer)
};

inline std::string BackBufferKindName(const ::testing::TestParamInfo<BackBufferKind>& info)
{
    return info.param == bbWindow ? "Window" : "OwnFramebuffer";
}

// The tests whose picture must not depend on where the back buffer is: each runs with both
// kinds and first proves that the device has the kind it runs with.
class D3D9BackBuffer : public D3D9Device, public ::testing::WithParamInterface<BackBufferKind>
{
protected:
    void Create(int width = 16, int height = 16)
    {
        D3D9Device::Create(width, height, GetParam() == bbWindow ? 0u : uint32_t(dcWindowBackBuffer));
        ASSERT_EQ(static_cast<D3D9Impl::Device*>(Dev.Get())->BackBufferIsWindow(), GetParam() == bbWindow);
    }

    // Makes a square A8R8G8B8 render-target texture and draws into its level 0 from now on;
    // back holds the render target it replaced.
    void DrawIntoNewTarget(UINT size, ComPtr<IDirect3DTexture9>& texture, ComPtr<IDirect3DSurface9>& level,
                           ComPtr<IDirect3DSurface9>& back)
    {
        ASSERT_EQ(Dev->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                     texture.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        texture->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf());
        Dev->GetRenderTarget(0, back.ReleaseAndGetAddressOf());
        ASSERT_EQ(Dev->SetRenderTarget(0, level.Get()), D3D_OK);
    }
};
