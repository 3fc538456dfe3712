/*
 * Fills the shared table of vertex layout codes and byte sizes, writes single vertices into
 * structs the caller owns, and works out the size of a mesh's vertex buffer. InitVertexFormats has
 * to run before the table is read, since its entries start at zero.
 */
#include "Karst3DVertexDefs.h"

TKarst3D_VertexFormats VertexFormats;

void InitVertexFormats()
{
    VertexFormats.LitFVF = kFVFLitVertex;
    VertexFormats.LightmapFVF = kFVFLightmapVertex;
    VertexFormats.ThreePairColourFVF = kFVFThreePairColour;
    VertexFormats.ThreePairFVF = kFVFThreePair;
    VertexFormats.LitSize = sizeof(TKarst3D_LitVertex);
    VertexFormats.LightmapSize = sizeof(TKarst3D_LightmapVertex);
    VertexFormats.ThreePairColourSize = sizeof(TKarst3D_ThreePairColourVertex);
}

void MakeScreenVertex(uint32_t color, TKarst3D_ScreenVertex& vertex, float x, float y, float /*z*/, float u, float v)
{
    vertex.x = x;
    vertex.y = y;
    vertex.z = 1.0f;
    vertex.rhw = 1.0f;
    vertex.Color = color;
    vertex.u = u;
    vertex.v = v;
}

void MakeLitVertex(uint32_t color, TKarst3D_LitVertex& vertex, float x, float y, float z, float u, float v)
{
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.Color = color;
    vertex.u = u;
    vertex.v = v;
}

void MakeLightmapVertex(uint32_t color, TKarst3D_LightmapVertex& vertex, float x, float y, float z, float u, float v,
                        float lightmapU, float lightmapV)
{
    // The braces fill the fields by position, so the values must keep the order in which the
    // struct declares them.
    vertex = {x, y, z, color, u, v, lightmapU, lightmapV};
}

bool CheckMeshInfo(const void* meshInfo, const void* firstResource, const void* secondResource, const void* /*device*/)
{
    return meshInfo != nullptr && firstResource != nullptr && secondResource != nullptr;
}

int64_t VertexBufferBytes(int64_t triangles, int64_t vertexSize)
{
    int64_t result = 0;
    // Each product is checked in turn, and an overflow in either gives INT64_MAX instead of a
    // wrapped size. Two triangles of 36-byte vertices give 72, then 216.
    if (__builtin_mul_overflow(triangles, vertexSize, &result) || __builtin_mul_overflow(result, 3, &result))
        return INT64_MAX;
    return result;
}
