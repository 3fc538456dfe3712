// Stand-in for the terrain engine, with the operations the engine and the map reader call
// and the terrains the scene pass draws (filled directly for now).
#pragma once

#include "D3D9.h"
#include "D3DXMath.h"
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

// One grid point: its height above Location.y.
struct TKarst3D_TerrainPoint
{
    float Height = 0;
};

class TKarst3D_Terrain
{
public:
    // Index of grid point (i, j) in Points; the row stride is TotalX.
    int32_t GridIndex(int32_t i, int32_t j) const { return i + j * TotalX; }

    int32_t TriangleCount = 0;
    bool Built = false;
    bool UseSplat = false;
    std::vector<TKarst3D_TerrainTexture> SplatLayers;
    int32_t TextureIndex = 0;
    D3DXVECTOR3 Location{}; // world position of grid point (0, 0) at height 0
    int32_t TotalX = 32, TotalY = 32; // cells along x and z
    float Length = 2049, Width = 2049; // extents along z and x
    std::vector<TKarst3D_TerrainPoint> Points; // (TotalX + 1) x (TotalY + 1) once sized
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
