// The engine's vertex formats (fields packed in the given order, no gaps) with their
// flexible-vertex-format codes, the global table InitVertexFormats fills, and the routines
// that fill vertices. Mesh vertex buffers hold three vertices per triangle, no index buffer.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFVFLitVertex = 0x152;       // position, normal, diffuse, one pair
constexpr uint32_t kFVFLightmapVertex = 0x242;  // position, diffuse, two pairs
constexpr uint32_t kFVFThreePairColour = 0x342; // position, diffuse, three pairs
constexpr uint32_t kFVFThreePair = 0x302;       // position, three pairs
constexpr uint32_t kFVFScreenVertex = 0x144;    // pre-transformed x, y, z, rhw, diffuse, one pair

struct TKarst3D_LitVertex
{
    float x, y, z;
    float nx, ny, nz;
    uint32_t Color;
    float u, v;
};

struct TKarst3D_LightmapVertex
{
    float x, y, z;
    uint32_t Color;
    float u, v;
    float lu, lv;
};

struct TKarst3D_ThreePairColourVertex
{
    float x, y, z;
    uint32_t Color;
    float u1, v1, u2, v2, u3, v3;
};

struct TKarst3D_ThreePairVertex
{
    float x, y, z;
    float u1, v1, u2, v2, u3, v3;
};

struct TKarst3D_ScreenVertex
{
    float x, y, z, rhw;
    uint32_t Color;
    float u, v;
};

static_assert(sizeof(TKarst3D_LitVertex) == 36 && offsetof(TKarst3D_LitVertex, Color) == 24);
static_assert(sizeof(TKarst3D_LightmapVertex) == 32 && offsetof(TKarst3D_LightmapVertex, Color) == 12);
static_assert(sizeof(TKarst3D_ThreePairColourVertex) == 40);
static_assert(sizeof(TKarst3D_ThreePairVertex) == 36);
static_assert(sizeof(TKarst3D_ScreenVertex) == 28 && offsetof(TKarst3D_ScreenVertex, Color) == 16);

struct TKarst3D_VertexFormats
{
    uint32_t LitFVF = 0, LightmapFVF = 0, ThreePairColourFVF = 0, ThreePairFVF = 0;
    uint32_t LitSize = 0, LightmapSize = 0, ThreePairColourSize = 0; // the fourth has no stored size
};

// Filled by InitVertexFormats (the engine's constructor).
extern TKarst3D_VertexFormats VertexFormats;
void InitVertexFormats();

// x, y, colour, u, v; z and rhw are always 1.0, whatever z is given.
void MakeScreenVertex(uint32_t color, TKarst3D_ScreenVertex& vertex, float x, float y, float z, float u, float v);
// Position, colour and coordinates; the normal is left as it was.
void MakeLitVertex(uint32_t color, TKarst3D_LitVertex& vertex, float x, float y, float z, float u, float v);
void MakeLightmapVertex(uint32_t color, TKarst3D_LightmapVertex& vertex, float x, float y, float z, float u, float v,
                        float lightmapU, float lightmapV);
// True when the mesh instance and both resources are present; the device is not examined.
bool CheckMeshInfo(const void* meshInfo, const void* firstResource, const void* secondResource, const void* device);
// triangles * vertexSize * 3 without overflow.
int64_t VertexBufferBytes(int64_t triangles, int64_t vertexSize);
