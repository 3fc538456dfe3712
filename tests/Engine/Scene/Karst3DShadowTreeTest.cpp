// The shadow tree against the lightmapper's search over every face: the same answer for every
// segment of a cluttered scene, near faces, along them, through vertices and edges, with
// objects whose sphere leaves faces out and with faulty faces.
#include "Karst3DGeometry.h"
#include "Karst3DLightmapper.h"
#include "Karst3DObject.h"
#include "Karst3DShadowTree.h"
#include "Karst3DUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace
{
using Triangle = std::array<D3DXVECTOR3, 3>;

class ShadowTreeTest : public ::testing::Test
{
protected:
    TKarst3D_Object& AddObject(const std::vector<Triangle>& triangles)
    {
        auto object = std::make_unique<TKarst3D_Object>(int32_t(Geometry.Objects.size()), true);
        for (const Triangle& triangle : triangles) {
            const int32_t first = int32_t(object->Vertices.size());
            for (const D3DXVECTOR3& corner : triangle)
                object->AddVertex(corner.x, corner.y, corner.z);
            object->AddFace({first, 0, 0, 0, 0}, {first + 1, 1, 0, 0, 0}, {first + 2, 0, 1, 0, 0});
        }
        object->ComputeRadius();
        Geometry.Objects.push_back(std::move(object));
        return *Geometry.Objects.back();
    }
    // An axis-aligned box of twelve faces.
    static std::vector<Triangle> Box(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi)
    {
        auto at = [&](int i) { return D3DXVECTOR3{i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z}; };
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        std::vector<Triangle> faces;
        for (const auto& q : quads) {
            faces.push_back({at(q[0]), at(q[1]), at(q[2])});
            faces.push_back({at(q[0]), at(q[2]), at(q[3])});
        }
        return faces;
    }
    float Uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(Random); }
    D3DXVECTOR3 Anywhere(float extent)
    {
        return {Uniform(-extent, extent), Uniform(-extent / 4, extent), Uniform(-extent, extent)};
    }
    // A point of the face: a corner, an edge's middle or inside.
    D3DXVECTOR3 OnFace(const TKarst3D_Object& object, size_t face)
    {
        const D3DXVECTOR3 c[3] = {object.Vertices[size_t(object.Faces[face].Corners[0].Vertex)],
                                  object.Vertices[size_t(object.Faces[face].Corners[1].Vertex)],
                                  object.Vertices[size_t(object.Faces[face].Corners[2].Vertex)]};
        const int kind = int(Random() % 4);
        if (kind == 0)
            return c[Random() % 3];
        float a = Uniform(0, 1), b = Uniform(0, 1);
        if (kind == 1)
            a = 0.5f, b = 0;
        if (a + b > 1)
            a = 1 - a, b = 1 - b;
        return {c[0].x + (c[1].x - c[0].x) * a + (c[2].x - c[0].x) * b,
                c[0].y + (c[1].y - c[0].y) * a + (c[2].y - c[0].y) * b,
                c[0].z + (c[1].z - c[0].z) * a + (c[2].z - c[0].z) * b};
    }

    std::mt19937 Random{21};
    TKarst3D_Geometry Geometry{""};
    TKarst3D_Lightmapper Lightmapper{nullptr};
};

TEST_F(ShadowTreeTest, AnswersAsTheSearchOverEveryFace)
{
    // A tiled floor at 0, boxes on it and above it, tilted triangles, slivers, and an object
    // whose sphere is too small for its faces (the line must meet the sphere to count).
    std::vector<Triangle> floor;
    for (int i = 0; i < 64; ++i) {
        const float x = float(i % 8) * 25 - 100, z = float(i / 8) * 25 - 100;
        floor.push_back({{{x, 0, z}, {x, 0, z + 25}, {x + 25, 0, z + 25}}});
        floor.push_back({{{x, 0, z}, {x + 25, 0, z + 25}, {x + 25, 0, z}}});
    }
    AddObject(floor);
    for (int k = 0; k < 30; ++k) {
        const D3DXVECTOR3 lo{Uniform(-100, 90), k % 3 == 0 ? 0.0f : Uniform(0, 60), Uniform(-100, 90)};
        AddObject(Box(lo, {lo.x + Uniform(2, 20), lo.y + Uniform(2, 30), lo.z + Uniform(2, 20)}));
    }
    for (int k = 0; k < 3; ++k) {
        std::vector<Triangle> loose;
        for (int t = 0; t < 25; ++t) {
            const D3DXVECTOR3 a = Anywhere(100);
            loose.push_back({a,
                             {a.x + Uniform(-30, 30), a.y + Uniform(-30, 30), a.z + Uniform(-30, 30)},
                             {a.x + Uniform(-30, 30), a.y + Uniform(-1, 1), a.z + Uniform(-30, 30)}});
        }
        const D3DXVECTOR3 s = Anywhere(100);
        loose.push_back({s, {s.x + 40, s.y + 0.001f, s.z}, {s.x + 80, s.y, s.z + 0.002f}}); // a sliver
        loose.push_back({s, {s.x + 10, s.y, s.z}, {s.x + 20, s.y, s.z}});                   // no area
        AddObject(loose);
    }
    Geometry.Objects.back()->Radius *= 0.4f;
    // Tiles of one tilted plane, where a segment within the plane crosses it by rounding only.
    const D3DXVECTOR3 origin{-150, 40, 130}, across{7, 1.3f, -0.4f}, down{0.9f, -2.1f, 6.3f};
    auto inPlane = [&](float a, float b) {
        return D3DXVECTOR3{origin.x + across.x * a + down.x * b, origin.y + across.y * a + down.y * b,
                           origin.z + across.z * a + down.z * b};
    };
    std::vector<Triangle> tilted;
    for (int i = 0; i < 36; ++i) {
        const float a = float(i % 6), b = float(i / 6);
        tilted.push_back({inPlane(a, b), inPlane(a + 1, b), inPlane(a, b + 1)});
        tilted.push_back({inPlane(a + 1, b), inPlane(a + 1, b + 1), inPlane(a, b + 1)});
    }
    const int32_t tiltedObject = Geometry.Count();
    D3DXVECTOR3 normal;
    const D3DXVECTOR3 cross = Vec3Cross(across, down);
    D3DXVec3Normalize(&normal, &cross);
    AddObject(tilted);
    // Faulty faces: a corner that does not exist, and corners that are not numbers.
    TKarst3D_Object& faulty = AddObject(Box({-10, 70, -10}, {10, 80, 10}));
    faulty.Faces[3].Corners[1].Vertex = 1000;
    faulty.Vertices[faulty.Faces[5].Corners[0].Vertex].x = std::numeric_limits<float>::quiet_NaN();
    faulty.Vertices[faulty.Faces[7].Corners[2].Vertex].y = std::numeric_limits<float>::infinity();
    Lightmapper.Initialize(nullptr, &Geometry, nullptr, nullptr);
    const TKarst3D_ShadowTree tree(Geometry);

    struct Counts
    {
        int Rays = 0, Blocked = 0, Differing = 0;
    };
    std::map<std::string, Counts> counts;
    auto check = [&](const char* kind, const D3DXVECTOR3& light, const D3DXVECTOR3& point, int32_t object,
                     int32_t face) {
        const bool expected = Lightmapper.ShadowRayBlocked(light, point, object, face);
        Counts& c = counts[kind];
        ++c.Rays;
        c.Blocked += expected ? 1 : 0;
        if (tree.Blocked(light, point, object, face) != expected && ++c.Differing <= 5)
            ADD_FAILURE() << kind << ": from (" << light.x << ", " << light.y << ", " << light.z << ") to (" << point.x
                          << ", " << point.y << ", " << point.z << "), object " << object << " face " << face
                          << ": the search says " << expected;
    };
    const int32_t objects = Geometry.Count();
    for (int k = 0; k < 6000; ++k) {
        // From a light to a point of a face, as the bake asks, the face left out.
        const int32_t o = int32_t(Random() % uint32_t(objects));
        const TKarst3D_Object& object = *Geometry.GetObject(o);
        const int32_t f = int32_t(Random() % object.Faces.size());
        if (o + 1 == objects && (f == 3 || f == 5 || f == 7))
            continue;
        const D3DXVECTOR3 point = OnFace(object, size_t(f));
        check("to a face", Anywhere(120), point, o, f);
        // Lights at the floor's height or a hair off it, and points on the floor: segments along
        // the floor's plane and the boxes' sides.
        const float hair = float(int(Random() % 5) - 2) * 1.0e-5f;
        const D3DXVECTOR3 low{Uniform(-120, 120), hair, Uniform(-120, 120)};
        check("along the floor", low, OnFace(*Geometry.GetObject(0), Random() % 128), 0, -1);
        check("along an axis", low, {low.x + Uniform(-200, 200), hair, low.z}, -1, -1);
        check("anywhere", Anywhere(150), Anywhere(150), -1, -1);
        // Crossing the floor's plane a little past its outer edge, or the box tops' planes.
        const float past = std::pow(10.0f, Uniform(-7, -1)) * (Random() % 2 ? 1.0f : -1.0f);
        const float along = Uniform(-100, 100), high = Uniform(1, 80);
        check("past an edge", {100 + past - high * 0.3f, high, along}, {100 + past + 0.3f, -1, along}, -1, -1);
        // Across the tilted plane by a hair, short and long: the crossing the polygon test
        // takes can then lie far along the line, on another tile.
        const float a0 = Uniform(0, 6), b0 = Uniform(0, 6), reach = std::pow(10.0f, Uniform(-2, 0.5f));
        const float a1 = a0 + Uniform(-1, 1) * reach, b1 = b0 + Uniform(-1, 1) * reach;
        const float off = std::pow(10.0f, Uniform(-6, -4));
        const D3DXVECTOR3 p0 = inPlane(a0, b0), p1 = inPlane(a1, b1);
        check("within a plane", {p0.x + normal.x * off, p0.y + normal.y * off, p0.z + normal.z * off},
              {p1.x - normal.x * off, p1.y - normal.y * off, p1.z - normal.z * off}, tiltedObject, -1);
    }
    check("no length", {5, 5, 5}, {5, 5, 5}, -1, -1);
    check("an end not a number", {5, 5, 5}, {std::numeric_limits<float>::quiet_NaN(), 0, 0}, -1, -1);
    check("an end at infinity", {5, 200, 5}, {0, -std::numeric_limits<float>::infinity(), 0}, -1, -1);
    for (const auto& [kind, c] : counts) {
        EXPECT_EQ(c.Differing, 0) << kind << " of " << c.Rays;
        if (c.Rays > 100) {
            EXPECT_TRUE(c.Blocked > c.Rays / 20 && c.Blocked < c.Rays - c.Rays / 20)
                << kind << ": " << c.Blocked << " of " << c.Rays << " blocked";
        }
    }
    EXPECT_EQ(tree.FaceCount(), 128u + 30 * 12 + 3 * 27 - 3 + 72 + 12 - 1);
}

// A segment that lies in a tilted plane to within rounding crosses it, for the polygon test, at
// a point that can lie anywhere along its line: here on a tile far beyond its end.
TEST_F(ShadowTreeTest, FindsTheFarCrossingsOfSegmentsAlongAPlane)
{
    const D3DXVECTOR3 u{0.6f, -0.48f, 0.64f}, v{0.0f, 0.8f, 0.6f};
    auto inPlane = [&](float a, float b) {
        return D3DXVECTOR3{u.x * a + v.x * b, u.y * a + v.y * b, u.z * a + v.z * b};
    };
    const Triangle tile{inPlane(10, -6), inPlane(22, 0), inPlane(10, 6)};
    AddObject({tile});
    Lightmapper.Initialize(nullptr, &Geometry, nullptr, nullptr);
    const TKarst3D_ShadowTree tree(Geometry);
    // The tile's plane as the polygon test makes it; the segment's ends are put on it.
    D3DXVECTOR3 n;
    const D3DXVECTOR3 cross = Vec3Cross(Vec3Sub(tile[2], tile[0]), Vec3Sub(tile[1], tile[0]));
    D3DXVec3Normalize(&n, &cross);
    const double offset = -(double{n.x} * tile[0].x + double{n.y} * tile[0].y + double{n.z} * tile[0].z);
    auto onPlane = [&](const D3DXVECTOR3& p) {
        const double d = double{n.x} * p.x + double{n.y} * p.y + double{n.z} * p.z + offset;
        return D3DXVECTOR3{float(p.x - n.x * d), float(p.y - n.y * d), float(p.z - n.z * d)};
    };
    int blocked = 0, differing = 0;
    for (int k = 0; k < 20000; ++k) {
        const float b = Uniform(-0.3f, 0.3f), turn = Uniform(-0.05f, 0.05f), half = Uniform(0.2f, 1);
        const D3DXVECTOR3 from = onPlane(inPlane(-half, b - turn * half)), to = onPlane(inPlane(half, b + turn * half));
        const bool expected = Lightmapper.ShadowRayBlocked(from, to, -1, -1);
        blocked += expected ? 1 : 0;
        differing += tree.Blocked(from, to, -1, -1) != expected ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(blocked, 0) << "the far crossings occur";
}
}
