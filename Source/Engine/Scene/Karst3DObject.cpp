/*
 * Holds an object's positions and triangles, reads them from the key=value lines of a text section
 * and turns them into a vertex buffer. Reading only appends and does not check corner indices;
 * BuildVertexBuffer checks them before they serve as subscripts. The buffer is a plain triangle
 * list in which each face writes its own three corners, in the lightmapped or the lit layout as
 * Lightmapped says. The lit layout adds smooth normals and leaves a copy of its vertices in
 * LitVertices. After a change of geometry or Colour the buffer has to be built again.
 */
#include "Karst3DObject.h"

#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "VexelScreen.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
constexpr const char* kEndLine = "END}";

// The pieces of a value that are closed by ";", in order; text after the last ";" is dropped.
std::vector<std::string> ClosedPieces(const std::string& value)
{
    // "a;b;c" gives "a" and "b", and "a;;" gives "a" and an empty piece.
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t end = value.find(';'); end != std::string::npos; end = value.find(';', start)) {
        pieces.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The first three corner texts of a value; extra corners are ignored.
std::array<TKarst3D_Corner, 3> ReadCorners(const std::string& value, const char* key)
{
    std::vector<std::string> pieces = ClosedPieces(value);
    // The third corner needs its closing ";" too: "c0;c1;c2" yields only two pieces and raises.
    if (pieces.size() < 3)
        throw Platform::EConvertError(std::string("'") + value + "' has fewer than three corners for " + key);
    std::array<TKarst3D_Corner, 3> corners{};
    for (size_t i = 0; i < 3; ++i)
        StrToCorner(pieces[i], corners[i].Vertex, corners[i].U, corners[i].V);
    return corners;
}

bool ReadFlag(const std::string& value) { return Platform::StrToInt(value) == 1; }
}

TKarst3D_Object::TKarst3D_Object(int32_t ownerID, bool lightmapped) : OwnerID(ownerID), Lightmapped(lightmapped)
{
    Reset();
}

// Name, Renderable, DarkEdges, LightmapName and Radius are not touched here, so they also survive
// Clear.
void TKarst3D_Object::Reset()
{
    Built = false;
    TriangleCount = 0;
    Cull = 2;
    TextureIndex = -1;
    TextureName.clear();
    Colour = 0xFFFFFFFFu;
}

void TKarst3D_Object::Clear()
{
    Vertices.clear();
    Faces.clear();
    LitVertices.clear();
    Reset();
    VertexBuffer.Reset();
}

void TKarst3D_Object::AddVertex(float x, float y, float z) { Vertices.push_back(Vec3(x, y, z)); }

void TKarst3D_Object::AddFace(const TKarst3D_Corner& corner1, const TKarst3D_Corner& corner2,
                              const TKarst3D_Corner& corner3)
{
    Faces.push_back(TKarst3D_Face{{corner1, corner2, corner3}});
}

void TKarst3D_Object::LoadFromText(const std::string& text, const std::string& marker)
{
    bool inside = false;
    for (const std::string& line : Platform::SplitLines(text)) {
        // A line is handled as a key before it is compared with the marker, so the marker line
        // itself is never taken for a key. A non-empty line without "=" ends the section until the
        // marker comes again; empty lines are skipped.
        if (inside && !line.empty()) {
            const size_t equals = line.find('=');
            if (equals == std::string::npos)
                inside = false;
            else
                ApplyKey(Platform::LowerCase(line.substr(0, equals)), line.substr(equals + 1));
        }
        if (line == marker)
            inside = true;
        if (line == kEndLine)
            inside = false;
    }
}

void TKarst3D_Object::ApplyKey(const std::string& key, const std::string& value)
{
    // The key has to arrive in lower case, as LoadFromText passes it. Unknown keys are ignored.
    if (key == "object")
        Name = value;
    else if (key == "texture")
        TextureName = value;
    else if (key == "renderable")
        Renderable = ReadFlag(value);
    else if (key == "cull")
        Cull = Platform::StrToInt(value);
    else if (key == "darkedges")
        DarkEdges = ReadFlag(value);
    else if (key == "lightmap")
        LightmapName = value;
    else if (key == "vector")
        ReadVectors(value);
    else if (key == "vertex")
        ReadFace(value);
    else if (key == "lmcoor")
        ReadLightmapCoordinates(value);
}

void TKarst3D_Object::ReadVectors(const std::string& value)
{
    // One line may carry many positions, and several lines add up. Their order matters, because
    // face corners name vertices by index.
    for (const std::string& piece : ClosedPieces(value)) {
        D3DXVECTOR3 v{};
        StrToVec3(piece, v.x, v.y, v.z);
        Vertices.push_back(v);
    }
}

void TKarst3D_Object::ReadFace(const std::string& value)
{
    // All three corners are converted before the face is added, so a conversion that raises leaves
    // no partial face.
    const std::array<TKarst3D_Corner, 3> corners = ReadCorners(value, "vertex");
    AddFace(corners[0], corners[1], corners[2]);
}

// The vertex indices of the line are ignored; only the coordinate pairs count.
void TKarst3D_Object::ReadLightmapCoordinates(const std::string& value)
{
    // The pairs belong to the face read last, so an "lmcoor" line must follow its own "vertex"
    // line and come before the next one.
    if (Faces.empty())
        throw Platform::EConvertError("'lmcoor' line before any face");
    const std::array<TKarst3D_Corner, 3> pairs = ReadCorners(value, "lmcoor");
    TKarst3D_Face& face = Faces.back();
    for (size_t i = 0; i < 3; ++i) {
        face.Corners[i].U2 = pairs[i].U;
        face.Corners[i].V2 = pairs[i].V;
    }
}

bool TKarst3D_Object::FacesInRange() const
{
    const auto count = static_cast<int64_t>(Vertices.size());
    // With 4 vertices, corners 0 to 3 pass while -1 and 4 fail. An object without faces passes.
    for (const TKarst3D_Face& face : Faces)
        for (const TKarst3D_Corner& corner : face.Corners)
            if (corner.Vertex < 0 || corner.Vertex >= count)
                return false;
    return true;
}

void TKarst3D_Object::CheckFaces() const
{
    if (!FacesInRange())
        throw Platform::EConvertError("A face corner names a vertex beyond the " + std::to_string(Vertices.size()) +
                                      " vertices of object '" + Name + "'");
}

bool TKarst3D_Object::BuildVertexBuffer(TVexelScreen* screen)
{
    // The old result is dropped first, so every early return leaves Built false and no buffer.
    // TriangleCount is set even then, and Radius keeps its earlier value.
    Built = false;
    VertexBuffer.Reset();
    LitVertices.clear();
    TriangleCount = static_cast<int32_t>(std::min<size_t>(Faces.size(), std::numeric_limits<int32_t>::max()));
    if (Faces.empty() || !FacesInRange() || screen == nullptr || screen->Device == nullptr)
        return false;
    const uint32_t fvf = Lightmapped ? kFVFLightmapVertex : kFVFLitVertex;
    const int64_t vertexSize = Lightmapped ? sizeof(TKarst3D_LightmapVertex) : sizeof(TKarst3D_LitVertex);
    const int64_t bytes = VertexBufferBytes(TriangleCount, vertexSize);
    // The size is worked out in 64 bits and tested here because CreateVertexBuffer takes a UINT; a
    // larger value would be cut short by the cast and the vertices written past the buffer's end.
    if (bytes <= 0 || bytes > std::numeric_limits<UINT>::max())
        return false;
    // Held locally until it is filled: a failure below releases it, and the member never gets a
    // half-made buffer.
    ComPtr<IDirect3DVertexBuffer9> buffer;
    if (FAILED(screen->Device->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED,
                                                  buffer.ReleaseAndGetAddressOf(), nullptr)))
        return false;
    void* data = nullptr;
    if (FAILED(buffer->Lock(0, 0, &data, 0)) || data == nullptr)
        return false;
    // Lightmapped vertices go straight into the locked memory, and LitVertices stays empty for
    // such an object.
    if (Lightmapped) {
        WriteLightmappedVertices(static_cast<uint8_t*>(data));
    } else {
        WriteLitVertices(LitVertices);
        std::memcpy(data, LitVertices.data(), LitVertices.size() * sizeof(TKarst3D_LitVertex));
    }
    buffer->Unlock();
    VertexBuffer = std::move(buffer);
    ComputeRadius();
    Built = true;
    return true;
}

void TKarst3D_Object::WriteLightmappedVertices(uint8_t* out) const
{
    // Corner k of face f lands at vertex 3f + k, so corner 1 of face 2 is vertex 7. Corner indices
    // are used unchecked here; the caller must have run FacesInRange.
    for (const TKarst3D_Face& face : Faces)
        for (const TKarst3D_Corner& c : face.Corners) {
            TKarst3D_LightmapVertex vertex{};
            const D3DXVECTOR3& p = Vertices[static_cast<size_t>(c.Vertex)];
            MakeLightmapVertex(Colour, vertex, p.x, p.y, p.z, c.U, c.V, c.U2, c.V2);
            std::memcpy(out, &vertex, sizeof vertex);
            out += sizeof vertex;
        }
}

// Smooth normals: each vertex gets the sum of the unnormalised normals of every face that
// uses it (the renderer has the device normalise them).
std::vector<D3DXVECTOR3> TKarst3D_Object::SmoothNormals() const
{
    std::vector<D3DXVECTOR3> normals(Vertices.size());
    for (const TKarst3D_Face& face : Faces) {
        const auto& c = face.Corners;
        // The corners go in as 2, 1, 0. Their order decides which side the normal points to, so
        // swapping two of them would turn the lighting round.
        const D3DXVECTOR3 n =
            TriangleNormal(Vertices[static_cast<size_t>(c[2].Vertex)], Vertices[static_cast<size_t>(c[1].Vertex)],
                           Vertices[static_cast<size_t>(c[0].Vertex)]);
        for (const TKarst3D_Corner& corner : c) {
            D3DXVECTOR3& sum = normals[static_cast<size_t>(corner.Vertex)];
            sum = Vec3Add(sum, n);
        }
    }
    return normals;
}

void TKarst3D_Object::WriteLitVertices(std::vector<TKarst3D_LitVertex>& out) const
{
    const std::vector<D3DXVECTOR3> normals = SmoothNormals();
    // Vertices are appended, so out must be empty on entry. BuildVertexBuffer clears LitVertices
    // for this reason: leftovers would make its memcpy longer than the buffer.
    out.reserve(Faces.size() * 3);
    for (const TKarst3D_Face& face : Faces)
        for (const TKarst3D_Corner& c : face.Corners) {
            TKarst3D_LitVertex vertex{};
            const D3DXVECTOR3& p = Vertices[static_cast<size_t>(c.Vertex)];
            const D3DXVECTOR3& n = normals[static_cast<size_t>(c.Vertex)];
            vertex.nx = n.x;
            vertex.ny = n.y;
            vertex.nz = n.z;
            MakeLitVertex(Colour, vertex, p.x, p.y, p.z, c.U, c.V);
            out.push_back(vertex);
        }
}

void TKarst3D_Object::ComputeRadius()
{
    Radius = 0;
    if (Vertices.empty())
        return;
    // The sphere is centred on the first vertex, not on the middle of the object. For vertices at
    // x = 0, 5 and 10 the radius is 10, but with 5 listed first it is 5. Code that uses Radius has
    // to measure from that same vertex.
    const D3DXVECTOR3& centre = Vertices.front();
    for (const D3DXVECTOR3& v : Vertices)
        Radius = std::max(Radius, Vec3Distance(v, centre));
}
