// Height-map terrains of a map's "{?TERRAIN" section: a grid of points over the x-z plane,
// each with a height and a colour baked from the map's lights, drawn as two triangles per
// cell from one managed vertex buffer (lightmapped vertex format, 6 vertices per cell).
// The scene pass draws every built terrain with its texture or its splat layers; the
// physics builds two static faces per cell from Location, TotalX, TotalY, Width, Length
// and the heights reached through GridIndex.
//
// The terrain engine owns its terrains. Calls: the device through the screen (vertex
// buffers), the texture cache (texture and layer names), the lights (bake), the log.
// Reads: the section text only; number errors raise Platform::EConvertError.
//
// Grid addressing keeps the stored maps' layout: point (i, j), 0 <= i <= TotalX and
// 0 <= j <= TotalY, is Points[i + j * TotalX], so (TotalX, j) and (0, j + 1) share one
// element and the last TotalY elements are filled from the heightmap but never read.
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
class TKarst3D_Textures;

struct TKarst3D_TerrainPoint
{
    float Height = 0;    // above Location.y
    uint32_t Colour = 0; // packed ARGB, baked by Build
};

// One splat layer: its texture index and file name.
struct TKarst3D_TerrainTexture
{
    int32_t TextureIndex = -1;
    std::string TextureName;
};

// The placement fields a build reads besides the grid.
struct TKarst3D_TerrainShape
{
    D3DXVECTOR3 Location{};
    float Width = 0, Length = 0, TextureU = 0, TextureV = 0;
};

class TKarst3D_Terrain
{
public:
    static constexpr int32_t kMinCells = 3;
    static constexpr int32_t kMaxCells = 256;

    // Counts 32 x 32, extents 2049, texture repeats 10000, no points until SetSize.
    TKarst3D_Terrain() = default;

    // Stores the counts clamped to 3..256, Length := length + 1, Width := width + 1, and
    // (TotalX + 1) x (TotalY + 1) points of height 0 and colour 0.
    void SetSize(int32_t totalX, int32_t totalY, float length, float width);
    // Appends a splat layer; its index is the cache's Load of the name (-1 without a cache).
    void AddTexture(TKarst3D_Textures* textures, const std::string& fileName);
    // Bakes the colours and fills a new vertex buffer; False (not built) without a device,
    // without points, or when the buffer cannot be created or locked. Lights may be nullptr.
    bool Build(TVexelScreen* screen, const TKarst3D_Lights* lights);
    // Built False, points emptied, vertex buffer released.
    void Clear();
    bool IsBuilt() const { return Built; }
    int32_t GetTriangleCount() const { return TriangleCount; }
    // The element of point (i, j): i + j * TotalX (see the header note).
    int32_t GridIndex(int32_t i, int32_t j) const { return i + j * TotalX; }
    // The world position of point (i, j) with its height.
    D3DXVECTOR3 PointPosition(int32_t i, int32_t j) const;
    TKarst3D_TerrainShape GetShape() const { return {Location, Width, Length, TextureU, TextureV}; }
    void SetShape(const TKarst3D_TerrainShape& shape);

    int32_t TriangleCount = 0;
    bool Built = false;
    bool UseSplat = false;
    std::vector<TKarst3D_TerrainTexture> SplatLayers;
    int32_t ID = 0;
    std::string Name;
    std::string TextureName;
    int32_t TextureIndex = 0;         // the cache's first texture until a "texture" key is read
    D3DXVECTOR3 Location{};           // world position of point (0, 0) at height 0
    int32_t TotalX = 32, TotalY = 32; // cells along x and along z of Points (set by SetSize only)
    // The counts of the "totalx" and "totaly" keys, which the next heightmap line sizes the
    // grid with; kept apart so that TotalX and TotalY always describe Points.
    int32_t PendingTotalX = 32, PendingTotalY = 32;
    float Length = 2049;                      // extent along z
    float Width = 2049;                       // extent along x
    float TextureU = 10000, TextureV = 10000; // texture repeats across the whole terrain
    int32_t HeightMultiplier = 0;             // stored only
    std::vector<TKarst3D_TerrainPoint> Points;
    ComPtr<IDirect3DVertexBuffer9> VertexBuffer;

private:
    void BakeColours(const TKarst3D_Lights* lights);
    bool FillVertexBuffer(IDirect3DDevice9* device);
};

class TKarst3D_TerrainEngine
{
public:
    // Stores the modules the reader and the builds use (not owned).
    void Initialize(TVexelScreen* screen, TKarst3D_Lights* lights, TKarst3D_Textures* textures)
    {
        Screen = screen;
        Lights = lights;
        Textures = textures;
        TraceCall("Terrain.Initialize");
    }
    // A new terrain: ID Random(100000) (not unique), the name, SetSize(32, 32, 2048, 2048),
    // texture repeats 10000. Returns its index.
    int32_t Add(const std::string& name);
    int32_t Count() const { return static_cast<int32_t>(Terrains.size()); }
    // Clears and destroys every terrain (the map clear).
    void Clear();
    // Reads one "{?TERRAIN" section: "key=value" lines, the key lower-cased; a line
    // without "=" ends it. Number errors raise EConvertError (terrains whose heightmap was
    // read before the error are built all the same).
    void LoadFromText(const std::string& text);
    // The next height of a heightmap value from HeightPos (0-based here): at ";" or the end
    // 0 and a log line; otherwise one character is skipped and the text up to the next
    // separator or ";" is read as a fixed-point number, HeightPos left on that character.
    float ReadHeight(const std::string& text, char separator);

    TVexelScreen* Screen = nullptr;
    TKarst3D_Lights* Lights = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    size_t HeightPos = 0;
    std::vector<std::unique_ptr<TKarst3D_Terrain>> Terrains;

private:
    // A terrain whose heightmap line was read, with the placement at that line.
    struct PendingBuild
    {
        TKarst3D_Terrain* Terrain;
        TKarst3D_TerrainShape Shape;
    };

    void ReadSection(const std::string& text);
    // Applies one key to the current terrain; False when the reading of the section stops.
    bool ApplyKey(TKarst3D_Terrain*& current, int32_t& layers, const std::string& key, const std::string& value);
    void ReadHeightmap(TKarst3D_Terrain& terrain, const std::string& value);
    bool AtValueEnd(const std::string& text) const;
    void BuildPending();

    std::vector<PendingBuild> Pending;
};
