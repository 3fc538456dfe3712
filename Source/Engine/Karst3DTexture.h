// Stand-in for the texture kinds, with the operations the engine and the map reader call:
// the abstract texture with its name, the static texture that reads a "{?TEXTURE"
// section, and the render target with its size.
#pragma once

#include "D3D9.h"
#include "Karst3DStandInTrace.h"

#include <cstdint>
#include <string>

class TKarst3D_Texture
{
public:
    virtual ~TKarst3D_Texture() = default;
    // The device texture of a flat kind; nullptr here.
    virtual IDirect3DTexture9* FlatTexture() const { return nullptr; }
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
    // Makes the target current; False here (there is no device texture).
    bool BeginRender() { return false; }
    void EndRender() {}
    void Clear() {}
};
