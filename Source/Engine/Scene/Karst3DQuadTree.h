// The debug octree: a fixed tree of boxes over the world (root -10240..10240 on every axis,
// four levels of eight children, 4681 cels, leaves 1280 wide), built once with the renderer
// and used only for its wire overlay: each cel's 12 edges, the root white and every other
// cel dark green. The overlay goes out as one line list; the tree keeps those vertices.
//
// Owns its cels. Calls the renderer's line drawing.
#pragma once

#include "D3DXMath.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TKarst3D_Render;
struct TKarst3D_LitVertex;

// Receives one line of the overlay: from, to and its colour.
using TKarst3D_LineHandler =
    std::function<void(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour)>;

class TKarst3D_QuadTreeCel
{
public:
    static constexpr int32_t kLeafDepth = 4;

    explicit TKarst3D_QuadTreeCel(int32_t depth);
    void SetBounds(float maxX, float minX, float maxY, float minY, float maxZ, float minZ);
    // Eight children of depth + 1, one per octant, each half as wide on every axis (the
    // half taken from the x extent); nothing at the leaf depth.
    void Subdivide();
    // The 12 edges in the colour: four along x at (y, z) = (MaxY, MaxZ), (MinY, MaxZ),
    // (MaxY, MinZ), (MinY, MinZ); four along y at (x, z) likewise; four along z at (x, y) =
    // (MaxX, MaxY), (MaxX, MinY), (MinX, MaxY), (MinX, MinY); then the children in dark green.
    void DebugDraw(const D3DCOLORVALUE& colour, const TKarst3D_LineHandler& line) const;
    // This cel and all below it.
    int32_t CelCount() const;

    int32_t Depth;
    std::array<std::unique_ptr<TKarst3D_QuadTreeCel>, 8> Children;
    float MaxX = 0, MinX = 0, MaxY = 0, MinY = 0, MaxZ = 0, MinZ = 0;
};

class TKarst3D_QuadTree
{
public:
    static constexpr float kHalfSize = 10240;

    // The root with its bounds, subdivided down to the leaves.
    TKarst3D_QuadTree();
    ~TKarst3D_QuadTree();
    TKarst3D_QuadTree(const TKarst3D_QuadTree&) = delete;
    TKarst3D_QuadTree& operator=(const TKarst3D_QuadTree&) = delete;

    // The wires of the whole tree (root white, 56172 lines) in one line-list draw.
    void DebugDraw(TKarst3D_Render& render);
    // The same lines, one handler call each, in drawing order.
    void DebugDraw(const TKarst3D_LineHandler& line) const;

    std::unique_ptr<TKarst3D_QuadTreeCel> Root;

private:
    std::vector<TKarst3D_LitVertex> Lines; // the overlay's vertices, made by the first draw
};
