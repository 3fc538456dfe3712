// The renderer's mesh instances, in the mesh-instance pass and the sky box's: each instance's
// level of detail, visibility, states and draw, and the runs of instances drawn as one.
//
// A run is a sequence of instances that set the same states one after the other: the same
// mesh level, texture and tint, and no light reaching them (instances that draw nothing set
// no state and do not end it). The first one's states are set once; the instances' vertices
// are placed in the world here (positions by the world matrix, normals by its inverse
// transpose, as the device turns them) and drawn from the quad ring under the identity, as
// many in one draw as the ring holds; then the stream, the world transform (the last
// instance's) and the depth states are left as drawing them one by one leaves them. A run of
// one draws on its own, and so does an instance whose level keeps no copy of its vertices or
// has more than kRunVertexLimit, or whose world matrix is not an invertible affine one.
#include "Karst3DRender.h"

#include "Karst3DCamera.h"
#include "Karst3DGeometry.h"
#include "Karst3DLight.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kLitStride = sizeof(TKarst3D_LitVertex);
constexpr uint8_t kMultiTextureKind = 1;
// Above this many vertices placing an instance on the CPU costs more than its own draw.
constexpr size_t kRunVertexLimit = 96;

bool SameBits(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return std::bit_cast<uint32_t>(a.r) == std::bit_cast<uint32_t>(b.r) &&
           std::bit_cast<uint32_t>(a.g) == std::bit_cast<uint32_t>(b.g) &&
           std::bit_cast<uint32_t>(a.b) == std::bit_cast<uint32_t>(b.b) &&
           std::bit_cast<uint32_t>(a.a) == std::bit_cast<uint32_t>(b.a);
}

// The 3 x 3 part's cofactors and determinant: the cofactors over the determinant are its
// inverse transpose, which turns normals.
struct Cofactors
{
    float C[3][3];
    float Determinant;
};

Cofactors CofactorsOf(const D3DXMATRIX& w)
{
    const float a = w.m[0][0], b = w.m[0][1], c = w.m[0][2];
    const float d = w.m[1][0], e = w.m[1][1], f = w.m[1][2];
    const float g = w.m[2][0], h = w.m[2][1], i = w.m[2][2];
    Cofactors out{{{e * i - f * h, -(d * i - f * g), d * h - e * g},
                   {-(b * i - c * h), a * i - c * g, -(a * h - b * g)},
                   {b * f - c * e, -(a * f - c * d), a * e - b * d}},
                  0};
    out.Determinant = a * out.C[0][0] + b * out.C[0][1] + c * out.C[0][2];
    return out;
}

// An affine matrix with finite entries whose 3 x 3 part can be inverted.
bool Placeable(const D3DXMATRIX& w)
{
    for (const auto& row : w.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    if (w.m[0][3] != 0 || w.m[1][3] != 0 || w.m[2][3] != 0 || w.m[3][3] != 1)
        return false;
    const float determinant = CofactorsOf(w).Determinant;
    return determinant != 0 && std::isfinite(determinant);
}

// The object's vertices placed by the world matrix, written one after the other from out.
void PlaceVertices(const std::vector<TKarst3D_LitVertex>& vertices, const D3DXMATRIX& w, uint8_t* out)
{
    const Cofactors cofactors = CofactorsOf(w);
    const float inverse = 1.0f / cofactors.Determinant;
    float n[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            n[r][c] = cofactors.C[r][c] * inverse;
    for (const TKarst3D_LitVertex& v : vertices) {
        TKarst3D_LitVertex placed = v;
        placed.x = v.x * w.m[0][0] + v.y * w.m[1][0] + v.z * w.m[2][0] + w.m[3][0];
        placed.y = v.x * w.m[0][1] + v.y * w.m[1][1] + v.z * w.m[2][1] + w.m[3][1];
        placed.z = v.x * w.m[0][2] + v.y * w.m[1][2] + v.z * w.m[2][2] + w.m[3][2];
        placed.nx = v.nx * n[0][0] + v.ny * n[1][0] + v.nz * n[2][0];
        placed.ny = v.nx * n[0][1] + v.ny * n[1][1] + v.nz * n[2][1];
        placed.nz = v.nx * n[0][2] + v.ny * n[1][2] + v.nz * n[2][2];
        std::memcpy(out, &placed, sizeof placed);
        out += sizeof placed;
    }
}

int32_t BoundIndex(const TKarst3D_MeshInfo& instance, bool useTextures)
{
    return useTextures ? instance.TextureIndex : -1;
}
}

void TKarst3D_Render::RenderMeshes(IDirect3DDevice9* device)
{
    if (UseLighting) {
        SetLighting(true);
    } else {
        SetMaterialColours({1, 1, 1, 0}, {1, 1, 1, 0}, {0, 0, 0, 0});
        SetLighting(false);
    }
    LastMeshIndex = -1;
    if (Geometry != nullptr)
        for (const std::unique_ptr<TKarst3D_MeshInfo>& instance : Geometry->GetMeshList()->Instances)
            AddToMeshRun(device, *instance);
    FinishMeshRun(device);
    if (UseLighting)
        SetLighting(false);
}

// A level that was never built (a mesh file that failed to read) has nothing to draw and
// is skipped like a mesh that cannot be looked up.
bool TKarst3D_Render::PlaceMeshInstance(const TKarst3D_MeshInfo& instance, TKarst3D_MeshPlace& place) const
{
    if (instance.MeshIndex == -1 || !instance.IsRenderable() || Geometry == nullptr)
        return false;
    const auto& meshes = Geometry->GetMeshList()->Meshes;
    if (instance.MeshIndex < 0 || static_cast<size_t>(instance.MeshIndex) >= meshes.size())
        return false;
    const TKarst3D_Mesh* mesh = meshes[static_cast<size_t>(instance.MeshIndex)].get();
    if (mesh == nullptr)
        return false;
    int32_t lod = mesh->SelectLOD(Vec3Distance(instance.Pos, Camera->Position));
    if (lod == -1)
        return false;
    const TKarst3D_Object& object = *mesh->LODs[static_cast<size_t>(lod)].Object;
    if (!object.Built || !object.VertexBuffer)
        return false;
    float radius = instance.GetLODRadius(lod);
    if (!Camera->Frustum->SphereVisible(instance.Pos, radius))
        return false;
    place = {mesh, &object, radius};
    return true;
}

// Everything an instance sets before its world transform and draw.
void TKarst3D_Render::SetMeshInstanceStates(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance,
                                            const TKarst3D_MeshPlace& place)
{
    if (instance.MeshIndex != LastMeshIndex) {
        device->SetRenderState(D3DRS_CULLMODE, static_cast<DWORD>(place.Mesh->LODs.front().Object->Cull));
        device->SetFVF(kFVFLitVertex);
        LastMeshIndex = instance.MeshIndex;
    }
    device->SetStreamSource(0, place.Object->VertexBuffer.Get(), 0, kLitStride);
    if (UseLighting && Lights != nullptr)
        Lights->EnableLightsNear(true, instance.Pos, place.Radius);
    if (Textures != nullptr)
        Textures->SetTexture(BoundIndex(instance, UseTextures));

    const TKarst3D_Texture* bound = Textures != nullptr ? Textures->Get(Textures->GetCurrent()) : nullptr;
    const auto* material = bound != nullptr && bound->GetKind() == kMultiTextureKind
                               ? dynamic_cast<const TKarst3D_MultiTexture*>(bound)
                               : nullptr;
    if (material != nullptr)
        SetMaterial(material->Diffuse, material->Ambient, material->Specular, material->Emissive, material->Power);
    else
        SetMaterialColours({1, 1, 1, 0}, Ambient, {0, 0, 0, 0});
    if (instance.UseColour) {
        SetMaterialColours(instance.Colour, instance.Colour, {0, 0, 0, 0});
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    }
}

void TKarst3D_Render::DrawPlacedInstance(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance,
                                         const TKarst3D_MeshPlace& place, const D3DXMATRIX& world)
{
    SetMeshInstanceStates(device, instance, place);
    device->SetTransform(D3DTS_WORLD, &world);
    DrawPrimitives(D3DPT_TRIANGLELIST, 0, static_cast<uint32_t>(place.Object->TriangleCount));
    PolyCount += place.Object->TriangleCount;
    EndMeshInstanceStates(device, instance);
}

void TKarst3D_Render::EndMeshInstanceStates(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance)
{
    if (instance.UseColour) {
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    }
}

bool TKarst3D_Render::Batchable(const TKarst3D_MeshInfo& instance, const TKarst3D_MeshPlace& place,
                                const D3DXMATRIX& world) const
{
    if (!BatchMeshRuns || !QuadRing.Buffer)
        return false;
    const size_t vertices = place.Object->LitVertices.size();
    if (vertices == 0 || vertices > kRunVertexLimit || vertices != static_cast<size_t>(place.Object->TriangleCount) * 3)
        return false;
    if (UseLighting && Lights != nullptr && Lights->AnyLightNear(instance.Pos, place.Radius))
        return false;
    return Placeable(world);
}

// The states SetMeshInstanceStates sets for the instance are those it set for the run's first.
bool TKarst3D_Render::SameMeshRun(const TKarst3D_MeshInfo& instance, const TKarst3D_MeshPlace& place) const
{
    const TKarst3D_MeshInfo& first = *MeshRun.First;
    if (instance.MeshIndex != first.MeshIndex || place.Object != MeshRun.Place.Object)
        return false;
    if (BoundIndex(instance, UseTextures) != BoundIndex(first, UseTextures) || instance.UseColour != first.UseColour)
        return false;
    return !instance.UseColour || SameBits(instance.Colour, first.Colour);
}

// Drawn now when it cannot join a run; a run is drawn when it holds as many as one draw from
// the ring takes.
void TKarst3D_Render::AddToMeshRun(IDirect3DDevice9* device, const TKarst3D_MeshInfo& instance)
{
    TKarst3D_MeshPlace place;
    if (!PlaceMeshInstance(instance, place))
        return;
    D3DXMATRIX world;
    instance.GetMatrix(world);
    const bool batchable = Batchable(instance, place, world);
    if (MeshRun.First != nullptr && (!batchable || !SameMeshRun(instance, place)))
        FinishMeshRun(device);
    if (!batchable) {
        DrawPlacedInstance(device, instance, place, world);
        return;
    }
    if (MeshRun.First == nullptr) {
        MeshRun.First = &instance;
        MeshRun.Place = place;
        MeshRun.StatesSet = false;
    }
    MeshRun.Worlds.push_back(world);
    const size_t instanceBytes = place.Object->LitVertices.size() * kLitStride;
    if ((MeshRun.Worlds.size() + 1) * instanceBytes > kQuadRingBytes)
        DrawMeshRunPart(device);
}

// The instances not drawn yet in one draw from the ring (a fresh one when the rest cannot hold
// them), or one by one from their own buffer when the ring cannot be locked.
void TKarst3D_Render::DrawMeshRunPart(IDirect3DDevice9* device)
{
    TKarst3D_MeshRun& run = MeshRun;
    if (run.Worlds.empty())
        return;
    if (!run.StatesSet) {
        SetMeshInstanceStates(device, *run.First, run.Place);
        run.StatesSet = true;
    }
    const TKarst3D_Object& object = *run.Place.Object;
    const uint32_t instanceBytes = static_cast<uint32_t>(object.LitVertices.size()) * kLitStride;
    const uint32_t bytes = static_cast<uint32_t>(run.Worlds.size()) * instanceBytes;
    const uint32_t triangles = static_cast<uint32_t>(object.TriangleCount);
    DWORD flags = D3DLOCK_NOOVERWRITE;
    if (QuadRing.WriteOffset + bytes > kQuadRingBytes) {
        QuadRing.WriteOffset = 0;
        flags = D3DLOCK_DISCARD;
    }
    void* data = nullptr;
    if (SUCCEEDED(QuadRing.Buffer->Lock(QuadRing.WriteOffset, bytes, &data, flags))) {
        auto* out = static_cast<uint8_t*>(data);
        for (const D3DXMATRIX& world : run.Worlds) {
            PlaceVertices(object.LitVertices, world, out);
            out += instanceBytes;
        }
        QuadRing.Buffer->Unlock();
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        device->SetTransform(D3DTS_WORLD, &identity);
        device->SetStreamSource(0, QuadRing.Buffer.Get(), 0, kLitStride);
        DrawPrimitives(D3DPT_TRIANGLELIST, QuadRing.WriteOffset / kLitStride,
                       static_cast<uint32_t>(run.Worlds.size()) * triangles);
        QuadRing.WriteOffset += bytes;
    } else {
        device->SetStreamSource(0, object.VertexBuffer.Get(), 0, kLitStride);
        for (const D3DXMATRIX& world : run.Worlds) {
            device->SetTransform(D3DTS_WORLD, &world);
            DrawPrimitives(D3DPT_TRIANGLELIST, 0, triangles);
        }
    }
    PolyCount += static_cast<int32_t>(run.Worlds.size()) * object.TriangleCount;
    run.LastWorld = run.Worlds.back();
    run.Worlds.clear();
}

// A run of one draws as it always did; a longer one leaves what its last instance would.
void TKarst3D_Render::FinishMeshRun(IDirect3DDevice9* device)
{
    TKarst3D_MeshRun& run = MeshRun;
    if (run.First == nullptr)
        return;
    if (!run.StatesSet && run.Worlds.size() == 1) {
        DrawPlacedInstance(device, *run.First, run.Place, run.Worlds.front());
    } else {
        DrawMeshRunPart(device);
        device->SetStreamSource(0, run.Place.Object->VertexBuffer.Get(), 0, kLitStride);
        device->SetTransform(D3DTS_WORLD, &run.LastWorld);
        EndMeshInstanceStates(device, *run.First);
    }
    run.First = nullptr;
    run.Worlds.clear();
}
