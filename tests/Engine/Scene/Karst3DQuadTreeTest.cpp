// The debug octree: its cels and the lines of its overlay, in number, colour and order.
#include "Karst3DQuadTree.h"
#include "Karst3DTexture.h"

#include <gtest/gtest.h>

namespace
{
// One overlay line as DebugDraw hands it out, its colour packed to ARGB so that it can be compared
// exactly.
struct Line
{
    D3DXVECTOR3 From, To;
    uint32_t Colour;
};

// The callback appends, so a line's index is its place in the drawing order, which OverlayLines
// relies on.
std::vector<Line> Lines(const TKarst3D_QuadTree& tree)
{
    std::vector<Line> lines;
    tree.DebugDraw([&lines](const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour) {
        lines.push_back({from, to, ColourValueToARGB(colour)});
    });
    return lines;
}

// Exact equality works because the corners come from halving 10240, which a float holds without
// rounding.
bool Same(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
}

TEST(Karst3DQuadTree, CelsDownToLeavesOf1280)
{
    TKarst3D_QuadTree tree;
    // Five levels, each cel split in eight: 1 + 8 + 64 + 512 + 4096 = 4681.
    EXPECT_EQ(tree.Root->CelCount(), 4681);
    EXPECT_EQ(tree.Root->Depth, 0);
    EXPECT_EQ(tree.Root->MinX, -10240.0f);
    EXPECT_EQ(tree.Root->MaxZ, 10240.0f);
    const TKarst3D_QuadTreeCel* cel = tree.Root.get();
    // Child 7 keeps to the high side of y and z, so after four halvings (20480 / 16 = 1280) the
    // leaf still touches 10240.
    while (cel->Children[7])
        cel = cel->Children[7].get();
    EXPECT_EQ(cel->Depth, 4);
    EXPECT_EQ(cel->MaxX - cel->MinX, 1280.0f);
    EXPECT_EQ(cel->MaxY, 10240.0f);
    EXPECT_EQ(cel->MinZ, 10240.0f - 1280.0f);
    for (const auto& child : cel->Children)
        EXPECT_FALSE(child);
}

TEST(Karst3DQuadTree, OverlayLines)
{
    TKarst3D_QuadTree tree;
    const std::vector<Line> lines = Lines(tree);
    // Twelve edges for each of the 4681 cels.
    ASSERT_EQ(lines.size(), 56172u);
    for (size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i].Colour, i < 12 ? 0xFFFFFFFFu : 0xFF001A00u) << i;

    // The root's edges: along x, then y, then z, each at the listed corner pairs.
    const float h = 10240;
    const D3DXVECTOR3 expected[12][2] = {
        {{-h, h, h}, {h, h, h}}, {{-h, -h, h}, {h, -h, h}}, {{-h, h, -h}, {h, h, -h}}, {{-h, -h, -h}, {h, -h, -h}},
        {{h, -h, h}, {h, h, h}}, {{-h, -h, h}, {-h, h, h}}, {{h, -h, -h}, {h, h, -h}}, {{-h, -h, -h}, {-h, h, -h}},
        {{h, h, -h}, {h, h, h}}, {{h, -h, -h}, {h, -h, h}}, {{-h, h, -h}, {-h, h, h}}, {{-h, -h, -h}, {-h, -h, h}},
    };
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(Same(lines[i].From, expected[i][0])) << i;
        EXPECT_TRUE(Same(lines[i].To, expected[i][1])) << i;
    }
    // The first child's box follows its parent's twelve lines.
    EXPECT_TRUE(Same(lines[12].From, D3DXVECTOR3{-h, 0, 0}));
    // That child spans -10240 to 0 on each axis, and like the root it starts with the x edge at
    // its highest y and z.
    EXPECT_TRUE(Same(lines[12].To, D3DXVECTOR3{0, 0, 0}));
}
