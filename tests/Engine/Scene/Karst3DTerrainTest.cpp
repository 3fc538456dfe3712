// Terrain: the section reader's keys and cursor rules, the grid's sizes and shared elements,
// the light bake and the vertex buffer, on the headless device.
#include "EngineScope.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "LightTestSupport.h"
#include "Karst3DLog.h"
#include "Karst3DTerrain.h"
#include "Karst3DVertexDefs.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformMessageBox.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace
{
const std::string kShort = "LOG> Error while loading terrain: More heightpoints then values defined in mapfile";

class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Engine.Initialize(&Headless.Screen, &Lights, nullptr);
    }
    void TearDown() override
    {
        Engine.Clear();
        Karst3DLogForm().Clear();
    }
    // The section with its header and end around the lines.
    void Read(const std::string& lines) { Engine.LoadFromText("{?TERRAIN\n" + lines + "END}\n"); }
    TKarst3D_Terrain& Last() const { return *Engine.Terrains.back(); }
    int ShortLines() const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), kShort));
    }
    std::vector<TKarst3D_LightmapVertex> Vertices(const TKarst3D_Terrain& terrain) const
    {
        std::vector<uint8_t> bytes = HeadlessScreen::Bytes(terrain.VertexBuffer.Get());
        std::vector<TKarst3D_LightmapVertex> vertices(bytes.size() / sizeof(TKarst3D_LightmapVertex));
        std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(TKarst3D_LightmapVertex));
        return vertices;
    }
    TKarst3D_Light& AddLight(const D3DXVECTOR3& pos, float radius, float red, float green = 0, float blue = 0)
    {
        return AddColouredLight(Lights, pos, radius, red, green, blue);
    }
    // "heightmap=" with the given number of heights 0.01, 0.02, ... after the skipped first character.
    static std::string Heights(int count)
    {
        std::string value = "heightmap=,";
        for (int k = 1; k <= count; ++k)
            value += std::to_string(k * 1000) + (k < count ? "," : ";");
        return value + "\n";
    }

    HeadlessScreen Headless;
    TKarst3D_Lights Lights;
    TKarst3D_TerrainEngine Engine;
};
}

TEST_F(TerrainTest, AddGivesTheDefaults)
{
    Read("name=Hills\n");
    ASSERT_EQ(Engine.Count(), 1);
    const TKarst3D_Terrain& t = Last();
    EXPECT_EQ(t.Name, "Hills");
    EXPECT_EQ(t.TotalX, 32);
    EXPECT_EQ(t.Points.size(), 33u * 33u);
    EXPECT_EQ(t.Width, 2049.0f);
    EXPECT_EQ(t.Length, 2049.0f);
    EXPECT_EQ(t.TextureU, 10000.0f);
    EXPECT_EQ(t.TextureIndex, 0);
    EXPECT_FALSE(t.IsBuilt());
    EXPECT_GE(t.ID, 0);
    EXPECT_LT(t.ID, 100000);
}

TEST_F(TerrainTest, CountsAreClampedWhenTheHeightmapSizesTheGrid)
{
    // totalx 2 becomes 3 and totaly 1000 becomes 256, but only at the heightmap line; until
    // then the grid keeps the counts of its points.
    Read("name=A\ntotalx=2\ntotaly=1000\n");
    EXPECT_EQ(Last().PendingTotalX, 2);
    EXPECT_EQ(Last().TotalX, 32);
    EXPECT_EQ(Last().Points.size(), 33u * 33u);
    Read("name=B\ntotalx=2\ntotaly=1000\nheightmap=,0;\n");
    EXPECT_EQ(Last().TotalX, 3);
    EXPECT_EQ(Last().TotalY, 256);
    EXPECT_EQ(Last().Points.size(), 4u * 257u);
    Read("name=C\ntotalx=-7\ntotaly=3\n" + Heights(16) + "totalx=200\n");
    EXPECT_EQ(Last().TotalX, 3);
    EXPECT_EQ(Last().Points.size(), 16u) << "a count after the heightmap waits for the next one";

    // A 3 x 3 grid takes exactly 16 heights, in array order.
    Karst3DLogForm().Clear();
    Read("name=D\ntotalx=3\ntotaly=3\n" + Heights(17));
    const TKarst3D_Terrain& d = Last();
    for (size_t k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(d.Points[k].Height, 0.01f * float(k + 1)) << k;
    EXPECT_EQ(ShortLines(), 0);
    EXPECT_TRUE(d.IsBuilt());
    EXPECT_EQ(d.TriangleCount, 18);
}

TEST_F(TerrainTest, HeightmapCursor)
{
    // The first character is skipped; a short value leaves the rest 0 with one line each:
    // two heights of sixteen log fourteen lines.
    Read("name=A\ntotalx=3\ntotaly=3\nheightmap=,100000,200000;\n");
    const TKarst3D_Terrain& a = Last();
    EXPECT_EQ(a.Points[0].Height, 1.0f);
    EXPECT_EQ(a.Points[1].Height, 2.0f);
    EXPECT_TRUE(std::all_of(a.Points.begin() + 2, a.Points.end(), [](auto& p) { return p.Height == 0; }));
    EXPECT_EQ(ShortLines(), 14);

    // Without a separator first, the leading digit is what gets skipped.
    Read("name=B\ntotalx=3\ntotaly=3\nheightmap=100000,0;\n");
    EXPECT_EQ(Last().Points[0].Height, 0.0f);
    EXPECT_EQ(ShortLines(), 14 + 14);
    Read("name=C\ntotalx=3\ntotaly=3\nheightmap=\n");
    EXPECT_EQ(Last().Points[0].Height, 0.0f);
    EXPECT_EQ(ShortLines(), 14 + 14 + 16);

    // ReadHeight by itself: the end of the text counts as ";" and leaves the cursor there.
    Engine.HeightPos = 0;
    EXPECT_EQ(Engine.ReadHeight("x-50000|7;", '|'), -0.5f);
    EXPECT_EQ(Engine.HeightPos, 7u);
    EXPECT_EQ(Engine.ReadHeight("x-50000|7;", '|'), 0.00007f);
    EXPECT_EQ(Engine.ReadHeight("x-50000|7;", '|'), 0.0f);
    EXPECT_EQ(Engine.HeightPos, 9u);

    // An empty height and a height that is no number are conversion errors.
    for (const char* bad : {"heightmap=,100000,,0;\n", "heightmap=,1.5;\n", "heightmap=,\n"})
        EXPECT_THROW(Read(std::string("name=E\ntotalx=3\ntotaly=3\n") + bad), Platform::EConvertError) << bad;
}

TEST_F(TerrainTest, EveryHeightmapLineAddsOneToTheExtents)
{
    Read("name=A\nwidth=10000000\nlength=5000000\n" + Heights(1));
    EXPECT_FLOAT_EQ(Last().Width, 101.0f);
    EXPECT_FLOAT_EQ(Last().Length, 51.0f);
    Read("name=B\nwidth=10000000\n" + Heights(1) + Heights(1));
    EXPECT_FLOAT_EQ(Last().Width, 102.0f);
}

TEST_F(TerrainTest, KeysAfterTheHeightmapWaitForTheNextOne)
{
    // The vertex buffer keeps the placement of its heightmap line; the next line rebuilds.
    Read("name=A\ntotalx=3\ntotaly=3\n" + Heights(16) + "location=(1000000,0,0)\n");
    EXPECT_EQ(Last().Location.x, 10.0f);
    EXPECT_EQ(Vertices(Last())[0].x, 0.0f);
    Read("name=B\ntotalx=3\ntotaly=3\n" + Heights(16) + "location=(1000000,0,0)\n" + Heights(16));
    EXPECT_EQ(Vertices(Last())[0].x, 10.0f);
    // A conversion error after a heightmap line still leaves that terrain built.
    EXPECT_THROW(Read("name=C\ntotalx=3\ntotaly=3\n" + Heights(16) + "totalx=x\n"), Platform::EConvertError);
    EXPECT_TRUE(Last().IsBuilt());
    EXPECT_EQ(Vertices(Last()).size(), 54u);
}

TEST_F(TerrainTest, KeysAndLayers)
{
    // usesplat only for exactly "1"; the layer numbers belong to the section, so tex2 before
    // tex1 is skipped and the second terrain goes on from tex2.
    Read("location=(100000,0,0)\nname=A\nusesplat=true\ntex0=a.jpg\ntex2=skipped.jpg\ntex1=b.jpg\n"
         "location=(100000,-200000,300000)\ntextureu=50000\ntexturev=2500000\nheightmultiplier=7\n"
         "name=B\nusesplat=1\ntex0=again.jpg\ntex2=c.jpg\n TEXTURE=x\n");
    ASSERT_EQ(Engine.Count(), 2);
    const TKarst3D_Terrain& a = *Engine.Terrains[0];
    EXPECT_FALSE(a.UseSplat);
    ASSERT_EQ(a.SplatLayers.size(), 2u);
    EXPECT_EQ(a.SplatLayers[0].TextureName, "a.jpg");
    EXPECT_EQ(a.SplatLayers[1].TextureName, "b.jpg");
    EXPECT_EQ(a.SplatLayers[1].TextureIndex, -1); // no texture cache here
    EXPECT_EQ(a.Location.x, 1.0f);
    EXPECT_EQ(a.Location.y, -2.0f);
    EXPECT_EQ(a.Location.z, 3.0f);
    EXPECT_EQ(a.TextureU, 0.5f);
    EXPECT_EQ(a.TextureV, 25.0f);
    EXPECT_EQ(a.HeightMultiplier, 7);
    const TKarst3D_Terrain& b = *Engine.Terrains[1];
    EXPECT_TRUE(b.UseSplat);
    ASSERT_EQ(b.SplatLayers.size(), 1u);
    EXPECT_EQ(b.SplatLayers[0].TextureName, "c.jpg");
    EXPECT_EQ(b.Location.x, 0.0f) << "the key before the first name applied to nothing";
    EXPECT_EQ(b.TextureName, "") << "' texture' is another key";
}

TEST_F(TerrainTest, SectionBoundaries)
{
    // A heightmap line before any name ends the section; a line without "=" ends it too.
    Read("heightmap=,0;\nname=Never\n");
    EXPECT_EQ(Engine.Count(), 0);
    Read("name=A\n\ntotalx=5\nno equals sign\ntotalx=9\nname=Never\n");
    ASSERT_EQ(Engine.Count(), 1);
    EXPECT_EQ(Last().PendingTotalX, 5);
    // Lines outside the header and "END}" are not read; a second header reads on.
    Engine.LoadFromText("name=Outside\n{?TERRAIN\nname=B\nEND}\nname=After\n{?TERRAIN\nname=C\nEND}\n");
    EXPECT_EQ(Engine.Count(), 3);
    EXPECT_EQ(Last().Name, "C");
}

TEST_F(TerrainTest, VertexBufferOfAThreeByThreeGrid)
{
    // Heights by element k: 0.01 * (k + 1); point (3, 0) is element 3, the same as (0, 1).
    Read("name=A\ntotalx=3\ntotaly=3\nwidth=29900000\nlength=59900000\nlocation=(1000000,2000000,3000000)\n"
         "textureu=600000\ntexturev=300000\n" +
         Heights(16));
    const TKarst3D_Terrain& t = Last();
    ASSERT_TRUE(t.IsBuilt());
    EXPECT_EQ(t.TriangleCount, 18);
    std::vector<TKarst3D_LightmapVertex> v = Vertices(t);
    ASSERT_EQ(v.size(), 54u);
    const int cellOrder[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    size_t n = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (const auto& corner : cellOrder) {
                const int a = i + corner[0], b = j + corner[1];
                const TKarst3D_LightmapVertex& vertex = v[n++];
                EXPECT_FLOAT_EQ(vertex.x, 10.0f + float(a) * 100.0f) << n;
                EXPECT_FLOAT_EQ(vertex.z, 30.0f + float(b) * 200.0f) << n;
                EXPECT_FLOAT_EQ(vertex.y, 20.0f + 0.01f * float(a + 3 * b + 1)) << n;
                EXPECT_FLOAT_EQ(vertex.u, float(a) * 6.0f / 3.0f) << n;
                EXPECT_FLOAT_EQ(vertex.v, float(b) * 3.0f / 3.0f) << n;
                EXPECT_FLOAT_EQ(vertex.lu, float(a) / 3.0f) << n;
                EXPECT_FLOAT_EQ(vertex.lv, float(b) / 3.0f) << n;
                EXPECT_EQ(vertex.Color, 0xFF000000u) << "no lights: opaque black";
            }
    EXPECT_EQ(t.GridIndex(3, 0), t.GridIndex(0, 1));
    EXPECT_EQ(t.GridIndex(3, 3), 12);

    // Without a device the terrain is not built and not drawn; its grid stays for the physics.
    TKarst3D_Terrain bare;
    bare.SetSize(3, 3, 10, 10);
    EXPECT_FALSE(bare.Build(nullptr, &Lights));
    EXPECT_FALSE(bare.IsBuilt());
    EXPECT_FALSE(bare.VertexBuffer);
    EXPECT_EQ(bare.Points.size(), 16u);
}

TEST_F(TerrainTest, LightBake)
{
    // Points 100 apart along x and z; point (i, j) at (100 i, 0, 100 j).
    auto build = [this] {
        Read("name=A\ntotalx=4\ntotaly=4\nwidth=39900000\nlength=39900000\nheightmap=;\n");
        return &Last();
    };
    auto colour = [](const TKarst3D_Terrain* t, int i, int j) { return t->Points[size_t(t->GridIndex(i, j))].Colour; };

    AddLight({100, 0, 100}, 1000, 255);
    const TKarst3D_Terrain* one = build();
    EXPECT_EQ(colour(one, 1, 1), 0xFFFE0000u) << "full light gives 254";
    // (3, 1): d = 200, 255 * 0.8 = 204 -> Round(204 / 256 * 255) = 203.
    EXPECT_EQ(colour(one, 3, 1), 0xFFCB0000u);
    // The far row and column are lit too; (4, 0) shares its element with (0, 1) and the
    // later point in loop order, (4, 0) at d = sqrt(300^2 + 100^2), gives the colour.
    EXPECT_EQ(colour(one, 2, 4) >> 24, 0xFFu);
    EXPECT_GT(colour(one, 2, 4) & 0xFF0000u, 0u);
    EXPECT_EQ(colour(one, 0, 1), colour(one, 4, 0));
    EXPECT_EQ(colour(one, 0, 1), 0xFFAE0000u); // 255 * (1 - 316.23 / 1000) = 174.36 -> 173.68 -> 174

    // Two lights on the point are capped, still 254; a radius 0 light and a light out of
    // reach add nothing.
    AddLight({100, 0, 100}, 1000, 255, 255);
    AddLight({100, 0, 100}, 0, 255, 255, 255);
    AddLight({5000, 0, 5000}, 10, 0, 0, 255);
    const TKarst3D_Terrain* two = build();
    EXPECT_EQ(colour(two, 1, 1), 0xFFFEFE00u);

    Lights.Clear();
    AddLight({100, 5000, 100}, 10, 255, 255, 255);
    const TKarst3D_Terrain* dark = build();
    EXPECT_EQ(colour(dark, 1, 1), 0xFF000000u);
}

TEST(TerrainMap, ConversionErrorsFailTheMapLoad)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    Karst3DLogForm().Clear();
    {
        TestSupport::ScratchDir scratch;
        EngineScope engine(scratch.Path().string());
        const std::string head = "Karst3D v0.9 (DX9.2006)\n{?TERRAIN\nname=A\ntotalx=3\ntotaly=3\n";
        EXPECT_FALSE(engine->LoadMapFromText(head + "heightmap=,100000,,0;\nEND}\n", "bad.map"));
        ASSERT_EQ(boxes.Shown.size(), 1u);
        EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Error in map file!");
        EXPECT_TRUE(engine->LoadMapFromText(head + "heightmap=,100000;\nEND}\n", "good.map"));
        EXPECT_EQ(engine->Terrain->Count(), 2);
    }
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
}
