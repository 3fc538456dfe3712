// The scene pass drawn for real with the software rasteriser and read back.
#include "EngineScope.h"
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DDummyAssign.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLog.h"
#include "Karst3DTexture.h"
#include "Karst3DVertexDefs.h"
#include "RenderPixelRig.h"
#include "TestSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int kSize = 64;
constexpr D3DCOLOR kWhite = 0xFFFFFFFFu, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu;

// Puts hand-built walls and mesh instances straight into the geometry, bypassing the map loader,
// so a test knows exactly which triangles should reach the pixels it reads back.
class RenderPixels : public RenderPixelRig
{
protected:
    void SetUp() override
    {
        RenderPixelRig::SetUp();
        // With lighting off the vertex colours reach the screen unchanged, so the tests can name
        // the exact colour they expect. The clear to opaque black gives the background that they
        // compare undrawn pixels with.
        Render.UseLighting = false;
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    }

    // Copies the vertices byte for byte into a new buffer, so the layout of Vertex must match fvf.
    // The checks are EXPECT because gtest's ASSERT works only in functions that return void.
    template <typename Vertex> ComPtr<IDirect3DVertexBuffer9> Filled(const std::vector<Vertex>& vertices, DWORD fvf)
    {
        ComPtr<IDirect3DVertexBuffer9> buffer;
        UINT bytes = UINT(vertices.size() * sizeof(Vertex));
        EXPECT_EQ(Dev->CreateVertexBuffer(bytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED,
                                          buffer.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        void* data = nullptr;
        EXPECT_EQ(buffer->Lock(0, bytes, &data, 0), D3D_OK);
        std::memcpy(data, vertices.data(), bytes);
        buffer->Unlock();
        return buffer;
    }
    // Two triangles covering x0..x1, y0..y1 at depth z, in the form make(x, y, z).
    template <typename Vertex, typename Make>
    static std::vector<Vertex> Square(float x0, float y0, float x1, float y1, float z, Make make)
    {
        // Top left, top right, bottom left, then top right, bottom right, bottom left: both
        // triangles share one diagonal and wind the same way.
        return {make(x0, y1, z), make(x1, y1, z), make(x0, y0, z), make(x1, y1, z), make(x1, y0, z), make(x0, y0, z)};
    }
    // A white square facing the origin at depth z. Built is set by hand because the vertex buffer
    // is filled here directly, from the square and not from the object's Vertices.
    void AddWall(float halfSize, float z)
    {
        auto make = [](float x, float y, float zz) { return TKarst3D_LightmapVertex{x, y, zz, kWhite, 0, 0, 0, 0}; };
        auto object = std::make_unique<TKarst3D_Object>(1, true);
        object->Vertices = {{-halfSize, halfSize, z}};
        // An upper bound on the distance from the origin to a corner: for a half size of 10 at
        // depth 100 it gives 120, while the corners are about 101 away.
        object->Radius = 2 * halfSize + z;
        object->TriangleCount = 2;
        object->Cull = D3DCULL_NONE;
        object->VertexBuffer = Filled(
            Square<TKarst3D_LightmapVertex>(-halfSize, -halfSize, halfSize, halfSize, z, make), kFVFLightmapVertex);
        object->Built = true;
        Geometry.Objects.push_back(std::move(object));
    }
    // A one-level mesh whose square of the colour lies at offsetX..offsetX + 20 in its own space.
    int32_t AddSquareMesh(float offsetX, D3DCOLOR colour)
    {
        auto make = [colour](float x, float y, float z) { return TKarst3D_LitVertex{x, y, z, 0, 0, -1, colour, 0, 0}; };
        auto mesh = std::make_unique<TKarst3D_Mesh>(7);
        TKarst3D_MeshLOD& lod = mesh->LODs[size_t(mesh->AddLOD(0))];
        // The radius stays 1 however far offsetX moves the square, so culling follows the
        // instance's position and not the place where the square appears. ACulledAndADrawnInstance
        // depends on this difference.
        lod.Radius = 1;
        lod.Object->Cull = D3DCULL_NONE;
        lod.Object->TriangleCount = 2;
        lod.Object->VertexBuffer =
            Filled(Square<TKarst3D_LitVertex>(offsetX, -10, offsetX + 20, 10, 0, make), kFVFLitVertex);
        lod.Object->Built = true;
        auto& meshes = Geometry.GetMeshList()->Meshes;
        meshes.push_back(std::move(mesh));
        return int32_t(meshes.size()) - 1;
    }
    // Needs a mesh index from AddSquareMesh, so the mesh has to be added first. Ready is set by
    // hand, as the instance does not go through a loader.
    void AddInstance(int32_t mesh, const D3DXVECTOR3& pos)
    {
        auto instance = std::make_unique<TKarst3D_MeshInfo>("i", 1);
        instance->MeshIndex = mesh;
        instance->MeshList = Geometry.GetMeshList();
        instance->Ready = true;
        instance->Pos = pos;
        Geometry.GetMeshList()->Instances.push_back(std::move(instance));
    }
};

TEST_F(RenderPixels, FogColourAtAKnownDistance)
{
    // A wall 100 units ahead, its corners 101 away: linear range fog from 50 to 150 leaves
    // 49 % of the white and mixes in 51 % of the red fog.
    AddWall(10, 100);
    // The text holds fixed-point numbers, 100000 to the unit: begin is 50, end is 150 and r is
    // full red.
    Fog.LoadFromText("{?FOG\nenabled=true\nbegin=5000000\nend=15000000\nr=100000\nEND}\n");
    Render.Render(&Camera);
    std::vector<uint32_t> pixels = ReadBack();
    // At a corner the fog leaves (150 - 101) / 100 = 0.49 of the white, and 0.49 * 255 is about
    // 125 in green and blue. Red stays at 255, since wall and fog both have it in full. The
    // tolerance of 4 also covers a factor of 0.50, or 127, for the centre's own distance of 100.
    const uint32_t fogged = 125;
    EXPECT_TRUE(ColorNear(Pixel(pixels, kSize / 2, kSize / 2), D3DCOLOR_ARGB(255, 255, fogged, fogged), 4));
    EXPECT_EQ(Pixel(pixels, 1, 1), 0xFF000000u); // outside the wall: the clear colour
    EXPECT_EQ(Render.GetPolyCount(), 2);

    // The map's fog off: the same wall is plain white.
    Fog.Reset();
    // Without this clear the fogged pixels and depths of the first pass would still lie under the
    // second one.
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    Render.Render(&Camera);
    pixels = ReadBack();
    EXPECT_TRUE(ColorNear(Pixel(pixels, kSize / 2, kSize / 2), kWhite, 2));
}

TEST_F(RenderPixels, ACulledAndADrawnInstance)
{
    // Drawn: a green square left of the centre. Culled: an instance standing far to the
    // left, outside the view, whose square would land right of the centre; its sphere is
    // outside the frustum, so it is not drawn.
    AddInstance(AddSquareMesh(-10, kGreen), {-20, 0, 100});
    // The two squares mirror each other: green covers x from -20 - 10 = -30 to -10, blue from
    // -1000 + 1010 = 10 to 30. Blue would therefore be visible if it were drawn, and a black pixel
    // there shows that the culling left it out.
    AddInstance(AddSquareMesh(1010, kBlue), {-1000, 0, 100});
    Render.Render(&Camera);
    std::vector<uint32_t> pixels = ReadBack();
    const UINT leftOfCentre = kSize / 2 - 5, rightOfCentre = kSize / 2 + 5;
    EXPECT_TRUE(ColorNear(Pixel(pixels, leftOfCentre, kSize / 2), kGreen, 2));
    EXPECT_EQ(Pixel(pixels, rightOfCentre, kSize / 2), 0xFF000000u);
    // Two triangles, those of the green square alone.
    EXPECT_EQ(Render.GetPolyCount(), 2);

    // Widen the culled instance's sphere so it reaches into view: now it is drawn too.
    Geometry.GetMeshList()->Meshes[1]->LODs[0].Radius = 1000;
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    Render.Render(&Camera);
    pixels = ReadBack();
    EXPECT_TRUE(ColorNear(Pixel(pixels, rightOfCentre, kSize / 2), kBlue, 2));
    // Two squares of two triangles. The count covers the latest Render only; carried over from the
    // first pass it would be 6.
    EXPECT_EQ(Render.GetPolyCount(), 4);
}
}

namespace
{
// Draws one scene twice, with state caching on and then off, and wants identical pixels. Wall,
// mesh instance, fog and a separate quad follow one another so that the device state has to change
// between draws.
TEST_F(RenderPixels, TheSameFrameWithTheStateCacheOff)
{
    AddWall(10, 100);
    AddInstance(AddSquareMesh(-10, kGreen), {-20, 0, 90});
    Fog.LoadFromText("{?FOG\nenabled=true\nbegin=5000000\nend=15000000\ng=100000\nEND}\n");
    Render.Render(&Camera);
    // The quad comes after the scene pass, so it starts from whatever state that pass left on the
    // device.
    Render.DrawQuadUV(TKarst3D_UVQuad{{{1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {0, -1, 0}}, {}, {}}, {20, 5, 80}, {0, 0, 0},
                      {10, 10, 1});
    std::vector<uint32_t> cached = ReadBack();
    Dev->SetStateCaching(false);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    Render.Render(&Camera);
    Render.DrawQuadUV(TKarst3D_UVQuad{{{1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {0, -1, 0}}, {}, {}}, {20, 5, 80}, {0, 0, 0},
                      {10, 10, 1});
    // No tolerance here: both passes run the same calls on the same device, so each pixel has to
    // match.
    EXPECT_EQ(ReadBack(), cached);
    // Two empty frames would be equal as well, so this makes sure that something was drawn at the
    // centre.
    EXPECT_NE(Pixel(cached, kSize / 2, kSize / 2), 0xFF000000u);
}
}

namespace
{
// A map's wall and fog read by the engine and drawn by its frame on a real window.
TEST(RenderEngineFrame, AMapWithFogThroughTheEngine)
{
    Karst3DLogForm().Clear();
    {
        // Declaration order matters: the locals are destroyed in reverse, first the scope, then
        // the engine, then the directory it was given. The inner block ends all three before the
        // log is cleared.
        TestSupport::ScratchDir scratch;
        EngineRig engine(scratch.Path().string());
        EngineScope global(*engine);
        ASSERT_TRUE(engine.Open(kSize, kSize)) << engine.Error;
        ASSERT_FALSE(engine.Device()->IsHeadless());
        // The same wall as AddWall(10, 100), in units of 100000: corners at 10 and -10, depth 100.
        // Its two faces share the edge from V1 to V2, and the fog is that of
        // FogColourAtAKnownDistance, so the same 125 is expected.
        const std::string map = "Karst3D v0.9 (DX9.2006)\n"
                                "{?OBJECT\nobject=Wall\ncull=1\n"
                                "vector=(-1000000,1000000,10000000);(1000000,1000000,10000000);"
                                "(-1000000,-1000000,10000000);(1000000,-1000000,10000000);\n"
                                "vertex=V0(0,0);V1(100000,0);V2(0,100000);\n"
                                "vertex=V1(100000,0);V3(100000,100000);V2(0,100000);\nEND}\n"
                                "{?FOG\nenabled=true\nbegin=5000000\nend=15000000\nr=100000\nEND}\n";
        ASSERT_TRUE(engine->LoadMapFromText(map, "wall.map"));
        ASSERT_EQ(engine->Geometry->Count(), 1);
        for (int frame = 0; frame < 2; ++frame) { // the first frame starts from the device defaults
            ASSERT_TRUE(engine->BeginFrame());
            engine->Frame(0.016f);
            // Only the first frame is ended in the loop. The second stays open until the back
            // buffer has been read.
            if (frame == 0)
                engine->EndFrame();
        }
        UINT width = 0;
        std::vector<uint32_t> pixels = BackBufferPixels(engine.Device(), width);
        engine->EndFrame();
        // The alpha bits are forced on because only the colour matters here. Rows are stepped by
        // the width that was read back, not by kSize.
        EXPECT_TRUE(ColorNear(pixels[size_t(kSize / 2) * width + kSize / 2] | 0xFF000000u,
                              D3DCOLOR_ARGB(255, 255, 125, 125), 4));
        EXPECT_EQ(pixels[width + 1] | 0xFF000000u, 0xFF000000u);
        EXPECT_EQ(engine->Render->GetPolyCount(), 2);
    }
    Karst3DLogForm().Clear();
}
}

namespace
{
// A render-target camera at a dummy sees the wall the main camera turns away from.
TEST(RenderEngineFrame, ARenderTargetCameraDrawsIntoItsTexture)
{
    Karst3DLogForm().Clear();
    {
        TestSupport::ScratchDir scratch;
        EngineRig engine(scratch.Path().string());
        EngineScope global(*engine);
        ASSERT_TRUE(engine.Open(kSize, kSize)) << engine.Error;
        const std::string map = "Karst3D v0.9 (DX9.2006)\n"
                                "{?OBJECT\nobject=Wall\ncull=1\n"
                                "vector=(-1000000,1000000,10000000);(1000000,1000000,10000000);"
                                "(-1000000,-1000000,10000000);(1000000,-1000000,10000000);\n"
                                "vertex=V0(0,0);V1(100000,0);V2(0,100000);\n"
                                "vertex=V1(100000,0);V3(100000,100000);V2(0,100000);\nEND}\n";
        ASSERT_TRUE(engine->LoadMapFromText(map, "target.map"));
        TKarst3D_DummyActor* dummy = engine->Dummies->Get(engine->Dummies->Add("Monitor", 0));
        dummy->Vars = {
            {"Engine.Class", "RenderTargetCamera"}, {"Texture", "monitor"}, {"Width", "32"}, {"Height", "32"}};
        // Reads the variables set above, so they have to be in place first. The camera and its
        // texture exist straight after this call, before a frame is drawn.
        ApplyDummyClasses(*engine);
        ASSERT_EQ(engine->CameraList->Count(), 1);
        TKarst3D_RenderTarget* target = engine->CameraList->Cameras[0]->Texture;
        ASSERT_TRUE(target != nullptr && target->Texture);
        engine->Camera->Rotation = {3.14159265f, 0, 0}; // the main camera looks the other way

        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(engine->BeginFrame());
            engine->Frame(0.016f);
            engine->EndFrame();
        }
        IDirect3DDevice9* device = engine.Device();
        ComPtr<IDirect3DSurface9> level;
        ASSERT_EQ(target->Texture->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf()), D3D_OK);
        UINT width = 0;
        std::vector<uint32_t> pixels = SurfacePixels(device, level.Get(), width);
        ASSERT_EQ(width, 32u);
        // The map has no fog, so the wall is plain white at the centre, texel (16, 16). Texel (1,
        // 1) lies outside the wall and shows the black background.
        EXPECT_TRUE(ColorNear(pixels[16 * 32 + 16] | 0xFF000000u, kWhite, 2));
        EXPECT_EQ(pixels[1 * 32 + 1] | 0xFF000000u, 0xFF000000u);
        ComPtr<IDirect3DSurface9> back;
        ASSERT_EQ(device->GetRenderTarget(0, back.ReleaseAndGetAddressOf()), D3D_OK);
        // The camera pass must hand the device back: the back buffer has to be the render target
        // again once the frame is over.
        EXPECT_TRUE(back->IsBackBuffer());
        // The cameras go while the engine and its device still exist. The surface pointers,
        // declared after the engine, are also released before it.
        engine->CameraList->Clear();
    }
    Karst3DLogForm().Clear();
}
}

namespace
{
// Sprite instances drawn in runs against the same instances drawn one by one: the same picture
// from fewer draws, lit by the scene ambient as the game lights them, unlit, and fogged.
class MeshRunPixels : public RenderPixelRig, public ::testing::WithParamInterface<int>
{
protected:
    enum Scene
    {
        scLit,
        scUnlit,
        scFogged
    };
    void SetUp() override
    {
        RenderPixelRig::SetUp();
        Render.Ambient = {1, 1, 1, 1}; // as the game sets it after a level load
        Render.UseLighting = GetParam() != scUnlit;
        if (GetParam() == scFogged)
            Fog.LoadFromText("{?FOG\nenabled=true\nbegin=2000000\nend=9000000\nb=100000\nEND}\n");
        Sprite = AddSpriteMesh();
    }
    // An 8 x 8 texture of the colour whose alpha falls from the top row to the bottom one.
    int32_t AddTexture(uint32_t rgb)
    {
        const int32_t index = Textures.Add(tkStatic);
        auto* texture = dynamic_cast<TKarst3D_StaticTexture*>(Textures.Get(index));
        EXPECT_TRUE(texture->CreateEmpty(&Screen, 8, 8, "t" + std::to_string(index)));
        std::vector<uint32_t> texels(64);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = (uint32_t(255 - (i / 8) * 24) << 24) | (rgb ^ uint32_t(i * 0x030201));
        EXPECT_TRUE(texture->WriteTexels(texels));
        return index;
    }
    // A tinted sprite, as the game places its figures.
    TKarst3D_MeshInfo& AddSprite(const D3DXVECTOR3& pos, const D3DXVECTOR3& scale, int32_t texture)
    {
        TKarst3D_MeshInfo& sprite = AddInstance(Sprite, pos, texture);
        sprite.Scale = scale;
        sprite.UseColour = true;
        sprite.Colour = {1, 1, 1, 1};
        return sprite;
    }
    // The mesh pass alone over a cleared target, in runs or one by one; the draws it made.
    std::vector<uint32_t> Draw(bool runs, uint64_t& draws)
    {
        Render.BatchMeshRuns = runs;
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
        Dev->ResetStatistics();
        Render.RenderScene(&Camera, true, false, false, false, false, false);
        D3D9Statistics statistics;
        Dev->GetStatistics(&statistics);
        draws = statistics.Draws;
        return ReadBack();
    }

    // The pixels where two pictures differ by more than one step in a channel.
    static size_t Apart(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        size_t apart = 0;
        for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            apart += ColorNear(a[i], b[i], 1) ? 0 : 1;
        return apart + std::max(a.size(), b.size()) - std::min(a.size(), b.size());
    }

    int32_t Sprite = -1;
};

TEST_P(MeshRunPixels, RunsDrawWhatTheInstancesDrawOneByOne)
{
    const int32_t a = AddTexture(0xC04020), b = AddTexture(0x2080E0);
    const D3DXVECTOR3 square{16, 16, 16};
    // Overlapping sprites of one texture (one mirrored and stretched), two with another tint, one
    // of the other texture, then the first texture again around a hidden and a culled sprite, and
    // one drawn with the depth test.
    AddSprite({-20, -24, 40}, square, a);
    AddSprite({-12, -20, 40}, square, a);
    AddSprite({-4, -16, 40}, {16, 24, 16}, a).Rot = {3.14159265f, 0, 0};
    AddSprite({6, -24, 40}, square, a).Colour = {1, 0.5f, 0.25f, 1};
    AddSprite({12, -18, 40}, square, a).Colour = {1, 0.5f, 0.25f, 1};
    AddSprite({18, -10, 40}, square, b);
    AddSprite({-16, 0, 40}, square, a);
    AddSprite({-8, 2, 40}, square, a).Shown = false;
    AddSprite({-1000, 0, 40}, square, a);
    AddSprite({0, 4, 40}, square, a);
    AddSprite({10, 6, 40}, {8, 8, 8}, a).UseColour = false;

    uint64_t oneByOne = 0, inRuns = 0;
    const std::vector<uint32_t> expected = Draw(false, oneByOne);
    const int32_t polygons = Render.GetPolyCount();
    const std::vector<uint32_t> drawn = Draw(true, inRuns);
    EXPECT_EQ(Apart(drawn, expected), 0u);
    EXPECT_EQ(Render.GetPolyCount(), polygons);
    EXPECT_EQ(oneByOne, 9u);
    EXPECT_EQ(inRuns, 5u); // three, two, one, two (the hidden and culled ones between), one
    EXPECT_NE(Pixel(drawn, kSize / 2, kSize / 2), 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Scenes, MeshRunPixels, ::testing::Values(0, 1, 2));

// A run of one sprite keeps its own draw; a longer one goes out in one draw, or in as many as the
// quad ring's cycles hold it.
TEST_P(MeshRunPixels, ARunOfSpritesIsOneDrawPerRingFull)
{
    const int32_t texture = AddTexture(0x40C060);
    const int perRing = int(TKarst3D_Render::kQuadRingBytes / (6 * sizeof(TKarst3D_LitVertex)));
    struct Case
    {
        int Sprites;
        uint64_t Draws;
    };
    for (const Case& c : {Case{1, 1}, Case{100, 1}, Case{perRing, 1}, Case{perRing + 1, 2}, Case{700, 3}}) {
        SCOPED_TRACE(c.Sprites);
        Geometry.GetMeshList()->Instances.clear();
        for (int i = 0; i < c.Sprites; ++i)
            AddSprite({float(i % 49) - 24, float(i % 37) - 24, 40}, {8, 8, 8}, texture);
        uint64_t oneByOne = 0, inRuns = 0;
        const std::vector<uint32_t> expected = Draw(false, oneByOne);
        EXPECT_EQ(Apart(Draw(true, inRuns), expected), 0u);
        EXPECT_EQ(oneByOne, uint64_t(c.Sprites));
        EXPECT_EQ(inRuns, c.Draws);
        EXPECT_EQ(Render.GetPolyCount(), 2 * c.Sprites);
    }
}
}
