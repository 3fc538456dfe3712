// The lightmapper bakes static lighting into the level geometry after a map load (when the
// engine's lightmap switch is on): one lightmap texture per geometry object, a square cell
// of T x T texels per face, each texel lit by the map's lights with linear falloff and
// shadow rays against every geometry face, the cell's border copied from its inside, the
// faces' lightmap coordinates set one texel inside their cells and the object's vertex
// buffer rebuilt; then the whole lightmap is blurred twice and its mip levels rebuilt.
//
// Calls: the geometry (objects, their vertex buffers), the lights, the texture cache
// (lightmaps are static textures named "*LightMaps\" + k), the screen's device, the
// application's event pump (window and quit events only, before each object and face).
//
// The lightmaps are made first, object by object; then the texel rows of the faces of all
// objects are lit on every core at once (threads kept from one bake to the next), each
// writing only its own texels of a CPU copy of its lightmap, so the texels are the same as on
// one thread, bit for bit; then, object by object again, the borders are copied, the
// coordinates set, the vertex buffer rebuilt and the copy blurred and uploaded once. The
// window events are pumped every few milliseconds. The shadow rays of a bake go through a
// tree of the faces (Karst3DShadowTree) made for it, which answers as ShadowRayBlocked does.
#pragma once

#include "D3DXMath.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVexelScreen;
class TVexelPrimitives;
class TKarst3D_Lights;
class TKarst3D_Light;
class TKarst3D_Geometry;
class TKarst3D_Object;
class TKarst3D_Textures;
class TKarst3D_ShadowTree;

// The working record of one face being baked. Axis: 1 x, 2 y, 3 z (the dropped coordinate).
struct TKarst3D_LightmapFace
{
    int32_t ObjectIndex = 0, FaceIndex = 0;
    int32_t Axis = 3;
    float MinU = 0, MaxU = 0, MinV = 0, MaxV = 0;
    float U[3]{}, V[3]{};
    D3DXVECTOR3 Corners[3]{};
    D3DXVECTOR3 Normal{};
};

// A lightmap's texels in memory as A8R8G8B8 values, row after row, in cells of CellSize.
struct TKarst3D_LightmapTexels
{
    int32_t Width = 0, Height = 0;
    int32_t CellSize = 16;
    std::vector<uint32_t> Texels;
    uint32_t& At(int32_t x, int32_t y)
    {
        return Texels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
    }
};

class TKarst3D_Lightmapper
{
public:
    // Creates Primitives with the owner (or owns it without one); the defaults below.
    explicit TKarst3D_Lightmapper(Platform::TComponent* owner);
    ~TKarst3D_Lightmapper();
    TKarst3D_Lightmapper(const TKarst3D_Lightmapper&) = delete;
    TKarst3D_Lightmapper& operator=(const TKarst3D_Lightmapper&) = delete;

    // Stores the modules (not owned) and hands the screen to Primitives.
    void Initialize(TKarst3D_Lights* lights, TKarst3D_Geometry* geometry, TVexelScreen* screen,
                    TKarst3D_Textures* textures);
    // Bakes every geometry object in list order; objects without vertices are left alone.
    // An object whose faces need too many cells, or whose lightmap cannot be created, gets
    // LightmapIndex -1 and an empty LightmapName (and takes no lightmap number).
    void Compute();

    // The cell grid W x H for the face count with TexelSize T: powers of two, W grows
    // first, at most Round(1024 / T) a side; False when the faces need more.
    bool AtlasSize(int32_t faceCount, int32_t& width, int32_t& height) const;
    // A record of the face with its three corner positions; False (no record) when a corner
    // names a vertex that does not exist.
    bool AddFaceRecord(int32_t objectIndex, int32_t faceIndex, TKarst3D_LightmapFace& record) const;
    // Normal := unit vector of (C0 - C1) x (C2 - C1) (zero for a degenerate face).
    void FaceNormal(TKarst3D_LightmapFace& record) const;
    // Axis by the largest normal component (ties go to z), the corners' (U, V) on that
    // plane, their bounds, and U, V scaled to 0..1. False when U or V has no extent.
    bool ProjectFace(TKarst3D_LightmapFace& record) const;
    // The lights whose distance from the object's first vertex is below the object's radius
    // plus their own, in list order (none for an object without vertices).
    std::vector<const TKarst3D_Light*> NearLights(int32_t objectIndex) const;
    // Lights the cell at (x, y) of the texels from the near lights and copies its border
    // (cells of the texels' CellSize);
    // a face whose plane cannot be solved for its axis gets a cell of MinColour. False then.
    bool LightFace(const TKarst3D_LightmapFace& record, const std::vector<const TKarst3D_Light*>& lights,
                   TKarst3D_LightmapTexels& texels, int32_t x, int32_t y) const;
    // Whether a face of any geometry object other than the lit face crosses the segment
    // from the light to the point; objects whose sphere the line misses are not looked at.
    bool ShadowRayBlocked(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex,
                          int32_t faceIndex) const;

    TKarst3D_Geometry* Geometry = nullptr;
    TKarst3D_Lights* Lights = nullptr;
    TKarst3D_Textures* Textures = nullptr;
    TVexelScreen* Screen = nullptr;
    TVexelPrimitives* Primitives = nullptr; // owned by the owner, or by OwnedPrimitives
    int32_t TexelSize = 16;                 // T of the object being baked
    std::vector<TKarst3D_LightmapFace> FaceRecords;
    D3DXVECTOR3 MinColour{0, 0, 0};
    bool Shadows = true;
    bool Blur = true;
    int32_t BlurPasses = 1; // the blur runs BlurPasses + 1 times
    // Threads that light faces, the calling one included; 0 means every core.
    uint32_t ThreadCount = 0;
    // False: the bake asks ShadowRayBlocked, face by face, instead of the tree (to compare).
    bool UseShadowTree = true;

private:
    class FacePool;
    struct Job;
    // Where texel (a, b) of a face's cell lies: O + EU a / (T - 2) + EV b / (T - 2).
    struct FacePlane
    {
        D3DXVECTOR3 O{}, EU{}, EV{};
    };

    bool PrepareObject(int32_t objectIndex, int32_t& lightmapNumber, Job& job);
    bool SolvePlane(const TKarst3D_LightmapFace& record, FacePlane& plane) const;
    void LightRow(const TKarst3D_LightmapFace& record, const FacePlane& plane,
                  const std::vector<const TKarst3D_Light*>& lights, TKarst3D_LightmapTexels& texels, int32_t x,
                  int32_t y, int32_t b) const;
    void CopyBorders(TKarst3D_LightmapTexels& texels, int32_t x, int32_t y) const;
    void FinishObject(Job& job);
    int32_t CreateLightmap(const std::string& name, int32_t width, int32_t height) const;
    void FillCell(TKarst3D_LightmapTexels& texels, int32_t x, int32_t y) const;
    void SetLightmapCoordinates(const Job& job, size_t faceIndex) const;
    bool Shadowed(const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t objectIndex, int32_t faceIndex) const;

    std::unique_ptr<TVexelPrimitives> OwnedPrimitives;
    std::unique_ptr<FacePool> Pool;                  // made by the first bake, kept for the next
    std::unique_ptr<TKarst3D_ShadowTree> ShadowTree; // during a bake that traces shadows
};
