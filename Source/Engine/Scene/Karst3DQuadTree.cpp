/*
 * Builds a tree of cubes to a fixed depth and turns its edges into a line overlay. The constructor
 * sets the root's bounds before subdividing, since each cel cuts its children out of its own
 * extents. Drawing goes parent first and hands each edge to a handler; the renderer overload
 * gathers the edges in Lines when that is empty and otherwise sends the stored batch again.
 */
#include "Karst3DQuadTree.h"

#include "Karst3DCallTrace.h"
#include "Karst3DRender.h"
#include "Karst3DVertexDefs.h"

namespace
{
constexpr D3DCOLORVALUE kRootColour{255, 255, 255, 255}; // packed, it clamps to opaque white
constexpr D3DCOLORVALUE kChildColour{0, 0.1f, 0, 1};
}

TKarst3D_QuadTreeCel::TKarst3D_QuadTreeCel(int32_t depth) : Depth(depth) {}

void TKarst3D_QuadTreeCel::SetBounds(float maxX, float minX, float maxY, float minY, float maxZ, float minZ)
{
    MaxX = maxX, MinX = minX, MaxY = maxY, MinY = minY, MaxZ = maxZ, MinZ = minZ;
}

void TKarst3D_QuadTreeCel::Subdivide()
{
    if (Depth >= kLeafDepth)
        return;
    // One half serves all three axes, so the cel must be a cube. The root's 20480 gives 10240, and
    // four halvings end at 1280.
    const float half = (MaxX - MinX) / 2;
    for (int k = 0; k < 8; ++k) {
        // The bits of k pick the lower or upper half on x, y and z. Under the root, k = 5 (binary
        // 101) gives x 0..10240, y -10240..0 and z 0..10240.
        const float x = MinX + static_cast<float>(k & 1) * half, y = MinY + static_cast<float>((k >> 1) & 1) * half;
        const float z = MinZ + static_cast<float>((k >> 2) & 1) * half;
        auto child = std::make_unique<TKarst3D_QuadTreeCel>(Depth + 1);
        child->SetBounds(x + half, x, y + half, y, z + half, z);
        child->Subdivide();
        Children[static_cast<size_t>(k)] = std::move(child);
    }
}

void TKarst3D_QuadTreeCel::DebugDraw(const D3DCOLORVALUE& colour, const TKarst3D_LineHandler& line) const
{
    const float yz[4][2] = {{MaxY, MaxZ}, {MinY, MaxZ}, {MaxY, MinZ}, {MinY, MinZ}};
    const float xz[4][2] = {{MaxX, MaxZ}, {MinX, MaxZ}, {MaxX, MinZ}, {MinX, MinZ}};
    const float xy[4][2] = {{MaxX, MaxY}, {MaxX, MinY}, {MinX, MaxY}, {MinX, MinY}};
    for (const auto& p : yz)
        line({MinX, p[0], p[1]}, {MaxX, p[0], p[1]}, colour);
    for (const auto& p : xz)
        line({p[0], MinY, p[1]}, {p[0], MaxY, p[1]}, colour);
    for (const auto& p : xy)
        line({p[0], p[1], MinZ}, {p[0], p[1], MaxZ}, colour);
    // Subdivide fills all eight children or none, so the first one answers for the rest.
    if (!Children[0])
        return;
    for (const std::unique_ptr<TKarst3D_QuadTreeCel>& child : Children)
        child->DebugDraw(kChildColour, line);
}

int32_t TKarst3D_QuadTreeCel::CelCount() const
{
    int32_t count = 1;
    for (const std::unique_ptr<TKarst3D_QuadTreeCel>& child : Children)
        if (child)
            count += child->CelCount();
    return count;
}

TKarst3D_QuadTree::TKarst3D_QuadTree() : Root(std::make_unique<TKarst3D_QuadTreeCel>(0))
{
    Root->SetBounds(kHalfSize, -kHalfSize, kHalfSize, -kHalfSize, kHalfSize, -kHalfSize);
    Root->Subdivide();
}

TKarst3D_QuadTree::~TKarst3D_QuadTree() = default;

void TKarst3D_QuadTree::DebugDraw(TKarst3D_Render& render)
{
    TraceCall("QuadTree.DebugDraw");
    // Later changes to the cels' bounds would not show, because filled Lines are not rebuilt.
    if (Lines.empty())
        DebugDraw([this, &render](const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour) {
            render.AppendLine(Lines, from, to, colour, colour);
        });
    render.DrawLineBatch(Lines);
}

void TKarst3D_QuadTree::DebugDraw(const TKarst3D_LineHandler& line) const { Root->DebugDraw(kRootColour, line); }
