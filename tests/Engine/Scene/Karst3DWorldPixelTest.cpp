// Terrain, lightmaps and the debug overlays drawn for real with the software rasteriser
// and read back.
#include "EngineScope.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLightmapper.h"
#include "Karst3DQuadTree.h"
#include "Karst3DTerrain.h"
#include "Karst3DTrigger.h"
#include "LightTestSupport.h"
#include "RenderPixelRig.h"
#include "TestSupport.h"

#include <algorithm>
#include <numbers>

namespace
{
constexpr D3DCOLOR kBlack = 0xFF000000u, kGrey = 0xFF404040u;

class WorldPixels : public RenderPixelRig
{
protected:
    void SetUp() override
    {
        RenderPixelRig::SetUp();
        ClearTarget();
    }
    // Grey, so that black pixels are drawn ones.
    void ClearTarget() { Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kGrey, 1.0f, 0); }
    // The camera high above the origin, looking straight down (+z up on the screen, +x right).
    void LookDown(float height)
    {
        Camera.Position = {0, height, 0};
        Camera.Rotation = {0, std::numbers::pi_v<float> / 2, 0};
        Camera.Width = Camera.Height = kSize;
    }
    TKarst3D_Light& AddLight(const D3DXVECTOR3& pos, float radius, float red, float green = 0, float blue = 0)
    {
        return AddColouredLight(Lights, pos, radius, red, green, blue);
    }
};

TEST_F(WorldPixels, TerrainShowsItsBakedLight)
{
    // A 400 x 400 terrain around the origin, a red light over its left near corner (-x, -z)
    // and a blue one over its right far corner; seen from above, the corners take their
    // light's colour and the centre, out of both ranges, stays black.
    AddLight({-200, 0, -200}, 250, 255, 0, 0);
    AddLight({200, 0, 200}, 250, 0, 0, 255);
    Terrain.LoadFromText("{?TERRAIN\nname=Field\ntotalx=8\ntotaly=8\nwidth=39900000\nlength=39900000\n"
                         "location=(-20000000,0,-20000000)\nheightmap=;\nEND}\n");
    ASSERT_TRUE(Terrain.Terrains[0]->IsBuilt());
    LookDown(250);
    Render.Render(&Camera);
    std::vector<uint32_t> pixels = ReadBack();
    // 90 degrees of view from 250 above: the screen spans x and z from -250 to 250. The
    // samples lie at (-125, -175) and (125, 175), in cells whose four corners each light reaches
    // (the first column is left out: its elements are shared with the last column's).
    const UINT nearLeftX = 16, nearLeftY = 54, farRightX = 48, farRightY = 9;
    uint32_t red = Pixel(pixels, nearLeftX, nearLeftY), blue = Pixel(pixels, farRightX, farRightY);
    EXPECT_GT((red >> 16) & 0xFF, 150u) << std::hex << red;
    EXPECT_EQ(red & 0xFFFF, 0u) << std::hex << red;
    EXPECT_GT(blue & 0xFF, 150u) << std::hex << blue;
    EXPECT_EQ(blue & 0xFFFF00, 0u) << std::hex << blue;
    EXPECT_EQ(Pixel(pixels, kSize / 2, kSize / 2), kBlack);
    EXPECT_EQ(Render.GetPolyCount(), 128);
    EXPECT_EQ(Pixel(pixels, 1, 1), kGrey); // outside the terrain
}

TEST_F(WorldPixels, LightmappedWallIsLitOnOneSide)
{
    // A wall 100 ahead (x and y from -50 to 50, facing the camera) with a red light close to
    // its left half; baked, then drawn with the lightmap alone.
    Geometry.LoadFromText("{?OBJECT\nobject=Wall\ncull=1\n"
                          "vector=(-5000000,5000000,10000000);(5000000,5000000,10000000);"
                          "(-5000000,-5000000,10000000);(5000000,-5000000,10000000);\n"
                          "vertex=V0(0,0);V1(100000,0);V2(0,100000);\n"
                          "vertex=V1(100000,0);V3(100000,100000);V2(0,100000);\nEND}\n");
    ASSERT_EQ(Geometry.Count(), 1);
    AddLight({-40, 0, 90}, 60, 255, 0, 0);
    TKarst3D_Lightmapper lightmapper(nullptr);
    lightmapper.Initialize(&Lights, &Geometry, &Screen, &Textures);
    lightmapper.Compute();
    const TKarst3D_Object& wall = *Geometry.GetObject(0);
    ASSERT_NE(wall.LightmapIndex, -1);
    ASSERT_TRUE(wall.Built);
    Render.UseTextures = false; // the lightmap alone on stage 0
    Camera.Width = Camera.Height = kSize;
    Render.Render(&Camera);
    std::vector<uint32_t> pixels = ReadBack();
    // The wall spans pixels 16..47; its left part is red, its right part black, outside grey.
    const uint32_t left = Pixel(pixels, 21, kSize / 2), right = Pixel(pixels, 43, kSize / 2);
    EXPECT_GT((left >> 16) & 0xFF, 120u) << std::hex << left;
    EXPECT_EQ(left & 0xFFFF, 0u) << std::hex << left;
    EXPECT_EQ(right, kBlack) << std::hex << right;
    EXPECT_EQ(Pixel(pixels, 2, 2), kGrey);
}

TEST_F(WorldPixels, OctreeOverlayInOneDrawIsTheSamePicture)
{
    // From inside the root box, off every cel boundary: the batched overlay against one
    // draw per line, as the lines were once drawn.
    Camera.Position = {700, 300, -9500};
    Camera.Rotation = {0.2f, 0.1f, 0};
    Camera.Width = Camera.Height = kSize;
    Render.ShowOctree = true;
    Render.Render(&Camera);
    const std::vector<uint32_t> batched = ReadBack();
    Render.ShowOctree = false;
    ClearTarget();
    Render.Render(&Camera);
    Render.Octree->DebugDraw([this](const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DCOLORVALUE& colour) {
        Render.DrawLine(from, to, colour);
    });
    EXPECT_EQ(ReadBack(), batched);
    EXPECT_GT(std::count(batched.begin(), batched.end(), 0xFF001A00u), 50) << "dark green cels";
}

TEST_F(WorldPixels, EditorIconsShowTheirMarkers)
{
    // A red light's icon right ahead and a trigger's to its left; no icon textures are
    // loaded (nothing switches them on), so the squares show their colour alone.
    AddLight({0, 0, 100}, 50, 255, 0, 0);
    TKarst3D_TriggerList triggers;
    triggers.Get(triggers.Add("door"))->Pos = {-40, 0, 100};
    Render.Triggers = &triggers;
    Render.ShowEditorIcons = true;
    Camera.Width = Camera.Height = kSize;
    Render.Render(&Camera);
    const std::vector<uint32_t> pixels = ReadBack();
    // 25 units at 100 ahead cover 8 pixels; the light's centre is the middle of the screen.
    EXPECT_TRUE(ColorNear(Pixel(pixels, kSize / 2, kSize / 2), 0xFFFF0000u, 2));
    EXPECT_TRUE(ColorNear(Pixel(pixels, kSize / 2 - 13, kSize / 2), 0xFFFFFFFFu, 2));
    EXPECT_EQ(Pixel(pixels, kSize / 2 - 7, kSize / 2), kGrey) << "between the two squares";
    Render.Triggers = nullptr;
}

// True when some pixel of the rows y0..y1 is not the colour.
bool RowsShowOtherThan(const std::vector<uint32_t>& pixels, UINT width, UINT y0, UINT y1, uint32_t colour)
{
    for (UINT y = y0; y <= y1; ++y)
        for (UINT x = 0; x < width; ++x)
            if ((pixels[y * width + x] | 0xFF000000u) != colour)
                return true;
    return false;
}

// The proving-ground map through the engine: the valley's terrain with its baked lights and
// splat layers, the ruin's lightmaps baked at load, the sky box behind everything and the
// watcher camera's picture in its render target.
TEST(WorldMap, ProvingGroundThroughTheEngine)
{
    constexpr int kWide = 96, kHigh = 72;
    Karst3DLogForm().Clear();
    {
        EngineRig engine(TestSupport::GameDataDir() + "../");
        EngineScope global(*engine);
        ASSERT_TRUE(engine.Open(kWide, kHigh, false)) << engine.Error;
        engine->SetOption(eoLightmapOnLoad, 1); // bake lightmaps after the load
        ASSERT_TRUE(engine->LoadMap("Data\\Maps\\Proving.map"));
        ASSERT_EQ(engine->Terrain->Count(), 1);
        const TKarst3D_Terrain& valley = *engine->Terrain->Terrains[0];
        EXPECT_TRUE(valley.IsBuilt());
        EXPECT_TRUE(valley.UseSplat);
        ASSERT_EQ(valley.SplatLayers.size(), 2u);
        EXPECT_NE(valley.SplatLayers[1].TextureIndex, -1);
        ASSERT_EQ(engine->Geometry->Count(), 6);
        for (const auto& block : engine->Geometry->Objects)
            EXPECT_EQ(block->LightmapName.rfind("*LightMaps\\", 0), 0u) << block->Name;
        ASSERT_EQ(engine->CameraList->Count(), 1);
        ASSERT_TRUE(engine->Render->SkyboxDummy);
        EXPECT_EQ(engine->Render->SkyboxDummy->Name, "SkyCentre");
        EXPECT_EQ(engine->Triggers->Count(), 1);
        for (const std::string& line : Karst3DLogForm().Lines())
            EXPECT_EQ(line.rfind("ERROR> ", 0), std::string::npos) << line;

        engine->Camera->Position = {0, 600, -1600};
        engine->Camera->Rotation = {0, 0.3f, 0};
        auto frame = [&](bool sky) {
            engine->SetOption(eoUseSkybox, sky ? 1 : 0);
            std::vector<uint32_t> pixels;
            for (int k = 0; k < 2; ++k) { // the first frame starts from the device defaults
                EXPECT_TRUE(engine->BeginFrame());
                engine->Frame(0.016f);
                if (k == 1) {
                    UINT width = 0;
                    pixels = BackBufferPixels(engine.Device(), width);
                }
                engine->EndFrame();
            }
            return pixels;
        };
        const std::vector<uint32_t> withSky = frame(true), withoutSky = frame(false);
        // Without the sky box the sky is the clear colour; with it, the dusk picture.
        EXPECT_FALSE(RowsShowOtherThan(withoutSky, kWide, 0, 3, kBlack));
        EXPECT_TRUE(RowsShowOtherThan(withSky, kWide, 0, 3, kBlack));
        // The valley floor at the bottom of the screen is lit grass either way.
        const uint32_t ground = withSky[(kHigh - 3) * kWide + kWide / 2] | 0xFF000000u;
        EXPECT_GT((ground >> 8) & 0xFF, 20u) << std::hex << ground;
        EXPECT_EQ(ground, withoutSky[(kHigh - 3) * kWide + kWide / 2] | 0xFF000000u);

        // The watcher looks down the valley from the north: its picture is not one colour.
        TKarst3D_RenderTarget* monitor = engine->CameraList->Cameras[0]->Texture;
        ASSERT_TRUE(monitor != nullptr && monitor->Texture);
        ComPtr<IDirect3DSurface9> level;
        ASSERT_EQ(monitor->Texture->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf()), D3D_OK);
        UINT width = 0;
        std::vector<uint32_t> seen = SurfacePixels(engine.Device(), level.Get(), width);
        ASSERT_EQ(width, 128u);
        EXPECT_TRUE(RowsShowOtherThan(seen, width, 100, 127, seen[127 * 128] | 0xFF000000u));
        EXPECT_TRUE(RowsShowOtherThan(seen, width, 100, 127, kBlack));
        engine->CameraList->Clear();
    }
    Karst3DLogForm().Clear();
}
}
