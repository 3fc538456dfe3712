// Stand-in for the terrain engine, with the operations the engine and the map reader call
// and the terrains the scene pass draws (filled directly for now).
#pragma once

#include "D3D9.h"
#include "Karst3DCallTrace.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TKarst3D_Lights;

// One splat layer: its texture index and file name.
struct TKarst3D_TerrainTexture
{
    int32_t TextureIndex = -1;
    std::string TextureName;
};

class TKarst3D_Terrain
{
public:
    int32_t TriangleCount = 0;
    bool Built = false;
    bool UseSplat = false;
    std::vector<TKarst3D_TerrainTexture> SplatLayers;
    int32_t TextureIndex = 0;
    ComPtr<IDirect3DVertexBuffer9> VertexBuffer;
    bool IsBuilt() const { return Built; }
};

class TKarst3D_TerrainEngine
{
public:
    void Initialize(TVexelScreen* screen, TKarst3D_Lights* lights)
    {
        Screen = screen;
        Lights = lights;
        TraceCall("Terrain.Initialize");
    }
    bool LoadFromText(const std::string& /*sectionText*/)
    {
        TraceCall("Terrain.LoadFromText");
        return true;
    }
    void Clear()
    {
        Terrains.clear();
        TraceCall("Terrain.Clear");
    }

    TVexelScreen* Screen = nullptr;
    TKarst3D_Lights* Lights = nullptr;
    std::vector<std::unique_ptr<TKarst3D_Terrain>> Terrains; // filled directly for now
};
