/*
 * Runs the renderer against a device that records calls instead of drawing, then compares the
 * recorded draws, states, bindings and buffer bytes with what each scene should give. A test fills
 * the shared lists of objects, terrains, mesh instances and lights, runs a whole frame or a Pass
 * whose three flags pick meshes, geometry and terrain, and reads the record back through helpers
 * such as Draws and StageAtDraws. The record keeps growing until it is cleared, so tests that
 * compare several passes clear it before each one. Later fixtures add a sky dummy, direct quad and
 * line drawing, and runs of sprites that share the quad ring.
 */
#include "Karst3DDummyActor.h"
#include "Karst3DCallTrace.h"
#include "Karst3DUtils.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"
#include "RenderTestScene.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
// Covers the two early exits: a renderer that has a screen but was never initialized, and an
// initialized one given no camera. Neither may touch the device.
TEST_F(RenderScene, NothingBeforeInitializeOrWithoutACamera)
{
    TKarst3D_Render fresh;
    // A marker value: a pass that began and reset its counter would replace the 7, since there is
    // nothing in the scene to count.
    fresh.PolyCount = 7;
    fresh.Screen = &Screen;
    fresh.Render(&Camera);
    Render.PolyCount = 7;
    Render.Render(nullptr);
    EXPECT_TRUE(Device->Calls.empty());
    EXPECT_EQ(fresh.GetPolyCount(), 7);
    EXPECT_EQ(Render.GetPolyCount(), 7);
}

TEST_F(RenderScene, FullPassOrderAndTheStateItLeaves)
{
    AddObject({0, 0, 100}, 10);
    AddInstance(AddMesh({0}), {0, 0, 200});
    Particles.Add("Sparks");
    Render.MinFilter = 1;
    Render.MipFilter = 3;
    Render.ShowOctree = true;
    Render.ShowEditorIcons = true;
    std::vector<std::string> calls;
    CallTrace = &calls;
    // Moves the camera off the origin so that the view matrix differs from the identity. The
    // checks below could not otherwise tell a view transform that was set from one left at its
    // default.
    Camera.Position = {0, 0, -50};
    Render.Render(&Camera);
    // The trace pointer refers to a local vector, so it is cleared before the test ends. Left set,
    // later traced calls would write to a destroyed object.
    CallTrace = nullptr;

    // Two triangles from the object and five from the mesh level. The octree and icon overlays
    // were switched on too but add nothing to the count.
    EXPECT_EQ(Render.GetPolyCount(), 2 + 5);
    EXPECT_EQ(Render.Camera, &Camera);
    EXPECT_EQ(Device->State(D3DRS_FOGENABLE), DWORD(FALSE));
    EXPECT_EQ(Device->State(D3DRS_LIGHTING), DWORD(FALSE));
    D3DMATRIX world = Device->Matrix(D3DTS_WORLD), view = Device->Matrix(D3DTS_VIEW), camView;
    Camera.GetViewMatrix(camView);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(world.m[r][c], r == c ? 1.0f : 0.0f);
            EXPECT_EQ(view.m[r][c], camView.m[r][c]);
        }
    // The minification filter reaches as far as sampler 7, while the mip filter is expected on
    // sampler 0 and must not appear on sampler 1.
    DWORD filter = 0;
    Device->GetSamplerState(7, D3DSAMP_MINFILTER, &filter);
    EXPECT_EQ(filter, 1u);
    Device->GetSamplerState(0, D3DSAMP_MIPFILTER, &filter);
    EXPECT_EQ(filter, 3u);
    Device->GetSamplerState(1, D3DSAMP_MIPFILTER, &filter);
    EXPECT_NE(filter, 3u);

    // Geometry, then the mesh instance, then the emitter and the overlays; the fog is on
    // for the scene and off after it.
    EXPECT_EQ(Device->RenderStates(D3DRS_FOGENABLE), (std::vector<DWORD>{FALSE, TRUE, FALSE}));
    std::vector<DWORD> fvfs;
    for (const DrawCall& call : Device->Of(DrawCall::FVF))
        fvfs.push_back(call.A);
    EXPECT_EQ(fvfs, (std::vector<DWORD>{kFVFLightmapVertex, kFVFLightmapVertex, kFVFLitVertex, kFVFLitVertex,
                                        kFVFLitVertex, kFVFLitVertex})); // the last two: octree, icons
    std::vector<std::string> drawing;
    // Finding the prefix at position 0 is a starts-with test. Other traced calls are dropped, so
    // the comparison checks only the order of the overlays.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(drawing),
                 [](const std::string& call) { return call.rfind("Render.", 0) == 0 || call == "QuadTree.DebugDraw"; });
    EXPECT_EQ(drawing, (std::vector<std::string>{"QuadTree.DebugDraw", "Render.DrawEditorIcons"}));
}

// Runs one wall and one terrain through the four combinations of textures and lighting. The wall
// has both a texture and a lightmap, so each combination must bind a different pair of stages.
TEST_F(RenderScene, GeometryAndTerrainBindingTable)
{
    int32_t wall = AddTexture(), lightmap = AddTexture(), ground = AddTexture();
    TKarst3D_Object& object = AddObject({0, 0, 100}, 10);
    object.TextureIndex = wall;
    object.LightmapIndex = lightmap;
    auto terrain = std::make_unique<TKarst3D_Terrain>();
    terrain->Built = true;
    terrain->TriangleCount = 8;
    terrain->TextureIndex = ground;
    terrain->VertexBuffer = Buffer(8, 32);
    Terrain.Terrains.push_back(std::move(terrain));
    const void* none = nullptr;
    const struct
    {
        bool Textures, Lighting;
        const void *Stage0, *Stage1; // at the geometry draw
    } cases[] = {
        {true, true, DeviceTexture(wall), DeviceTexture(lightmap)},
        {true, false, DeviceTexture(wall), none},
        {false, true, DeviceTexture(lightmap), none}, // the lightmap alone goes on stage 0
        {false, false, none, none},
    };
    for (const auto& c : cases) {
        Render.UseTextures = c.Textures;
        Render.UseLighting = c.Lighting;
        Device->Calls.clear();
        Pass(false, true, true);
        // One entry per draw, holding what was bound at that moment. Geometry is drawn before
        // terrain, so index 0 is the wall and index 1 the ground.
        std::vector<const void*> stage0 = StageAtDraws(0), stage1 = StageAtDraws(1);
        ASSERT_EQ(stage0.size(), 2u);
        EXPECT_EQ(stage0[0], c.Stage0) << c.Textures << c.Lighting;
        EXPECT_EQ(stage1[0], c.Stage1) << c.Textures << c.Lighting;
        if (c.Textures) {
            EXPECT_EQ(stage0[1], DeviceTexture(ground)) << c.Lighting; // the terrain's own texture
        }
        // The count starts afresh with each pass: two for the wall plus eight for the terrain
        // gives 10 in every case, not a running total.
        EXPECT_EQ(Render.GetPolyCount(), 2 + 8);
        // Baked terrain colours light it with lighting on; ambient white with it off.
        EXPECT_EQ(Device->State(D3DRS_COLORVERTEX), DWORD(c.Lighting ? TRUE : FALSE));
    }
    // The terrain material's ambient has no blue.
    std::vector<DrawCall> materials = Device->Of(DrawCall::Material);
    // The record is cleared at the start of each case, so these materials come from the last one,
    // with textures and lighting both off.
    ASSERT_FALSE(materials.empty());
    EXPECT_EQ(materials[0].MaterialValue.Ambient.b, 0.0f);
    EXPECT_EQ(materials[0].MaterialValue.Ambient.a, 1.0f);
    EXPECT_EQ(materials[0].MaterialValue.Power, 0.5f);
}

// Each splat layer with a texture draws the whole terrain again. The layer with index -1 is
// skipped, so 3 triangles times 2 layers gives 6. The second terrain is never marked built and has
// no vertex buffer, and it must add no draw.
TEST_F(RenderScene, SplatLayersDrawOncePerUsableLayer)
{
    int32_t first = AddTexture(), second = AddTexture();
    auto terrain = std::make_unique<TKarst3D_Terrain>();
    terrain->Built = true;
    terrain->TriangleCount = 3;
    terrain->UseSplat = true;
    terrain->SplatLayers = {{first, "a"}, {-1, "missing"}, {second, "b"}};
    terrain->VertexBuffer = Buffer(3, 32);
    Terrain.Terrains.push_back(std::move(terrain));
    auto unbuilt = std::make_unique<TKarst3D_Terrain>();
    Terrain.Terrains.push_back(std::move(unbuilt));
    Pass(false, false, true);
    EXPECT_EQ(StageAtDraws(0), (std::vector<const void*>{DeviceTexture(first), DeviceTexture(second)}));
    EXPECT_EQ(Render.GetPolyCount(), 6);
}

TEST_F(RenderScene, GeometryCullingUsesTheStoredSphere)
{
    // Five candidates, of which only the first and third may be drawn. The last two stand in plain
    // view, so their flags alone keep them out.
    AddObject({0, 0, 100}, 1);   // in view
    AddObject({0, 0, -100}, 1);  // behind the camera
    AddObject({-20, 0, -5}, 30); // centre outside, sphere reaches into view
    AddObject({0, 0, 100}, 1).Renderable = false;
    AddObject({0, 0, 100}, 1).Built = false;
    Pass(false, true, false);
    std::vector<const void*> drawn = DrawnBuffers();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], Geometry.Objects[0]->VertexBuffer.Get());
    EXPECT_EQ(drawn[1], Geometry.Objects[2]->VertexBuffer.Get());
    for (const DrawCall& stream : Device->Of(DrawCall::Stream))
        EXPECT_EQ(stream.C, 32u);
    // The two 2s belong to the two drawn objects. The three rejected ones leave no cull mode
    // behind, so rejection comes before any state is set for an object.
    EXPECT_EQ(Device->RenderStates(D3DRS_CULLMODE), (std::vector<DWORD>{D3DCULL_NONE, 2, 2}));
}

TEST_F(RenderScene, WireframeLeavesFogOffAndTheCullModeAlone)
{
    // Cull mode 3 differs from the mesh's 2, so a 3 in the record would show that the geometry had
    // set its own mode in wireframe.
    AddObject({0, 0, 100}, 10).Cull = 3;
    AddInstance(AddMesh({0}), {0, 0, 100}).UseColour = true;
    Render.Wireframe = true;
    Pass(true, true, false);
    EXPECT_EQ(Device->RenderStates(D3DRS_FILLMODE), (std::vector<DWORD>{D3DFILL_WIREFRAME}));
    for (DWORD fog : Device->RenderStates(D3DRS_FOGENABLE))
        EXPECT_EQ(fog, DWORD(FALSE));
    // The pass turns depth writes off right after the fill mode (bindings through the
    // texture cache set them with their blend mode); the coloured instance turns them off
    // and back on around its draw.
    auto fill = std::find_if(Device->Calls.begin(), Device->Calls.end(), [](const DrawCall& call) {
        return call.What == DrawCall::RenderState && call.A == D3DRS_FILLMODE;
    });
    ASSERT_NE(fill, Device->Calls.end());
    // The next two checks read the call after the fill mode, so the iterator must not be at the
    // end.
    ASSERT_TRUE(fill + 1 != Device->Calls.end());
    EXPECT_EQ((fill + 1)->A, DWORD(D3DRS_ZWRITEENABLE));
    EXPECT_EQ((fill + 1)->B, DWORD(FALSE));
    std::vector<DWORD> writes = Device->RenderStates(D3DRS_ZWRITEENABLE);
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes[writes.size() - 2], DWORD(FALSE));
    EXPECT_EQ(writes.back(), DWORD(TRUE));
    // The geometry keeps the cull mode last set; only the mesh sets its own.
    EXPECT_EQ(Device->RenderStates(D3DRS_CULLMODE), (std::vector<DWORD>{2}));
}

// One pass over instances that are near, far, behind the camera, hidden, without a mesh, with an
// index past the list, and with a mesh that has no levels. Only the near and far ones may draw,
// and the others must be passed over without a fault.
TEST_F(RenderScene, MeshPassLevelsCullingAndMaterials)
{
    // Levels start at distances 0 and 1000, so the instance at 100 uses the first and the one at
    // 2000 the second. They have 5 and 6 triangles, which lets the total show which levels were
    // drawn.
    int32_t mesh = AddMesh({0, 1000}, 3);
    TKarst3D_MeshInfo& near = AddInstance(mesh, {0, 0, 100});
    AddInstance(mesh, {0, 0, 2000});
    AddInstance(mesh, {0, 0, -500}); // behind: culled, sets nothing
    AddInstance(mesh, {0, 0, 100}).Shown = false;
    AddInstance(mesh, {0, 0, 100}).MeshIndex = -1;
    AddInstance(mesh, {0, 0, 100}).MeshIndex = 9; // no such mesh
    int32_t empty = AddMesh({});
    AddInstance(empty, {0, 0, 100});
    // The reference is still valid after the later insertions because the list holds each instance
    // through its own pointer. The scale of 3 in y marks this instance's world matrix for the
    // search at the end.
    near.Scale = {2, 3, 1};
    AddTexture();
    int32_t material = Textures.Add(tkMaterial);
    auto* multi = dynamic_cast<TKarst3D_MultiTexture*>(Textures.Get(material));
    multi->Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    multi->Power = 7;
    Geometry.GetMeshList()->Instances[1]->TextureIndex = material;
    Render.Ambient = {0.25f, 0.5f, 0.75f, 1};
    // The light is 12 units from the far instance, inside the reach of 5 + 10 = 15, and 1912 from
    // the near one, well outside it.
    Lights.GetLight(Lights.Add("by the far one", false))->Pos = {0, 0, 2012};
    Lights.GetLight(0)->Radius = 5; // reached only within 5 + the level radius 10

    Pass(true, false, false);
    std::vector<const void*> drawn = DrawnBuffers();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], LevelBuffer(mesh, 0));
    EXPECT_EQ(drawn[1], LevelBuffer(mesh, 1));
    EXPECT_EQ(Render.GetPolyCount(), 5 + 6);
    EXPECT_EQ(Device->RenderStates(D3DRS_CULLMODE), (std::vector<DWORD>{D3DCULL_NONE, 3}));
    // Two draws but a single vertex format record: the format is set once and shared, not repeated
    // for each instance.
    EXPECT_EQ(Device->Of(DrawCall::FVF).size(), 1u);
    // On and off once in the shadow step; then all lights on for the mesh pass, per instance
    // only those in reach (the light by the far instance), all off at the end.
    std::vector<std::pair<DWORD, DWORD>> switches;
    for (const DrawCall& call : Device->Of(DrawCall::Light))
        switches.emplace_back(call.A, call.B);
    using Switches = std::vector<std::pair<DWORD, DWORD>>;
    // In order: on and off for the shadow step, on for the pass, off for the near instance out of
    // reach, on for the far one, and off at the end.
    EXPECT_EQ(switches, (Switches{{0, TRUE}, {0, FALSE}, {0, TRUE}, {0, FALSE}, {0, TRUE}, {0, FALSE}}));

    // Plain texture: white diffuse and the scene ambient; material: its own colours.
    std::vector<DrawCall> materials = Device->Of(DrawCall::Material);
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_EQ(materials[0].MaterialValue.Diffuse.a, 0.0f);
    EXPECT_EQ(materials[0].MaterialValue.Ambient.g, 0.5f);
    EXPECT_EQ(materials[1].MaterialValue.Diffuse.b, 0.3f);
    EXPECT_EQ(materials[1].MaterialValue.Power, 7.0f);

    // The world transform of each instance is its own matrix.
    std::vector<DrawCall> transforms = Device->Of(DrawCall::Transform);
    // Direct3D matrices keep the translation in the last row, so m[3][2] is z and m[1][1] the y
    // scale of an unrotated instance. Several instances stand at z 100, but only the near one is
    // stretched by 3.
    auto worlds = std::count_if(transforms.begin(), transforms.end(), [](const DrawCall& call) {
        return call.A == D3DTS_WORLD && call.Matrix.m[3][2] == 100 && call.Matrix.m[1][1] == 3;
    });
    EXPECT_EQ(worlds, 1);
}

// An instance with its own colour takes its material from that colour, alpha included. Its draw is
// wrapped in one depth-off and depth-on pair, because draws that follow it still rely on the depth
// test.
TEST_F(RenderScene, ColouredInstancesDrawWithoutDepth)
{
    TKarst3D_MeshInfo& sprite = AddInstance(AddMesh({0}), {0, 0, 100});
    sprite.UseColour = true;
    sprite.Colour = {1, 0, 0, 0.5f};
    Render.UseLighting = false;
    Pass(true, false, false);
    std::vector<DrawCall> materials = Device->Of(DrawCall::Material);
    ASSERT_FALSE(materials.empty());
    EXPECT_EQ(materials.back().MaterialValue.Diffuse.a, 0.5f);
    EXPECT_EQ(materials.back().MaterialValue.Ambient.r, 1.0f);
    EXPECT_EQ(Device->RenderStates(D3DRS_ZENABLE), (std::vector<DWORD>{FALSE, TRUE}));
    EXPECT_EQ(Device->State(D3DRS_ZWRITEENABLE), DWORD(TRUE));
    EXPECT_EQ(Textures.GetCurrent(), -1); // unbound at the end of the pass
}

// Puts the sky dummy 100000 units ahead, so that the instances the tests place around it are sky.
// The Radius variable is left out here and each test adds its own, since the sky pass depends on
// it.
class SkyboxPass : public RenderScene
{
protected:
    void SetUp() override
    {
        RenderScene::SetUp();
        Sky->Name = "sky";
        Sky->Pos = {0, 0, 100000};
        Render.SkyboxDummy = Sky;
        Render.UseSkybox = true;
        Mesh = AddMesh({0});
    }
    // Draws before the depth clear of the sky pass.
    size_t SkyDraws() const
    {
        size_t draws = 0;
        for (const DrawCall& call : Device->Calls) {
            if (call.What == DrawCall::Clear)
                return draws;
            if (call.What == DrawCall::Draw)
                ++draws;
        }
        // With no depth clear there was no sky pass, so whatever was drawn belongs to the main
        // scene and does not count.
        return 0;
    }

    std::shared_ptr<TKarst3D_DummyActor> Sky = std::make_shared<TKarst3D_DummyActor>();
    int32_t Mesh = -1;
};

// The radius bound is exclusive. With 500 around z 100000, the instance 499.9 away is drawn and
// the one exactly 500 away is not.
TEST_F(SkyboxPass, DrawsWhatLiesWithinTheRadius)
{
    Sky->Vars.push_back({"Radius", "500"});
    AddInstance(Mesh, {0, 0, 100499.9f});
    AddInstance(Mesh, {0, 0, 100500});
    Camera.Rotation = {0.1f, 0, 0};
    Render.Render(&Camera);
    EXPECT_EQ(SkyDraws(), 1u);
    std::vector<DrawCall> clears = Device->Of(DrawCall::Clear);
    ASSERT_EQ(clears.size(), 1u);
    // Only depth is cleared between sky and scene. The colour stays as the backdrop, and the fresh
    // depth lets every scene object cover the sky however near the sky meshes were.
    EXPECT_EQ(clears[0].A, DWORD(D3DCLEAR_ZBUFFER));
    EXPECT_EQ(clears[0].C, 1000u); // depth 1.0
    EXPECT_EQ(clears[0].D, 0u);
    EXPECT_EQ(Render.Camera, &Camera);
    EXPECT_EQ(Render.LastMeshIndex, -1); // the main pass drew nothing
}

// A radius that is not a number skips the sky pass but not the frame, and two frames leave one log
// line. With the skybox switched off, even a missing radius adds no further line.
TEST_F(SkyboxPass, WithoutAUsableRadiusItIsSkippedAndLoggedOnce)
{
    AddInstance(Mesh, {0, 0, 100010});
    Sky->Vars.push_back({"Radius", "far"});
    Render.Render(&Camera);
    Render.Render(&Camera);
    EXPECT_TRUE(Device->Of(DrawCall::Clear).empty());
    EXPECT_EQ(Draws().size(), 0u);
    EXPECT_EQ(Karst3DLogForm().Lines().size(), 1u);
    Render.UseSkybox = false;
    Sky->Vars.clear();
    Render.Render(&Camera);
    EXPECT_EQ(Karst3DLogForm().Lines().size(), 1u);
}

TEST_F(RenderScene, InitializeFillsTheBuffers)
{
    // The cast gives access to the written bytes. It yields null if the renderer holds no such
    // buffer, hence the checks before the first use.
    auto* actor = dynamic_cast<DrawRecordingBuffer*>(Render.ActorQuadBuffer.Get());
    auto* line = dynamic_cast<DrawRecordingBuffer*>(Render.LineBuffer.Get());
    ASSERT_NE(actor, nullptr);
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(Render.GUIQuadBuffer);
    ASSERT_TRUE(Render.QuadRing.Buffer);
    D3DVERTEXBUFFER_DESC desc;
    Render.QuadRing.Buffer->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 65536u);
    EXPECT_EQ(desc.Pool, D3DPOOL_SYSTEMMEM);
    EXPECT_EQ(Render.QuadRing.WriteOffset, 0u);

    // Eight vertices of 36 bytes each. The corners lie at plus and minus 0.5, so a scale passed to
    // a draw is the full width or height, and v grows downwards: it is 1 at y -0.5.
    std::vector<uint8_t> bytes = actor->Bytes(0, 288);
    TKarst3D_LitVertex quad[8];
    std::memcpy(quad, bytes.data(), sizeof quad);
    EXPECT_EQ(quad[0].x, 0.5f);
    EXPECT_EQ(quad[0].u, 1.0f);
    EXPECT_EQ(quad[3].x, -0.5f);
    EXPECT_EQ(quad[3].y, -0.5f);
    EXPECT_EQ(quad[3].v, 1.0f);
    EXPECT_EQ(quad[7].y, quad[3].y);
    EXPECT_EQ(quad[1].Color, 0xFFFFFFFFu);
    bytes = line->Bytes(0, 72);
    TKarst3D_LitVertex ends[2];
    std::memcpy(ends, bytes.data(), sizeof ends);
    EXPECT_EQ(ends[1].z, -50.0f);
}

// Makes every vertex buffer creation fail. Initialization still completes: the actor and GUI
// buffers are reported in the log, the other two in message boxes, which are recorded here instead
// of shown.
TEST(RenderBuffers, CreationFailures)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    Karst3DLogForm().Clear();
    auto device = DrawRecordingDevice::Create();
    TVexelScreen screen(nullptr);
    screen.Device = device.Get();
    {
        TKarst3D_Render render;
        device->FailBufferCreation = true;
        render.Initialize({.Screen = &screen});
        EXPECT_TRUE(render.Initialized);
        const TKarst3D_LogLines errors = {"ERROR> Failed to create vertex buffer for actor rendering",
                                          "ERROR> Failed to create vertex buffer for GUI rendering"};
        EXPECT_EQ(Karst3DLogForm().Lines(), errors);
        ASSERT_EQ(boxes.Shown.size(), 2u);
        EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Failed to create vertex buffer for line rendering");
        EXPECT_EQ(boxes.Shown[1].Text, "Critical error: Failed to create vertex buffer for rendering");

        // Every primitive survives its missing buffer and draws nothing.
        device->Calls.clear();
        render.DrawQuad({0, 0, 0}, {0, 0, 0}, {1, 1, 1});
        render.DrawLine({0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1});
        render.DrawQuadUV(TKarst3D_UVQuad{}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1});
        EXPECT_TRUE(device->Of(DrawCall::Draw).empty());
        // The ring position must not move for a quad that was never written.
        EXPECT_EQ(render.QuadRing.WriteOffset, 0u);
    }
    // The application object is shared by the whole process, so a terminate request left by the
    // critical errors would carry over into later tests.
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
    screen.Device = nullptr;
}

// Draws single quads and lines without a scene pass. The quad's corners are in triangle strip
// order: right top, right bottom, left top, left bottom.
class QuadDrawing : public RenderScene
{
protected:
    DrawRecordingBuffer& Ring() { return *dynamic_cast<DrawRecordingBuffer*>(Render.QuadRing.Buffer.Get()); }
    void Quad() { Render.DrawQuadUV(UVQuad, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}); }
    // Taking the last element of an empty list is undefined, so this may be used only after at
    // least one call of the kind was recorded.
    DrawCall LastOf(DrawCall::Kind kind) const { return Device->Of(kind).back(); }

    TKarst3D_UVQuad UVQuad{{{1, 0, 0}, {1, -1, 0}, {0, 0, 0}, {0, -1, 0}}, {1, 1, 0, 0}, {0, 1, 0, 1}};
};

TEST_F(QuadDrawing, TheRingAppendsAndWraps)
{
    Quad();
    EXPECT_EQ(LastOf(DrawCall::Lock).A, 0u);
    EXPECT_EQ(LastOf(DrawCall::Lock).B, 144u);
    // The no-overwrite flag promises the driver that vertices already handed over stay untouched,
    // so it need not wait for earlier draws. That holds because each quad goes behind the previous
    // one.
    EXPECT_EQ(LastOf(DrawCall::Lock).C, DWORD(D3DLOCK_NOOVERWRITE));
    EXPECT_EQ(LastOf(DrawCall::Draw).A, DWORD(D3DPT_TRIANGLESTRIP));
    EXPECT_EQ(LastOf(DrawCall::Draw).B, 0u);
    EXPECT_EQ(LastOf(DrawCall::Draw).C, 2u);
    Quad();
    EXPECT_EQ(LastOf(DrawCall::Lock).A, 144u);
    // The lock offset is in bytes and the draw start in vertices: 144 / 36 = 4.
    EXPECT_EQ(LastOf(DrawCall::Draw).B, 4u);
    EXPECT_EQ(Render.GetPolyCount(), 4);

    // The written corners and their coordinates.
    std::vector<uint8_t> bytes = Ring().Bytes(144, 144);
    TKarst3D_LitVertex v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(v[1].y, -1.0f);
    EXPECT_EQ(v[1].v, 1.0f);
    EXPECT_EQ(v[2].u, 0.0f);
    EXPECT_EQ(v[3].Color, 0xFFFFFFFFu);

    // 455 quads fill a cycle; the 456th after the start discards and starts at 0.
    for (int i = 2; i < 455; ++i)
        Quad();
    // 455 quads of 144 bytes take 65520 of the ring's 65536 bytes. The 16 left cannot hold another
    // quad, so the next one has to wrap.
    EXPECT_EQ(Render.QuadRing.WriteOffset, 65520u);
    EXPECT_EQ(LastOf(DrawCall::Draw).B, 454u * 4);
    Quad();
    EXPECT_EQ(LastOf(DrawCall::Lock).A, 0u);
    // Going back to the start would overwrite vertices that earlier draws may still be reading.
    // The discard flag lets the driver supply fresh memory instead.
    EXPECT_EQ(LastOf(DrawCall::Lock).C, DWORD(D3DLOCK_DISCARD));
    EXPECT_EQ(LastOf(DrawCall::Draw).B, 0u);
    EXPECT_EQ(Render.QuadRing.WriteOffset, 144u);
    EXPECT_EQ(Device->RenderStates(D3DRS_CULLMODE).back(), DWORD(D3DCULL_NONE));
}

// A failed lock must leave the offset, the polygon count and the draw list as the last good quad
// left them: 144, 2 and one draw.
TEST_F(QuadDrawing, AFailedLockDrawsNothing)
{
    Quad();
    Ring().FailLocks = true;
    Quad();
    EXPECT_EQ(Render.QuadRing.WriteOffset, 144u);
    EXPECT_EQ(Render.GetPolyCount(), 2);
    EXPECT_EQ(Draws().size(), 1u);
    // Places the ring 16 bytes from its end, so this quad wraps to 0 before it tries the lock that
    // fails.
    Render.QuadRing.WriteOffset = 65520;
    Quad();
    EXPECT_EQ(Render.QuadRing.WriteOffset, 0u); // the wrap happened, the quad did not
    EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(QuadDrawing, LinesPackTheirColoursAndKeepTheWorld)
{
    Render.DrawLine({1, 2, 3}, {4, 5, 6}, {2, 0.5f, -1, 1});
    // A line's end points are used as given under whatever world transform is current. The call
    // must not replace that transform.
    EXPECT_TRUE(Device->Of(DrawCall::Transform).empty());
    EXPECT_EQ(LastOf(DrawCall::FVF).A, kFVFLitVertex);
    EXPECT_EQ(LastOf(DrawCall::Draw).A, DWORD(D3DPT_LINELIST));
    EXPECT_EQ(LastOf(DrawCall::Draw).C, 1u);
    EXPECT_EQ(LastOf(DrawCall::Stream).C, 36u);
    auto& line = *dynamic_cast<DrawRecordingBuffer*>(Render.LineBuffer.Get());
    std::vector<uint8_t> bytes = line.Bytes(0, 72);
    TKarst3D_LitVertex v[2];
    std::memcpy(v, bytes.data(), sizeof v);
    // Each channel is clamped and then rounded: 2 becomes FF, 0.5 x 255 = 127.5 becomes 80, and -1
    // becomes 00. Unclamped values would spill into the neighbouring channels.
    EXPECT_EQ(v[0].Color, 0xFFFF8000u);
    EXPECT_EQ(v[1].Color, 0xFFFF8000u);
    EXPECT_EQ(v[1].z, 6.0f);
    EXPECT_EQ(v[1].u, 1.0f);

    Render.DrawLineColours({0, 0, 0}, {1, 0, 0}, {0, 0, 1, 1}, {1, 1, 1, 0});
    bytes = line.Bytes(0, 72);
    std::memcpy(v, bytes.data(), sizeof v);
    EXPECT_EQ(v[0].Color, 0xFF0000FFu);
    EXPECT_EQ(v[1].Color, 0x00FFFFFFu);
}

TEST_F(QuadDrawing, DrawQuadCoversTheScaledSquare)
{
    Render.DrawQuad({5, 0, 0}, {0, 0, 0}, {10, 20, 1});
    EXPECT_EQ(Render.GetPolyCount(), 2);
    EXPECT_EQ(LastOf(DrawCall::Stream).Buffer, Render.ActorQuadBuffer.Get());
    EXPECT_EQ(LastOf(DrawCall::Draw).A, DWORD(D3DPT_TRIANGLESTRIP));
    // Reads the matrix the draw left on the device and applies it to the stored corners. The test
    // therefore checks the resulting square, not how the matrix was composed.
    D3DMATRIX world = Device->Matrix(D3DTS_WORLD);
    auto& actor = *dynamic_cast<DrawRecordingBuffer*>(Render.ActorQuadBuffer.Get());
    std::vector<uint8_t> bytes = actor.Bytes(0, 144);
    TKarst3D_LitVertex v[4];
    std::memcpy(v, bytes.data(), sizeof v);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const TKarst3D_LitVertex& vertex : v) {
        D3DXVECTOR3 p{vertex.x, vertex.y, vertex.z};
        D3DXVec3TransformCoord(&p, &p, &world);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // x runs from 5 - 10 / 2 = 0 to 5 + 10 / 2 = 10, and y from -20 / 2 to 20 / 2.
    EXPECT_FLOAT_EQ(minX, 0);
    EXPECT_FLOAT_EQ(maxX, 10);
    EXPECT_FLOAT_EQ(minY, -10);
    EXPECT_FLOAT_EQ(maxY, 10);
}

// Runs of sprite instances on the recording device: what they leave behind, what they place in
// the ring, and what draws an instance on its own.
class MeshRuns : public RenderScene
{
protected:
    void SetUp() override
    {
        RenderScene::SetUp();
        Fog.Enabled = false;
        Sprite = AddSpriteMesh();
        Texture = AddTexture();
    }
    TKarst3D_MeshInfo& AddSprite(const D3DXVECTOR3& pos)
    {
        TKarst3D_MeshInfo& sprite = AddInstance(Sprite, pos, Texture);
        sprite.Scale = {8, 8, 8};
        sprite.UseColour = true;
        sprite.Colour = {1, 1, 1, 1};
        return sprite;
    }
    // What the device holds: every render state, the world transform, the material, the light
    // switches and stage 0's texture.
    std::vector<DWORD> Held()
    {
        std::vector<DWORD> held;
        for (DWORD state = 0; state < 256; ++state) {
            // If the device writes nothing for some state number, this preset stays. The entry is
            // then defined and equal in both snapshots instead of being a random value.
            DWORD value = 0xDEADu;
            Device->GetRenderState(D3DRENDERSTATETYPE(state), &value);
            held.push_back(value);
        }
        // Appends raw memory as whole DWORDs. The size must be a multiple of four, because the
        // division would otherwise reserve too little room for the copy.
        auto words = [&held](const void* data, size_t bytes) {
            const size_t at = held.size();
            held.resize(at + bytes / sizeof(DWORD));
            std::memcpy(&held[at], data, bytes);
        };
        const D3DMATRIX world = Device->Matrix(D3DTS_WORLD);
        words(&world, sizeof world);
        D3DMATERIAL9 material{};
        Device->GetMaterial(&material);
        words(&material, sizeof material);
        ComPtr<IDirect3DBaseTexture9> texture;
        Device->GetTexture(0, texture.ReleaseAndGetAddressOf());
        // Only the address is kept, for comparing identity. The reference taken by GetTexture is
        // released when this function returns.
        const uintptr_t bound = uintptr_t(texture.Get());
        words(&bound, sizeof bound);
        for (DWORD light = 0; light < 8; ++light) {
            BOOL enabled = FALSE;
            Device->GetLightEnable(light, &enabled);
            held.push_back(DWORD(enabled));
        }
        return held;
    }
    // The last world transform other than the identity, which the pass sets after the meshes.
    D3DMATRIX LastMeshWorld() const
    {
        // Gives the identity if no other world was set. An instance whose own matrix is the
        // identity would be skipped as well, so the tests place their sprites away from the
        // origin.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        D3DMATRIX last = identity;
        for (const DrawCall& call : Device->Of(DrawCall::Transform))
            if (call.A == D3DTS_WORLD && std::memcmp(&call.Matrix, &identity, sizeof identity) != 0)
                last = call.Matrix;
        return last;
    }
    // The mesh pass in runs or one by one, from a fresh record.
    void MeshPass(bool runs)
    {
        // Selects the path under test. Both paths go over the same instances, so the one-by-one
        // pass can serve as the reference for the runs.
        Render.BatchMeshRuns = runs;
        Device->Calls.clear();
        Pass(true, false, false);
    }
    DrawRecordingBuffer& Ring() { return *dynamic_cast<DrawRecordingBuffer*>(Render.QuadRing.Buffer.Get()); }
    const void* SpriteBuffer() { return LevelBuffer(Sprite, 0); }

    int32_t Sprite = -1, Texture = -1;
};

// A run puts its sprites in the ring already placed in the world, yet must leave the same device
// state as separate draws would. Code after the pass then cannot tell which path was taken.
TEST_F(MeshRuns, ARunLeavesWhatItsInstancesLeaveOneByOne)
{
    AddSprite({-20, 0, 100});
    AddSprite({-10, 4, 100}).Rot = {3.14159265f, 0, 0};
    AddSprite({0, 8, 100});
    TKarst3D_MeshInfo& last = AddSprite({10, -4, 100});
    // The last sprite gets its own turn and uneven scale, so its matrix differs from the others
    // and its normals would come out wrong if they were turned by the plain world matrix.
    last.Rot = {1.5707964f, 0.25f, 0};
    last.Scale = {2, 4, 8};
    D3DXMATRIX lastWorld;
    last.GetMatrix(lastWorld);

    MeshPass(false);
    ASSERT_EQ(Draws().size(), 4u);
    const std::vector<DWORD> held = Held();
    const D3DMATRIX world = LastMeshWorld();
    const int32_t polygons = Render.GetPolyCount();
    MeshPass(true);
    EXPECT_EQ(Held(), held);
    const D3DMATRIX runWorld = LastMeshWorld();
    EXPECT_EQ(std::memcmp(&runWorld, &world, sizeof world), 0);
    EXPECT_EQ(std::memcmp(&world, &lastWorld, sizeof world), 0);
    EXPECT_EQ(Render.GetPolyCount(), polygons);
    ASSERT_EQ(Draws().size(), 1u);
    EXPECT_EQ(DrawnBuffers(), (std::vector<const void*>{Render.QuadRing.Buffer.Get()}));
    EXPECT_EQ(Device->Of(DrawCall::Stream).back().Buffer, SpriteBuffer()); // as the last instance left it

    // The last sprite's corners in the ring: placed by its world matrix, its normals turned by the
    // matrix's inverse transpose.
    const DrawCall draw = Draws().back();
    EXPECT_EQ(draw.C, 8u);
    const auto& source = Meshes()[size_t(Sprite)]->LODs[0].Object->LitVertices;
    ASSERT_EQ(source.size(), 6u);
    // The draw's start vertex plus 18 skips the first three sprites of six vertices each. The last
    // sprite fills the following 6 x 36 bytes.
    std::vector<uint8_t> bytes = Ring().Bytes((draw.B + 18) * sizeof(TKarst3D_LitVertex), 6 * 36);
    D3DXMATRIX inverse, turn;
    D3DXMatrixInverse(&inverse, nullptr, &lastWorld);
    D3DXMatrixTranspose(&turn, &inverse);
    for (size_t k = 0; k < 6; ++k) {
        TKarst3D_LitVertex placed;
        std::memcpy(&placed, bytes.data() + k * sizeof placed, sizeof placed);
        D3DXVECTOR3 p{source[k].x, source[k].y, source[k].z}, n{source[k].nx, source[k].ny, source[k].nz};
        D3DXVec3TransformCoord(&p, &p, &lastWorld);
        // The result is not brought back to unit length: under this sprite's z scale of 8, a
        // normal along z ends up 1/8 long. The ring must hold the same unnormalized values.
        D3DXVec3TransformNormal(&n, &n, &turn);
        EXPECT_NEAR(placed.x, p.x, 1e-4f);
        EXPECT_NEAR(placed.y, p.y, 1e-4f);
        EXPECT_NEAR(placed.z, p.z, 1e-4f);
        EXPECT_NEAR(placed.nx, n.x, 1e-5f);
        EXPECT_NEAR(placed.ny, n.y, 1e-5f);
        EXPECT_NEAR(placed.nz, n.z, 1e-5f);
        EXPECT_EQ(placed.u, source[k].u);
        EXPECT_EQ(placed.v, source[k].v);
        EXPECT_EQ(placed.Color, source[k].Color);
    }
}

// Two things break a run: a light that reaches a sprite, since lights are switched per draw, and a
// world matrix without an inverse. The sprites on either side still go out in runs, and the
// drawing order is kept.
TEST_F(MeshRuns, ALightOrAFlatWorldDrawsAnInstanceOnItsOwn)
{
    AddSprite({-30, 0, 100});
    AddSprite({-20, 0, 100});
    AddSprite({-10, 0, 100});           // the lamp's
    AddSprite({0, 0, 100}).Scale.x = 0; // no inverse for its normals
    AddSprite({10, 0, 100});
    AddSprite({20, 0, 100});
    TKarst3D_Light& lamp = *Lights.GetLight(Lights.Add("lamp", false));
    // The reach is 2 + 8 x 1.118, about 10.9. The sprite at x -10 is 10 away and is lit, while its
    // neighbours 10 units to either side are about 14.1 away and are not.
    lamp.Pos = {-10, 0, 90};
    lamp.Radius = 2; // reaches only the sprite 10 away, of radius 8 x 1.118

    MeshPass(true);
    const void* ring = Render.QuadRing.Buffer.Get();
    EXPECT_EQ(DrawnBuffers(), (std::vector<const void*>{ring, SpriteBuffer(), SpriteBuffer(), ring}));
    // The lamp is on for its sprite's draw only.
    std::vector<bool> lit;
    // Replays the record in order, so each draw is paired with the lamp's state at that moment.
    bool on = false;
    for (const DrawCall& call : Device->Calls) {
        if (call.What == DrawCall::Light && call.A == 0)
            on = call.B != FALSE;
        else if (call.What == DrawCall::Draw)
            lit.push_back(on);
    }
    EXPECT_EQ(lit, (std::vector<bool>{false, true, false, false}));
    // Six sprites of two triangles each. The flat one counts like the rest even though it covers
    // no area.
    EXPECT_EQ(Render.GetPolyCount(), 12);

    // Lighting off: the lamp lights nothing, and only the flat sprite stands apart.
    Render.UseLighting = false;
    MeshPass(true);
    // The lamp's sprite now joins the two before it, giving a run of three, the flat sprite alone,
    // and a run of two.
    EXPECT_EQ(DrawnBuffers(), (std::vector<const void*>{ring, SpriteBuffer(), ring}));
}

// If the ring cannot be locked, no sprite may be lost: each is drawn from the mesh's own buffer
// under its own world matrix.
TEST_F(MeshRuns, AFailedRingLockDrawsTheRunOneByOne)
{
    std::vector<D3DXMATRIX> worlds;
    for (float x : {-20.0f, 0.0f, 20.0f}) {
        worlds.emplace_back();
        AddSprite({x, 0, 100}).GetMatrix(worlds.back());
    }
    Ring().FailLocks = true;
    MeshPass(true);
    EXPECT_EQ(DrawnBuffers(), (std::vector<const void*>(3, SpriteBuffer())));
    std::vector<D3DMATRIX> drawnWorlds;
    // Holds the last world transform recorded before each draw. The sprites stand at different x,
    // so a matrix left over from another one would show.
    D3DMATRIX current{};
    for (const DrawCall& call : Device->Calls) {
        if (call.What == DrawCall::Transform && call.A == D3DTS_WORLD)
            current = call.Matrix;
        else if (call.What == DrawCall::Draw)
            drawnWorlds.push_back(current);
    }
    ASSERT_EQ(drawnWorlds.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(std::memcmp(&drawnWorlds[i], &worlds[i], sizeof(D3DMATRIX)), 0) << i;
    // Three sprites of two triangles. The failed attempt must not have been counted before the
    // separate draws.
    EXPECT_EQ(Render.GetPolyCount(), 6);
}

TEST_F(RenderScene, LightingHelpers)
{
    Lights.Add("one", false);
    Render.Ambient = {1.2f, -0.5f, 0.5f, 1};
    Render.SetLighting(true);
    // The scene ambient of 1.2, -0.5 and 0.5 becomes FF, 00 and 80 after clamping and rounding.
    EXPECT_EQ(Device->State(D3DRS_AMBIENT), 0xFFFF0080u);
    EXPECT_EQ(Device->State(D3DRS_LIGHTING), DWORD(TRUE));
    EXPECT_EQ(Device->State(D3DRS_NORMALIZENORMALS), DWORD(TRUE));
    BOOL enabled = FALSE;
    Device->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    Render.SetLighting(false);
    // Turning lighting off also puts the ambient back to white and switches the lights off, so no
    // scene tint remains on the device.
    EXPECT_EQ(Device->State(D3DRS_AMBIENT), 0xFFFFFFFFu);
    EXPECT_EQ(Device->State(D3DRS_LIGHTING), DWORD(FALSE));
    Device->GetLightEnable(0, &enabled);
    EXPECT_FALSE(enabled);
    // Channels are rounded, not cut off: 0.999 x 255 = 254.7 gives FF, and the alpha of 0.0019 x
    // 255 = 0.48 gives 00.
    EXPECT_EQ(ColourValueToARGB({0.5f, 0.2f, 0.999f, 0.0019f}), 0x008033FFu);
}
}
