// Stand-in for the texture kinds, with the operations the engine and the map reader call:
// the abstract texture with its kind, load state and name, the static texture that reads a
// "{?TEXTURE" section, the material with its colours, and the render target with its size,
// clear colour and drawing calls (no device texture behind it: BeginRender succeeds once a
// size above zero was set).
#pragma once

#include "D3D9Types.h"
#include "Karst3DStandInTrace.h"

#include <cstdint>
#include <string>

class TKarst3D_Texture
{
public:
    virtual ~TKarst3D_Texture() = default;
    uint8_t Kind = 0;
    bool Loaded = false;
    std::string Name;
    uint8_t GetKind() const { return Kind; }
    bool GetLoaded() const { return Loaded; }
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

class TKarst3D_MultiTexture : public TKarst3D_Texture
{
public:
    TKarst3D_MultiTexture()
    {
        Kind = 1;
        Loaded = true;
    }
    D3DCOLORVALUE Diffuse{1, 1, 1, 1}, Ambient{1, 1, 1, 1}, Specular{}, Emissive{};
    float Power = 0;
};

class TKarst3D_RenderTarget : public TKarst3D_Texture
{
public:
    TKarst3D_RenderTarget()
    {
        Kind = 2;
        Loaded = true;
    }
    int32_t Width = 0, Height = 0;
    D3DCOLORVALUE ClearColor{};
    bool Rendering = false;
    void SetSize(int32_t width, int32_t height)
    {
        Width = width;
        Height = height;
        Loaded = width > 0 && height > 0;
    }
    bool BeginRender()
    {
        TraceStandIn("RenderTarget.BeginRender");
        Rendering = Loaded;
        return Rendering;
    }
    void Clear() { TraceStandIn("RenderTarget.Clear"); }
    void EndRender()
    {
        Rendering = false;
        TraceStandIn("RenderTarget.EndRender");
    }
};
