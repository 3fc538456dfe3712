// One geometry object: a triangle soup with its own texture, lightmap and device vertex
// buffer. It serves as a piece of static level geometry ("{?OBJECT" blocks, lightmapped
// vertices) and as one level of detail of a mesh ("{?MESH" blocks, lit vertices).
//
// Owns its vertex buffer (managed pool, write-only, three vertices per face, no index
// buffer). Reads the block grammar through the item-line helpers of Karst3DUtils.
// Conversion errors and malformed faces raise Platform::EConvertError to the caller.
#pragma once

#include "D3D9.h"
#include "D3DXMath.h"
#include "Karst3DVertexDefs.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class TVexelScreen;

struct TKarst3D_Corner
{
    int32_t Vertex = 0;   // index into Vertices
    float U = 0, V = 0;   // texture coordinates
    float U2 = 0, V2 = 0; // lightmap coordinates
};

struct TKarst3D_Face
{
    std::array<TKarst3D_Corner, 3> Corners{};
};

class TKarst3D_Object
{
public:
    TKarst3D_Object(int32_t ownerID, bool lightmapped);

    // Built, TriangleCount, Cull, TextureIndex, TextureName and Colour back to their defaults;
    // the name, flags, lightmap fields, arrays and vertex buffer stay.
    void Reset();
    // Empties vertices, faces and lit vertices, resets, and releases the vertex buffer.
    void Clear();
    void AddVertex(float x, float y, float z);
    // Appends a face of the three corners, copied whole, in the order given.
    void AddFace(const TKarst3D_Corner& corner1, const TKarst3D_Corner& corner2, const TKarst3D_Corner& corner3);
    // Reads the key lines of every block opened by the marker line ("{?OBJECT", "{?MESH").
    // Raises EConvertError for a bad number, a "vertex" or "lmcoor" line with fewer than
    // three corners, and an "lmcoor" line before any face.
    void LoadFromText(const std::string& text, const std::string& marker);
    // Raises EConvertError when a corner names a vertex that does not exist.
    void CheckFaces() const;
    // Replaces the vertex buffer with one holding every face (a lit object keeps a copy in
    // LitVertices); False (not built, no copy) without faces, with a corner out of range,
    // without a device, or when creation or locking fails.
    bool BuildVertexBuffer(TVexelScreen* screen);
    // Radius := largest distance of a vertex from the first vertex (the centre of the
    // object's visibility sphere), so the sphere holds the whole object.
    void ComputeRadius();
    bool IsReady() const { return Renderable && Built; }
    int32_t GetOwnerID() const { return OwnerID; }
    void SetOwnerID(int32_t ownerID) { OwnerID = ownerID; }

    int32_t OwnerID;
    bool Built = false;
    int32_t TriangleCount = 0; // faces written by the last build
    bool Lightmapped;
    std::string Name;
    bool Renderable = true;
    int32_t Cull = 2; // device cull mode: 1 none, 2 clockwise, 3 counter-clockwise
    int32_t TextureIndex = -1;
    std::string TextureName;
    int32_t LightmapIndex = -1;
    std::string LightmapName;
    int32_t LightmapTexelSize = 16; // world units per lightmap texel
    bool DarkEdges = false;         // stored only
    D3DCOLOR Colour = 0xFFFFFFFFu;
    std::vector<D3DXVECTOR3> Vertices;
    std::vector<TKarst3D_Face> Faces;
    ComPtr<IDirect3DVertexBuffer9> VertexBuffer;
    // What the last successful build wrote into a lit object's buffer; the renderer places
    // copies of it in the world to draw several instances at once.
    std::vector<TKarst3D_LitVertex> LitVertices;
    float Radius = 0; // of the sphere about Vertices[0] that holds every vertex; set by each build

private:
    void ApplyKey(const std::string& key, const std::string& value);
    void ReadVectors(const std::string& value);
    void ReadFace(const std::string& value);
    void ReadLightmapCoordinates(const std::string& value);
    bool FacesInRange() const;
    void WriteLightmappedVertices(uint8_t* out) const;
    void WriteLitVertices(std::vector<TKarst3D_LitVertex>& out) const;
    std::vector<D3DXVECTOR3> SmoothNormals() const;
};
