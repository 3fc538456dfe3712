/*
 * Turns the text of a map's terrain section into grids of heights and then into lit triangle
 * meshes. The reader walks the lines, keeps one current terrain that each key changes, and queues
 * that terrain once a heightmap line has filled its points. When reading stops, at the end of the
 * text or on an error, the queue is built: colours are baked into the points first, then the
 * points are written out as vertices. Sizing must come before building, because both the bake and
 * the vertex fill index the points without a bounds check.
 */
#include "Karst3DTerrain.h"

#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr const char* kSectionHeader = "{?TERRAIN";
constexpr const char* kSectionEnd = "END}";
constexpr const char* kShortHeightmap = "Error while loading terrain: More heightpoints then values defined in mapfile";
constexpr int32_t kIDRange = 100000;
constexpr int32_t kDefaultCells = 32;
constexpr float kDefaultExtent = 2048;
constexpr float kDefaultRepeats = 10000;
constexpr uint32_t kVerticesPerCell = 6;
constexpr uint32_t kOpaque = 0xFF000000u;

// A summed channel (0..255) as a byte: Round(c / 256 * 255), halves to even, so 255 gives 254.
uint32_t BakedChannel(double sum)
{
    // Halves go to even in the default rounding mode: a sum of 128 gives 127.5 and so 128. The cap
    // keeps the result within its eight bits, so one channel cannot spill into the next when they
    // are packed.
    return static_cast<uint32_t>(std::nearbyint(std::min(sum, 255.0) / 256.0 * 255.0));
}
}

// Replaces the whole grid, so earlier heights and colours are lost. The clamp keeps both counts
// above zero, which the divisions in PointPosition and FillVertexBuffer rely on. Built and the
// vertex buffer are left as they are; ReadHeightmap drops them itself.
void TKarst3D_Terrain::SetSize(int32_t totalX, int32_t totalY, float length, float width)
{
    TotalX = std::clamp(totalX, kMinCells, kMaxCells);
    TotalY = std::clamp(totalY, kMinCells, kMaxCells);
    Length = length + 1;
    Width = width + 1;
    Points.assign(static_cast<size_t>(TotalX + 1) * static_cast<size_t>(TotalY + 1), TKarst3D_TerrainPoint{});
}

void TKarst3D_Terrain::AddTexture(TKarst3D_Textures* textures, const std::string& fileName)
{
    SplatLayers.push_back({textures != nullptr ? textures->Load(fileName) : -1, fileName});
}

D3DXVECTOR3 TKarst3D_Terrain::PointPosition(int32_t i, int32_t j) const
{
    // No bounds check here: Points must already match TotalX and TotalY. With Width 2049 and 32
    // cells, neighbouring points lie 64.03125 apart, and i = TotalX lands exactly Width from
    // Location.x.
    const float height = Points[static_cast<size_t>(GridIndex(i, j))].Height;
    return {Location.x + static_cast<float>(i) * Width / static_cast<float>(TotalX), Location.y + height,
            Location.z + static_cast<float>(j) * Length / static_cast<float>(TotalY)};
}

void TKarst3D_Terrain::SetShape(const TKarst3D_TerrainShape& shape)
{
    Location = shape.Location;
    Width = shape.Width;
    Length = shape.Length;
    TextureU = shape.TextureU;
    TextureV = shape.TextureV;
}

// Every element GridIndex reaches is baked, the far row and column included; of two points
// that share an element, the last in loop order (i outer, j inner) gives its colour.
// Lights without a positive radius light nothing.
void TKarst3D_Terrain::BakeColours(const TKarst3D_Lights* lights)
{
    for (int32_t i = 0; i <= TotalX; ++i) {
        for (int32_t j = 0; j <= TotalY; ++j) {
            const D3DXVECTOR3 p = PointPosition(i, j);
            double r = 0, g = 0, b = 0;
            if (lights != nullptr)
                for (const std::unique_ptr<TKarst3D_Light>& light : lights->Lights) {
                    // Written as a negated comparison so that a NaN radius is skipped too; a zero
                    // radius would otherwise reach the division below.
                    if (!(light->Radius > 0))
                        continue;
                    const float d = PointDistance(p, light->Pos);
                    if (!(d <= light->Radius))
                        continue;
                    // Linear falloff: full strength at the light, 0.5 at half the radius, 0 at the
                    // radius itself.
                    const double weight = 1.0 - static_cast<double>(d) / static_cast<double>(light->Radius);
                    r += light->GetRed() * weight;
                    g += light->GetGreen() * weight;
                    b += light->GetBlue() * weight;
                }
            // Sums are held at 0 or above before the conversion, since converting a negative
            // double to an unsigned integer is undefined.
            Points[static_cast<size_t>(GridIndex(i, j))].Colour = kOpaque | BakedChannel(std::max(r, 0.0)) << 16 |
                                                                  BakedChannel(std::max(g, 0.0)) << 8 |
                                                                  BakedChannel(std::max(b, 0.0));
        }
    }
}

bool TKarst3D_Terrain::Build(TVexelScreen* screen, const TKarst3D_Lights* lights)
{
    // After Clear the points are empty while the counts remain, so this stops the bake from
    // indexing nothing.
    if (Points.size() < static_cast<size_t>(TotalX + 1) * static_cast<size_t>(TotalY + 1))
        return false;
    BakeColours(lights);
    VertexBuffer.Reset();
    Built = false;
    TriangleCount = TotalX * TotalY;
    IDirect3DDevice9* device = DeviceOf(screen);
    // The fill can fail at the lock, after the buffer was created, so the buffer is released here
    // and a failed build leaves none behind.
    if (device == nullptr || !FillVertexBuffer(device)) {
        VertexBuffer.Reset();
        return false;
    }
    TriangleCount = 2 * TotalX * TotalY;
    Built = true;
    return true;
}

bool TKarst3D_Terrain::FillVertexBuffer(IDirect3DDevice9* device)
{
    // Vertices are not shared between cells, as there is no index buffer: 32 x 32 cells take 6144
    // vertices, and the largest grid, 256 x 256, takes 393216.
    const uint32_t count = static_cast<uint32_t>(TotalX * TotalY) * kVerticesPerCell;
    const UINT bytes = count * static_cast<UINT>(sizeof(TKarst3D_LightmapVertex));
    if (FAILED(device->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, kFVFLightmapVertex, D3DPOOL_MANAGED,
                                          VertexBuffer.ReleaseAndGetAddressOf(), nullptr)))
        return false;
    void* data = nullptr;
    if (FAILED(VertexBuffer->Lock(0, bytes, &data, 0)))
        return false;
    auto* out = static_cast<TKarst3D_LightmapVertex*>(data);
    const float tx = static_cast<float>(TotalX), ty = static_cast<float>(TotalY);
    // Writes one vertex and moves on, so the calls below must add up to exactly the count the
    // buffer was sized for. The first texture pair runs from 0 to TextureU and TextureV across the
    // terrain, the second from 0 to 1.
    auto write = [&](int32_t a, int32_t b) {
        const D3DXVECTOR3 p = PointPosition(a, b);
        const float fa = static_cast<float>(a), fb = static_cast<float>(b);
        *out++ = {p.x,
                  p.y,
                  p.z,
                  Points[static_cast<size_t>(GridIndex(a, b))].Colour,
                  fa * TextureU / tx,
                  fb * TextureV / ty,
                  fa / tx,
                  fb / ty};
    };
    for (int32_t i = 0; i < TotalX; ++i)
        for (int32_t j = 0; j < TotalY; ++j) {
            // The two triangles share the diagonal from (i + 1, j) to (i, j + 1) and wind the same
            // way; swapping two corners of one would turn it to face the other way for culling.
            write(i, j);
            write(i + 1, j);
            write(i, j + 1);
            write(i + 1, j);
            write(i + 1, j + 1);
            write(i, j + 1);
        }
    VertexBuffer->Unlock();
    return true;
}

void TKarst3D_Terrain::Clear()
{
    Built = false;
    Points.clear();
    VertexBuffer.Reset();
}

int32_t TKarst3D_TerrainEngine::Add(const std::string& name)
{
    auto terrain = std::make_unique<TKarst3D_Terrain>();
    terrain->ID = Platform::Random(kIDRange);
    terrain->Name = name;
    terrain->SetSize(kDefaultCells, kDefaultCells, kDefaultExtent, kDefaultExtent);
    terrain->TextureU = terrain->TextureV = kDefaultRepeats;
    // Terrains are held by pointer, so growing the list does not move them; the reader's current
    // terrain and the queued builds keep raw pointers to them.
    Terrains.push_back(std::move(terrain));
    return Count() - 1;
}

void TKarst3D_TerrainEngine::Clear()
{
    for (const std::unique_ptr<TKarst3D_Terrain>& terrain : Terrains)
        terrain->Clear();
    Terrains.clear();
    TraceCall("Terrain.Clear");
}

// Each terrain is built once, at the end of the section, as its last heightmap line left it
// (with the placement of that line): the same result as a build at every heightmap line,
// without a whole grid's work for every line of a map that repeats them.
void TKarst3D_TerrainEngine::LoadFromText(const std::string& text)
{
    TraceCall("Terrain.LoadFromText");
    try {
        ReadSection(text);
    } catch (...) {
        // Builds what was queued before the error, then passes the error on. A terrain is queued
        // after its whole heightmap is read, so a bad number in its first heightmap leaves it
        // unbuilt.
        BuildPending();
        throw;
    }
    BuildPending();
}

void TKarst3D_TerrainEngine::ReadSection(const std::string& text)
{
    TKarst3D_Terrain* current = nullptr;
    int32_t layers = 0; // the section's layer counter, shared by its terrains
    bool inside = false;
    for (const std::string& line : Platform::SplitLines(text)) {
        // This test runs before the header test, so the header line itself is not taken for a key,
        // and a header met inside a section closes it and opens it again.
        if (inside && !line.empty()) {
            const size_t eq = line.find('=');
            if (eq == std::string::npos)
                inside = false;
            else if (!ApplyKey(current, layers, Platform::LowerCase(line.substr(0, eq)), line.substr(eq + 1)))
                return;
        }
        if (line == kSectionHeader)
            inside = true;
        else if (line == kSectionEnd)
            inside = false;
    }
}

void TKarst3D_TerrainEngine::BuildPending()
{
    for (const PendingBuild& pending : Pending) {
        TKarst3D_Terrain& terrain = *pending.Terrain;
        // The terrain's present placement is set aside and put back after the build: a "location"
        // key read after the heightmap changes the terrain's fields but not its mesh.
        const TKarst3D_TerrainShape now = terrain.GetShape();
        terrain.SetShape(pending.Shape);
        terrain.Build(Screen, Lights);
        terrain.SetShape(now);
    }
    Pending.clear();
}

// Keys other than "name" before the first "name" have no terrain and are ignored, except
// "heightmap", which ends the section.
bool TKarst3D_TerrainEngine::ApplyKey(TKarst3D_Terrain*& current, int32_t& layers, const std::string& key,
                                      const std::string& value)
{
    if (key == "name") {
        current = Terrains[static_cast<size_t>(Add(value))].get();
        return true;
    }
    if (current == nullptr)
        return key != "heightmap";
    TKarst3D_Terrain& terrain = *current;
    if (key == "texture") {
        terrain.TextureName = value;
        terrain.TextureIndex = Textures != nullptr ? Textures->Load(value) : -1;
    } else if (key == "totalx") {
        // Kept aside until the next heightmap line; changing TotalX here would make GridIndex
        // disagree with the points already stored.
        terrain.PendingTotalX = Platform::StrToInt(value);
    } else if (key == "totaly") {
        terrain.PendingTotalY = Platform::StrToInt(value);
    } else if (key == "location") {
        StrToVec3(value, terrain.Location.x, terrain.Location.y, terrain.Location.z);
    } else if (key == "length") {
        terrain.Length = StrToFixed(value);
    } else if (key == "width") {
        terrain.Width = StrToFixed(value);
    } else if (key == "heightmultiplier") {
        terrain.HeightMultiplier = Platform::StrToInt(value);
    } else if (key == "textureu") {
        terrain.TextureU = StrToFixed(value);
    } else if (key == "texturev") {
        terrain.TextureV = StrToFixed(value);
    } else if (key == "usesplat") {
        terrain.UseSplat = value == "1";
    } else if (key == "tex" + std::to_string(layers)) {
        terrain.AddTexture(Textures, value);
        ++layers;
    } else if (key == "heightmap") {
        ReadHeightmap(terrain, value);
    }
    return true;
}

// SetSize with the current values adds 1 to Length and Width on every heightmap line;
// stored maps are written for that. Every height a short value lacks is 0 with a log line.
void TKarst3D_TerrainEngine::ReadHeightmap(TKarst3D_Terrain& terrain, const std::string& value)
{
    HeightPos = 0;
    terrain.SetSize(terrain.PendingTotalX, terrain.PendingTotalY, terrain.Length, terrain.Width);
    // Heights fill the elements in storage order, so value n belongs to element n; a 32 x 32 grid
    // asks for 33 x 33 = 1089 of them.
    for (TKarst3D_TerrainPoint& point : terrain.Points)
        point.Height = ReadHeight(value, ',');
    // The old mesh no longer matches the points, so it is dropped now and stays gone if the later
    // build fails.
    terrain.Built = false;
    terrain.VertexBuffer.Reset();
    // Only the current terrain takes heightmap lines, so an earlier one of it is the last.
    if (!Pending.empty() && Pending.back().Terrain == &terrain)
        Pending.back().Shape = terrain.GetShape();
    else
        Pending.push_back({&terrain, terrain.GetShape()});
}

bool TKarst3D_TerrainEngine::AtValueEnd(const std::string& text) const
{
    return HeightPos >= text.size() || text[HeightPos] == ';';
}

float TKarst3D_TerrainEngine::ReadHeight(const std::string& text, char separator)
{
    if (AtValueEnd(text)) {
        WriteLog(kShortHeightmap);
        return 0;
    }
    // Skips the character HeightPos rests on, normally the separator left by the last call. For
    // ",10,20;" the first call reads 10 and stops at 3, the second reads 20 and stops at 6, and
    // further calls stay on the ";" and return 0.
    const size_t start = HeightPos + 1;
    size_t end = start;
    while (end < text.size() && text[end] != separator && text[end] != ';')
        ++end;
    HeightPos = end;
    return StrToFixed(std::string_view(text).substr(start, end - start));
}
