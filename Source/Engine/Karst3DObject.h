// Stand-in for the geometry object (level geometry, or one level of detail of a mesh): the
// fields the scene pass reads. Nothing reads or builds it yet; callers fill it directly.
#pragma once

#include "D3D9.h"
#include "D3DXMath.h"

#include <cstdint>
#include <string>
#include <vector>

class TKarst3D_Object
{
public:
    TKarst3D_Object(int32_t ownerID, bool lightmapped) : OwnerID(ownerID), Lightmapped(lightmapped) {}

    int32_t OwnerID = 0;
    bool Built = false;
    int32_t TriangleCount = 0;
    bool Lightmapped = false;
    std::string Name;
    bool Renderable = true;
    int32_t Cull = 2;
    int32_t TextureIndex = -1;
    int32_t LightmapIndex = -1;
    std::vector<D3DXVECTOR3> Vertices;
    ComPtr<IDirect3DVertexBuffer9> VertexBuffer;
    float Radius = 0; // largest distance of a vertex from the origin

    bool IsReady() const { return Renderable && Built; }
};
