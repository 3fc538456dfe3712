// Stand-in for the texture kinds, with the operations the engine and the map reader call:
// the abstract texture with its name, the static texture that reads a "{?TEXTURE"
// section, the empty texture a module fills texel by texel, and the render target with
// its size.
#pragma once

#include "D3D9.h"
#include "Karst3DStandInTrace.h"
#include "VexelScreen.h"

#include <cstdint>
#include <string>

class TKarst3D_Texture
{
public:
    virtual ~TKarst3D_Texture() = default;
    uint8_t Kind = 0;
    bool Loaded = false;
    std::string Name;
};

class TKarst3D_StaticTexture : public TKarst3D_Texture
{
public:
    // Reads one "{?TEXTURE" section; True on success.
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceStandIn("StaticTexture.LoadFromText");
        return true;
    }
    // A managed A8R8G8B8 texture with a full mip chain; on failure nothing changes.
    void CreateEmpty(TVexelScreen* screen, int32_t width, int32_t height, const std::string& name)
    {
        Texture.Reset();
        IDirect3DDevice9* device = screen != nullptr ? screen->Device : nullptr;
        if (device == nullptr || width <= 0 || height <= 0)
            return;
        if (FAILED(device->CreateTexture(UINT(width), UINT(height), 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                         Texture.ReleaseAndGetAddressOf(), nullptr)))
            return;
        Name = name;
        Loaded = true;
    }

    ComPtr<IDirect3DTexture9> Texture;
};

class TKarst3D_RenderTarget : public TKarst3D_Texture
{
public:
    int32_t Width = 0, Height = 0;
    void SetSize(int32_t width, int32_t height)
    {
        Width = width;
        Height = height;
    }
};
