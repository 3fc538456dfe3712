// The lightmapper: cell grids, face projection, lightmap coordinates, texel lighting with
// shadows, borders and mips, faulty faces, the same texels on one thread and on many, and the
// shadow tree against the search over every face, ray by ray and texel by texel.
#include "Karst3DGeometry.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "LightTestSupport.h"
#include "Karst3DLightmapper.h"
#include "Karst3DShadowTree.h"
#include "Karst3DUtils.h"
#include "Karst3DLog.h"
#include "Karst3DTexture.h"
#include "Karst3DTextures.h"
#include "PlatformApplication.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>

namespace
{
using Triangle = std::array<D3DXVECTOR3, 3>;

class LightmapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Textures.Initialize(&Headless.Screen, nullptr);
        Geometry.Initialize(&Headless.Screen, &Textures, nullptr);
        Lightmapper.Initialize(&Lights, &Geometry, &Headless.Screen, &Textures);
    }
    void TearDown() override
    {
        Geometry.Clear();
        Textures.Clear();
        Karst3DLogForm().Clear();
    }
    // A built object of the triangles, each with its own three vertices.
    TKarst3D_Object& AddObject(const std::vector<Triangle>& triangles)
    {
        auto object = std::make_unique<TKarst3D_Object>(int32_t(Geometry.Objects.size()), true);
        for (const Triangle& triangle : triangles) {
            const int32_t first = int32_t(object->Vertices.size());
            for (const D3DXVECTOR3& corner : triangle)
                object->AddVertex(corner.x, corner.y, corner.z);
            object->AddFace({first, 0, 0, 0, 0}, {first + 1, 1, 0, 0, 0}, {first + 2, 0, 1, 0, 0});
        }
        object->BuildVertexBuffer(&Headless.Screen);
        Geometry.Objects.push_back(std::move(object));
        return *Geometry.Objects.back();
    }
    // A floor square of two faces at height y, from -size to size in x and z, facing up.
    TKarst3D_Object& AddFloor(float y, float size)
    {
        return AddObject({{{{-size, y, -size}, {-size, y, size}, {size, y, size}}},
                          {{{-size, y, -size}, {size, y, size}, {size, y, -size}}}});
    }
    // Tiles of two faces each, `side` by `side` of `size` from (`from`, 0, `from`), facing up.
    static std::vector<Triangle> TiledFloor(int side, float size, float from)
    {
        std::vector<Triangle> floor;
        for (int i = 0; i < side * side; ++i) {
            const float x = float(i % side) * size + from, z = float(i / side) * size + from;
            floor.push_back({{{x, 0, z}, {x, 0, z + size}, {x + size, 0, z + size}}});
            floor.push_back({{{x, 0, z}, {x + size, 0, z + size}, {x + size, 0, z}}});
        }
        return floor;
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
    // Every lightmap's texels and every corner's lightmap coordinates after a bake.
    std::pair<std::vector<std::vector<uint32_t>>, std::vector<float>> Bake()
    {
        Lightmapper.Compute();
        std::pair<std::vector<std::vector<uint32_t>>, std::vector<float>> result;
        for (const auto& object : Geometry.Objects) {
            result.first.push_back(Lightmap(*object));
            for (const TKarst3D_Face& face : object->Faces)
                for (const TKarst3D_Corner& corner : face.Corners)
                    result.second.insert(result.second.end(), {corner.U2, corner.V2});
        }
        return result;
    }
    TKarst3D_Light& AddLight(const D3DXVECTOR3& pos, float radius, float red, float green = 0, float blue = 0)
    {
        return AddColouredLight(Lights, pos, radius, red, green, blue);
    }
    // Texel (x, y) of the object's lightmap.
    uint32_t TexelAt(const TKarst3D_Object& object, UINT x, UINT y) const
    {
        D3DSURFACE_DESC desc{};
        auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(Textures.Get(object.LightmapIndex));
        if (texture == nullptr || FAILED(texture->Texture->GetLevelDesc(0, &desc)))
            return 0;
        return Lightmap(object)[y * desc.Width + x];
    }
    std::vector<uint32_t> Lightmap(const TKarst3D_Object& object, UINT level = 0) const
    {
        auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(Textures.Get(object.LightmapIndex));
        if (texture == nullptr)
            return {};
        if (level == 0)
            return texture->ReadTexels();
        D3DLOCKED_RECT locked;
        D3DSURFACE_DESC desc;
        texture->Texture->GetLevelDesc(level, &desc);
        texture->Texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
        std::vector<uint32_t> texels(desc.Width * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&texels[y * desc.Width], static_cast<uint8_t*>(locked.pBits) + y * UINT(locked.Pitch),
                        desc.Width * 4);
        texture->Texture->UnlockRect(level);
        return texels;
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
    HeadlessScreen Headless;
    TKarst3D_Textures Textures{""};
    TKarst3D_Geometry Geometry{""};
    TKarst3D_Lights Lights;
    TKarst3D_Lightmapper Lightmapper{nullptr};
};

uint32_t Red(uint32_t texel) { return (texel >> 16) & 0xFF; }
}

TEST_F(LightmapperTest, AtlasSizes)
{
    const struct
    {
        int32_t Texel, Faces, Width, Height;
    } cases[] = {
        {16, 0, 1, 1},      {16, 1, 1, 1},    {16, 2, 2, 1},    {16, 64, 64, 1}, {16, 65, 64, 2},      {16, 100, 64, 2},
        {16, 4096, 64, 64}, {16, 4097, 0, 0}, {16, 5000, 0, 0}, {4, 65, 128, 1}, {4, 65536, 256, 256}, {4, 65537, 0, 0},
    };
    for (const auto& c : cases) {
        Lightmapper.TexelSize = c.Texel;
        int32_t w = 0, h = 0;
        EXPECT_EQ(Lightmapper.AtlasSize(c.Faces, w, h), c.Width != 0) << c.Faces;
        if (c.Width != 0) {
            EXPECT_EQ(w, c.Width) << c.Faces;
            EXPECT_EQ(h, c.Height) << c.Faces;
        }
    }
}

TEST_F(LightmapperTest, ProjectionAxes)
{
    TKarst3D_LightmapFace record;
    auto face = [&record](const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c) {
        record.Corners[0] = a, record.Corners[1] = b, record.Corners[2] = c;
    };
    // Normal along x: (U, V) = (y, z), scaled to span 0..1 exactly.
    face({5, 10, 20}, {5, 30, 20}, {5, 10, 60});
    ASSERT_TRUE(Lightmapper.ProjectFace(record));
    EXPECT_EQ(record.Axis, 1);
    EXPECT_EQ(record.MinU, 10.0f);
    EXPECT_EQ(record.MaxV, 60.0f);
    EXPECT_EQ((std::array<float, 3>{record.U[0], record.U[1], record.U[2]}), (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ((std::array<float, 3>{record.V[0], record.V[1], record.V[2]}), (std::array<float, 3>{0, 0, 1}));
    EXPECT_NEAR(std::fabs(record.Normal.x), 1.0f, 1e-6f);

    // A normal like (1, 1, 0.5): x and y tie, so z is the axis.
    face({0, 0, 0}, {1, -1, 0}, {0, 0.5f, -1});
    Lightmapper.FaceNormal(record);
    EXPECT_FLOAT_EQ(std::fabs(record.Normal.x), std::fabs(record.Normal.y));
    ASSERT_TRUE(Lightmapper.ProjectFace(record));
    EXPECT_EQ(record.Axis, 3);
    // Normal along y: (x, z).
    face({0, 7, 0}, {0, 7, 2}, {4, 7, 0});
    ASSERT_TRUE(Lightmapper.ProjectFace(record));
    EXPECT_EQ(record.Axis, 2);
    EXPECT_EQ(record.MaxU, 4.0f);
    // Collinear corners have no extent.
    record.Corners[2] = {0, 7, 1};
    EXPECT_FALSE(Lightmapper.ProjectFace(record));
}

TEST_F(LightmapperTest, LightmapCoordinatesLieOneTexelInside)
{
    // Three faces in the x-y plane with U 0, 1, 0.5 and V 0, 0, 1: cells of 16 in a 4 x 1 grid.
    const Triangle face = {{{0, 0, 0}, {10, 0, 0}, {5, 10, 0}}};
    TKarst3D_Object& object = AddObject({face, face, face});
    Lightmapper.Compute();
    ASSERT_EQ(object.LightmapName, "*LightMaps\\0");
    const auto& c = object.Faces[0].Corners;
    EXPECT_FLOAT_EQ(c[0].U2, 1.0f / 64);
    EXPECT_FLOAT_EQ(c[1].U2, 15.0f / 64);
    EXPECT_FLOAT_EQ(c[2].U2, 7.0f / 64);
    EXPECT_FLOAT_EQ(c[0].V2, 1.0f / 16);
    EXPECT_FLOAT_EQ(c[2].V2, 15.0f / 16);
    EXPECT_FLOAT_EQ(object.Faces[1].Corners[0].U2, 17.0f / 64);
    EXPECT_FLOAT_EQ(object.Faces[2].Corners[1].U2, 47.0f / 64);
    EXPECT_EQ(Lightmap(object).size(), 64u * 16u);
    ASSERT_EQ(Lightmapper.FaceRecords.size(), 3u);
    EXPECT_EQ(Lightmapper.FaceRecords[2].FaceIndex, 2);
    EXPECT_TRUE(object.Built) << "the vertex buffer is rebuilt with the new coordinates";

    // A second bake reuses the lightmap's slot, found without regard to case.
    Textures.Get(object.LightmapIndex)->Name = "*LIGHTMAPS\\0";
    const int32_t slot = object.LightmapIndex, count = Textures.Count();
    Lightmapper.Compute();
    EXPECT_EQ(object.LightmapIndex, slot);
    EXPECT_EQ(Textures.Count(), count);
    EXPECT_EQ(Lightmapper.FaceRecords.size(), 3u);
}

TEST_F(LightmapperTest, TexelLighting)
{
    Lightmapper.Blur = false;
    // A floor of radius 100 lit from 50 above its centre; the light's range reaches all of it.
    TKarst3D_Object& floor = AddFloor(0, 100);
    TKarst3D_Light& light = AddLight({0, 50, 0}, 1000, 100, 200, 0);
    light.Brightness = 512;
    Lightmapper.Compute();
    std::vector<uint32_t> texels = Lightmap(floor);
    ASSERT_EQ(texels.size(), 32u * 16u);
    // Texel (8, 8) of face 0 lies about (-100 + 200 * 7/14, 0, ...) from the light; whatever
    // the distance, brightness 512 doubles the red (under 200) and the green is capped.
    const uint32_t inner = texels[8 * 32 + 8];
    EXPECT_EQ(inner >> 24, 0xFFu);
    EXPECT_GT(Red(inner), 150u);
    EXPECT_LE(Red(inner), 200u);
    EXPECT_EQ((inner >> 8) & 0xFF, 255u);
    // Borders repeat their inner neighbours, corners included.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(texels[0 * 32 + i], texels[1 * 32 + i] | 0xFF000000u) << i;
        EXPECT_EQ(texels[i * 32 + 15], texels[i * 32 + 14]) << i;
    }
    EXPECT_EQ(texels[0], texels[1 * 32 + 1]);
    // The mip levels are built from the result.
    std::vector<uint32_t> level1 = Lightmap(floor, 1);
    ASSERT_EQ(level1.size(), 16u * 8u);
    EXPECT_GT(Red(level1[4 * 16 + 4]), 150u);

    // Out of range: the least colour, black, still opaque.
    light.Pos = {0, 5000, 0};
    Lightmapper.Compute();
    EXPECT_EQ(Lightmap(floor)[8 * 32 + 8], 0xFF000000u);
}

TEST_F(LightmapperTest, Shadows)
{
    Lightmapper.Blur = false;
    // A floor at 0 and, between it and a light 100 above, a roof over the floor's middle:
    // once as a second object and once as a third face of the floor itself.
    const float roofSize = 60;
    TKarst3D_Object& floor = AddFloor(0, 100);
    AddObject({{{{-roofSize, 50, -roofSize}, {-roofSize, 50, roofSize}, {roofSize, 50, roofSize}}}});
    TKarst3D_Light& light = AddLight({0, 100, 0}, 1000, 255, 255, 255);
    // Texels of face 0 (x and z from -100 by 200 / 14 a texel): (5, 9) is under the roof,
    // (12, 1) outside it.
    auto centre = [&] { return TexelAt(floor, 5, 9); };
    auto corner = [&] { return TexelAt(floor, 12, 1); };
    Lightmapper.Compute();
    EXPECT_EQ(centre(), 0xFF000000u);
    EXPECT_GT(Red(corner()), 100u);
    light.CastShadows = false;
    Lightmapper.Compute();
    EXPECT_GT(Red(centre()), 100u);
    light.CastShadows = true;
    Lightmapper.Shadows = false;
    Lightmapper.Compute();
    EXPECT_GT(Red(centre()), 100u);
    Lightmapper.Shadows = true;

    // The lit face never shadows itself, but another face of its own object can.
    Geometry.Objects.pop_back();
    floor.AddVertex(-roofSize, 50, -roofSize);
    floor.AddVertex(-roofSize, 50, roofSize);
    floor.AddVertex(roofSize, 50, roofSize);
    floor.AddFace({6, 0, 0, 0, 0}, {7, 0, 0, 0, 0}, {8, 0, 0, 0, 0});
    floor.BuildVertexBuffer(&Headless.Screen);
    Lightmapper.Compute();
    EXPECT_EQ(centre(), 0xFF000000u);
    EXPECT_GT(Red(TexelAt(floor, 32 + 7, 7)), 100u) << "the roof face itself is lit";
}

TEST_F(LightmapperTest, FaultyFacesAndObjects)
{
    Lightmapper.Blur = false;
    AddLight({0, 10, 0}, 1000, 255, 255, 255);
    // Face 0 is degenerate (collinear), face 1 names a vertex that does not exist, face 2 is
    // a good one; an object without vertices is passed over and takes no lightmap number.
    auto bare = std::make_unique<TKarst3D_Object>(9, true);
    bare->LightmapName = "kept.bmp";
    Geometry.Objects.push_back(std::move(bare));
    TKarst3D_Object& object = AddObject({{{{0, 0, 0}, {5, 0, 0}, {10, 0, 0}}},
                                         {{{0, 0, 0}, {0, 0, 5}, {5, 0, 0}}},
                                         {{{-5, 0, -5}, {-5, 0, 5}, {5, 0, 5}}}});
    object.Faces[1].Corners[2].Vertex = 99;
    Lightmapper.MinColour = {10, 20, 30};
    Lightmapper.Compute();
    EXPECT_EQ(Geometry.Objects[0]->LightmapName, "kept.bmp");
    EXPECT_EQ(object.LightmapName, "*LightMaps\\0");
    std::vector<uint32_t> texels = Lightmap(object);
    ASSERT_EQ(texels.size(), 64u * 16u);
    for (int cell = 0; cell < 2; ++cell)
        EXPECT_EQ(texels[8 * 64 + cell * 16 + 8], 0xFF0A141Eu) << cell;
    EXPECT_GT(Red(texels[8 * 64 + 32 + 8]), 200u);
    for (const TKarst3D_Corner& corner : object.Faces[0].Corners) {
        EXPECT_FLOAT_EQ(corner.U2, 8.0f / 64);
        EXPECT_FLOAT_EQ(corner.V2, 0.5f);
    }
    EXPECT_EQ(object.Faces[1].Corners[0].U2, 0.0f) << "a skipped face keeps its coordinates";
    ASSERT_EQ(Lightmapper.FaceRecords.size(), 2u);

    // Too many faces for a grid: no lightmap, even the one the map named, and no number.
    TKarst3D_Object& big = AddObject(std::vector<Triangle>(4097, Triangle{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}));
    big.LightmapName = "named.bmp";
    big.LightmapIndex = 3;
    TKarst3D_Object& after = AddObject({{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}}});
    Lightmapper.Compute();
    EXPECT_EQ(big.LightmapIndex, -1);
    EXPECT_EQ(big.LightmapName, "");
    EXPECT_EQ(after.LightmapName, "*LightMaps\\1");

    // A lightmap that cannot be created leaves the same.
    TKarst3D_Lightmapper deviceless(nullptr);
    deviceless.Initialize(&Lights, &Geometry, nullptr, &Textures);
    deviceless.Compute();
    EXPECT_EQ(object.LightmapIndex, -1);
    EXPECT_EQ(object.LightmapName, "");
    EXPECT_EQ(after.LightmapName, "");
}

TEST_F(LightmapperTest, ManyThreadsGiveTheSameTexels)
{
    // Enough faces and shadow casters that the threads share the work unevenly.
    for (int k = 0; k < 3; ++k)
        AddFloor(float(k) * 20, 100 - float(k) * 30);
    std::vector<Triangle> pillars;
    for (int k = 0; k < 20; ++k) {
        const float x = float(k % 5) * 40 - 80, z = float(k / 5) * 40 - 60;
        pillars.push_back({{{x, 0, z}, {x + 5, 0, z}, {x, 90, z + 5}}});
    }
    AddObject(pillars);
    AddLight({10, 120, -20}, 400, 255, 180, 90);
    AddLight({-70, 40, 60}, 200, 30, 90, 255).Brightness = 400;
    auto bake = [this](uint32_t threads) {
        Lightmapper.ThreadCount = threads;
        return Bake();
    };
    const auto [one, uvOne] = bake(1);
    const auto [many, uvMany] = bake(7);
    EXPECT_EQ(many, one);
    EXPECT_EQ(uvMany, uvOne);
    EXPECT_NE(one[3], std::vector<uint32_t>(one[3].size(), one[3][0])) << "the pillars are lit unevenly";
}

// Boxes standing and floating over a tiled floor, a tilted plank and lights at several
// heights, one of them level with the box tops: the bake through the shadow tree gives every
// texel that the search over every face gives.
TEST_F(LightmapperTest, TheShadowTreeGivesTheTexelsOfTheSearchOverEveryFace)
{
    AddObject(TiledFloor(6, 40, -120));
    for (int k = 0; k < 24; ++k) {
        const float x = float(k % 6) * 40 - 110 + float(k % 5) * 3, z = float(k / 6) * 55 - 100;
        const float y = k % 4 == 3 ? 30 : 0, h = 10 + float(k % 7) * 6, w = 8 + float(k % 3) * 5;
        AddObject(Box({x, y, z}, {x + w, y + h, z + w}));
    }
    AddObject({{{{-60, 20, -60}, {60, 45, -50}, {-50, 25, 60}}}, {{{60, 45, -50}, {70, 50, 70}, {-50, 25, 60}}}});
    for (const auto& object : Geometry.Objects)
        object->LightmapTexelSize = 8;
    AddLight({15, 140, -25}, 500, 255, 200, 120);
    AddLight({-95, 28, 70}, 300, 40, 120, 255).Brightness = 400;
    AddLight({100, 40, -110}, 260, 255, 60, 60);
    AddLight({0, 60, 0}, 200, 90, 90, 90).CastShadows = false;
    auto bake = [this](bool tree) {
        Lightmapper.UseShadowTree = tree;
        return Bake();
    };
    const auto [searched, uvSearched] = bake(false);
    const auto [traced, uvTraced] = bake(true);
    ASSERT_EQ(traced.size(), searched.size());
    for (size_t i = 0; i < traced.size(); ++i)
        EXPECT_EQ(traced[i], searched[i]) << "lightmap of object " << i;
    EXPECT_EQ(uvTraced, uvSearched);
    Lightmapper.Shadows = false;
    const auto unshadowed = bake(true).first;
    size_t shadowed = 0, texels = 0;
    for (size_t i = 0; i < traced.size(); ++i)
        for (size_t t = 0; t < traced[i].size(); ++t, ++texels)
            shadowed += traced[i][t] != unshadowed[i][t] ? 1 : 0;
    EXPECT_GT(shadowed, texels / 10) << "the boxes shadow much of the scene";
}

TEST_F(LightmapperTest, TheShadowTreeAnswersAsTheSearchOverEveryFace)
{
    // A tiled floor at 0, boxes on it and above it, tilted triangles, slivers, and an object
    // whose sphere is too small for its faces (the line must meet the sphere to count).
    AddObject(TiledFloor(8, 25, -100));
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
TEST_F(LightmapperTest, TheShadowTreeFindsTheFarCrossingsOfSegmentsAlongAPlane)
{
    const D3DXVECTOR3 u{0.6f, -0.48f, 0.64f}, v{0.0f, 0.8f, 0.6f};
    auto inPlane = [&](float a, float b) {
        return D3DXVECTOR3{u.x * a + v.x * b, u.y * a + v.y * b, u.z * a + v.z * b};
    };
    const Triangle tile{inPlane(10, -6), inPlane(22, 0), inPlane(10, 6)};
    AddObject({tile});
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

TEST_F(LightmapperTest, OnlyWindowEventsAreHandledWhileBaking)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    std::vector<uint32_t> seen;
    Platform::Application& application = Platform::Application::Instance();
    const int listener = application.AddEventListener([&seen](const SDL_Event& e) { seen.push_back(e.type); });
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    SDL_Event window{};
    window.type = SDL_WINDOWEVENT;
    SDL_PushEvent(&key);
    SDL_PushEvent(&window);
    AddFloor(0, 10);
    Lightmapper.Compute();
    application.RemoveEventListener(listener);
    EXPECT_EQ(seen, (std::vector<uint32_t>{SDL_WINDOWEVENT}));
    SDL_Event left{};
    EXPECT_EQ(SDL_PeepEvents(&left, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1) << "the key waits in the queue";
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
