// Level geometry objects: block grammar, item texts, vertex buffer build, radius, and the
// geometry list's IDs, section reader, texture binding and clear.
#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLight.h"
#include "Karst3DLog.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "Karst3DVertexDefs.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformMessageBox.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Only reads: corner indices are not checked and no buffer is built, so a test can hold an object
// whose faces point past its vertices. Conversion errors pass to the caller. The flag picks the
// vertex layout a later build writes.
TKarst3D_Object ReadObject(const std::string& text, bool lightmapped = true)
{
    TKarst3D_Object object(7, lightmapped);
    object.LoadFromText(text, "{?OBJECT");
    return object;
}

// A triangle over the first three vertices with texture coordinates (0,0), (1,0), (1,1).
const std::string kTriangle = "vector=(0,0,0);(100000,0,0);(0,100000,0);\n"
                              "vertex=V0(0,0);V1(100000,0);V2(100000,100000);\n";
}

TEST(Karst3DObject, BlockGrammar)
{
    // The blank before the first texture key makes it an unknown key. The line still holds "=", so
    // it is passed over and does not end the block.
    TKarst3D_Object named = ReadObject("{?OBJECT\nObject=Wall\n texture=ignored\ntexture=Stone.jpg\nEND}\n");
    EXPECT_EQ(named.Name, "Wall");
    EXPECT_EQ(named.TextureName, "Stone.jpg");

    // A line without "=" ends the block; a second marker line reads on into the same object.
    TKarst3D_Object resumed =
        ReadObject("{?OBJECT\nobject=A\n// comment\nlightmap=lost\nEND}\n{?OBJECT\ncull=3\nEND}\nobject=after\n");
    // The comment line ends the first block, which loses the lightmap; the second marker opens
    // reading again and sets cull, and the line after its "END}" is outside.
    EXPECT_EQ(resumed.Name, "A");
    EXPECT_EQ(resumed.LightmapName, "");
    EXPECT_EQ(resumed.Cull, 3);

    // The marker must match exactly: another case or a trailing blank leaves the block unread, and
    // lines outside a block have no effect.
    EXPECT_EQ(ReadObject("{?object\nobject=never\nEND}\n").Name, "");
    EXPECT_EQ(ReadObject("object=outside\n{?OBJECT \nobject=marker with blank\nEND}\n").Name, "");

    // Just the value 1 means true; other whole numbers give false and are no error.
    const struct
    {
        const char* Value;
        bool Renderable;
    } flags[] = {{"1", true}, {"0", false}, {"2", false}, {"-1", false}};
    for (const auto& flag : flags)
        EXPECT_EQ(ReadObject(std::string("{?OBJECT\nrenderable=") + flag.Value + "\nEND}").Renderable, flag.Renderable)
            << flag.Value;
    EXPECT_TRUE(ReadObject("{?OBJECT\ndarkedges=1\nEND}").DarkEdges);
    EXPECT_THROW(ReadObject("{?OBJECT\ncull=x\nEND}"), Platform::EConvertError);
    // The flag is converted as a whole number before it is compared, so "1.0" throws instead of
    // counting as 1 or as false.
    EXPECT_THROW(ReadObject("{?OBJECT\nrenderable=1.0\nEND}"), Platform::EConvertError);
}

TEST(Karst3DObject, VectorCornerAndLightmapTexts)
{
    // A vector counts only when a ";" closes it, so three written vectors give two, and a single
    // open one gives none.
    EXPECT_EQ(ReadObject("{?OBJECT\nvector=(0,0,0);(100000,0,0);(0,100000,0)\nEND}").Vertices.size(), 2u);
    EXPECT_TRUE(ReadObject("{?OBJECT\nvector=(0,0,0)\nEND}").Vertices.empty());

    // The triangle brings three vertices and one face; the next vector line adds a fourth vertex
    // to the same list. The second vertex line has four corners, of which the first three make the
    // face. The lmcoor line then gives its coordinates to the face read last, and the V9 in it is
    // not used as an index.
    TKarst3D_Object object = ReadObject("{?OBJECT\n" + kTriangle +
                                        "vector=(300000,0,0);\n"
                                        "vertex=V1(0,0);V2(0,0);V3(0,0);V0(0,0);\n"
                                        "lmcoor=V9(50000,0);V9(0,50000);V9(100000,100000);\nEND}");
    ASSERT_EQ(object.Vertices.size(), 4u);
    ASSERT_EQ(object.Faces.size(), 2u);
    const auto& first = object.Faces[0].Corners;
    EXPECT_EQ(first[1].Vertex, 1);
    EXPECT_FLOAT_EQ(first[1].U, 1.0f);
    EXPECT_FLOAT_EQ(first[2].V, 1.0f);
    // The first face keeps its default lightmap coordinates, since the lmcoor line came after the
    // second face.
    EXPECT_FLOAT_EQ(first[0].U2, 0.0f);
    const auto& last = object.Faces[1].Corners; // the fourth corner text is ignored
    EXPECT_EQ(last[2].Vertex, 3);
    EXPECT_FLOAT_EQ(last[0].U2, 0.5f);
    EXPECT_FLOAT_EQ(last[1].V2, 0.5f);
    EXPECT_FLOAT_EQ(last[2].U2, 1.0f);
    EXPECT_EQ(last[0].Vertex, 1) << "lmcoor leaves the vertex indices alone";

    // Lightmap coordinates need a face to go to, so an lmcoor line before the first vertex line is
    // an error.
    EXPECT_THROW(ReadObject("{?OBJECT\nlmcoor=V0(0,0);V1(0,0);V2(0,0);\nEND}"), Platform::EConvertError);
    // The last corner lacks its ";", which leaves two complete corners, too few for a face.
    EXPECT_THROW(ReadObject("{?OBJECT\nvertex=V0(0,0);V1(0,0);V2(0,0)\nEND}"), Platform::EConvertError);
    // A corner must have a number after its V.
    EXPECT_THROW(ReadObject("{?OBJECT\nvertex=V(0,0);V1(0,0);V2(0,0);\nEND}"), Platform::EConvertError);

    // V1 and V2 point past the single vertex. Reading accepts them, and CheckFaces is the step
    // that turns them into a conversion error.
    TKarst3D_Object beyond = ReadObject("{?OBJECT\nvector=(0,0,0);\nvertex=V0(0,0);V1(0,0);V2(0,0);\nEND}");
    EXPECT_THROW(beyond.CheckFaces(), Platform::EConvertError);
    EXPECT_NO_THROW(object.CheckFaces());
}

TEST(Karst3DObject, BuildWritesLitAndLightmappedVertices)
{
    HeadlessScreen headless;
    // Two faces share vertices 0 and 2: their normals add up there.
    const std::string text = "{?OBJECT\nvector=(0,0,0);(100000,0,0);(0,100000,0);(0,0,100000);\n"
                             "vertex=V0(0,0);V1(100000,0);V2(100000,100000);\n"
                             "vertex=V0(0,0);V2(0,0);V3(0,0);\nEND}";
    // Without the lightmap flag the build writes the layout with normals, for lighting by the
    // device.
    TKarst3D_Object lit = ReadObject(text, false);
    ASSERT_TRUE(lit.BuildVertexBuffer(&headless.Screen));
    EXPECT_TRUE(lit.Built);
    EXPECT_EQ(lit.TriangleCount, 2);
    D3DVERTEXBUFFER_DESC desc;
    lit.VertexBuffer->GetDesc(&desc);
    // There is no sharing of vertices in the buffer: two faces of three corners give six vertices.
    // Each takes 36 bytes: 12 for the position, 12 for the normal, 4 for the colour and 8 for the
    // texture coordinates.
    EXPECT_EQ(desc.Size, 2u * 3u * 36u);
    EXPECT_EQ(desc.FVF, kFVFLitVertex);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Usage & D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY);

    const std::vector<uint8_t> bytes = HeadlessScreen::Bytes(lit.VertexBuffer.Get());
    const auto* vertices = reinterpret_cast<const TKarst3D_LitVertex*>(bytes.data());
    const D3DXVECTOR3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0}, p3{0, 0, 1};
    // The expected normals take the corners from last to first; the reverse order would turn them
    // to the other side. The first face lies in the plane z = 0 and the second in x = 0, so their
    // normals differ and the sum shows both.
    const D3DXVECTOR3 n1 = TriangleNormal(p2, p1, p0), n2 = TriangleNormal(p3, p2, p0);
    const D3DXVECTOR3 shared = Vec3Add(n1, n2);
    // The sum is stored as it is, without being brought back to length 1, so a drawing pass that
    // lights these vertices needs the device to normalize them.
    EXPECT_FLOAT_EQ(vertices[0].nx, shared.x);
    EXPECT_FLOAT_EQ(vertices[0].ny, shared.y);
    EXPECT_FLOAT_EQ(vertices[0].nz, shared.z);
    EXPECT_FLOAT_EQ(vertices[1].nz, n1.z) << "vertex 1 belongs to the first face only";
    EXPECT_FLOAT_EQ(vertices[1].x, 1.0f);
    EXPECT_EQ(vertices[1].Color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(vertices[2].u, 1.0f);
    EXPECT_FLOAT_EQ(vertices[2].v, 1.0f);
    // Index 5 is the second face's last corner, V3, which stands at z = 1.
    EXPECT_FLOAT_EQ(vertices[5].z, 1.0f);

    TKarst3D_Object mapped = ReadObject(text + "\n", true);
    // The text has no lmcoor line, so a lightmap coordinate is set by hand between reading and
    // building.
    mapped.Faces[0].Corners[1].U2 = 0.25f;
    ASSERT_TRUE(mapped.BuildVertexBuffer(&headless.Screen));
    mapped.VertexBuffer->GetDesc(&desc);
    // The lightmapped layout has no normal but a second pair of texture coordinates: 12 + 4 + 8 +
    // 8 = 32 bytes a vertex.
    EXPECT_EQ(desc.Size, 2u * 3u * 32u);
    EXPECT_EQ(desc.FVF, kFVFLightmapVertex);
    const std::vector<uint8_t> mappedBytes = HeadlessScreen::Bytes(mapped.VertexBuffer.Get());
    const auto* lightmapped = reinterpret_cast<const TKarst3D_LightmapVertex*>(mappedBytes.data());
    EXPECT_FLOAT_EQ(lightmapped[1].x, 1.0f);
    EXPECT_EQ(lightmapped[1].Color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(lightmapped[1].u, 1.0f);
    EXPECT_FLOAT_EQ(lightmapped[1].lu, 0.25f);
}

TEST(Karst3DObject, BuildFailuresLeaveTheObjectUnbuilt)
{
    HeadlessScreen headless;
    TKarst3D_Object object = ReadObject("{?OBJECT\n" + kTriangle + "END}");
    ASSERT_TRUE(object.BuildVertexBuffer(&headless.Screen));
    IDirect3DVertexBuffer9* first = object.VertexBuffer.Get();
    // The extra reference keeps the old buffer alive through the rebuild. Its address cannot be
    // given to the new buffer, so the comparison means something, and the final Release reaches 0
    // only if the object has let go of its own reference.
    first->AddRef();
    ASSERT_TRUE(object.BuildVertexBuffer(&headless.Screen));
    EXPECT_NE(object.VertexBuffer.Get(), first);
    EXPECT_EQ(first->Release(), 0u) << "a rebuild releases the previous buffer";

    // With three vertices the valid indices are 0 to 2. The failed build also drops the buffer
    // that the earlier build had made, so stale geometry cannot be drawn.
    object.Faces[0].Corners[2].Vertex = 3; // beyond the three vertices
    EXPECT_FALSE(object.BuildVertexBuffer(&headless.Screen));
    EXPECT_FALSE(object.Built);
    EXPECT_FALSE(object.VertexBuffer);
    EXPECT_FALSE(object.IsReady());
    object.Faces[0].Corners[2].Vertex = -1;
    EXPECT_FALSE(object.BuildVertexBuffer(&headless.Screen));

    // An object without faces, a screen without a device and a null screen each make the build
    // return false; none of them throws.
    TKarst3D_Object empty(1, false);
    EXPECT_FALSE(empty.BuildVertexBuffer(&headless.Screen));
    TKarst3D_Object noDevice = ReadObject("{?OBJECT\n" + kTriangle + "END}");
    TVexelScreen screen(nullptr);
    EXPECT_FALSE(noDevice.BuildVertexBuffer(&screen));
    EXPECT_FALSE(noDevice.BuildVertexBuffer(nullptr));

    // Building does not look at the renderable flag, but IsReady does, so a hidden object has its
    // buffer and is still not ready to draw.
    TKarst3D_Object hidden = ReadObject("{?OBJECT\nrenderable=0\n" + kTriangle + "END}");
    ASSERT_TRUE(hidden.BuildVertexBuffer(&headless.Screen));
    EXPECT_FALSE(hidden.IsReady());
}

TEST(Karst3DObject, RadiusIsMeasuredFromTheFirstVertex)
{
    TKarst3D_Object object(1, true);
    // AddVertex takes plain units, not the 1/100000 of the text. From the first vertex the far end
    // is 20 away and the third about 11.2, so the radius is 20, though a sphere about the middle
    // would need just 10.
    object.AddVertex(-10, 0, 0);
    object.AddVertex(10, 0, 0);
    object.AddVertex(0, 5, 0);
    object.ComputeRadius();
    EXPECT_FLOAT_EQ(object.Radius, 20.0f) << "the sphere about the first vertex holds the far end";
    object.Clear();
    // With no vertices there is no first one to measure from, and the radius is 0.
    object.ComputeRadius();
    EXPECT_FLOAT_EQ(object.Radius, 0.0f);
}

TEST(Karst3DObject, ResetAndClearKeepWhatTheyShould)
{
    TKarst3D_Object object =
        ReadObject("{?OBJECT\nobject=Kept\ntexture=t.jpg\nlightmap=lm\ncull=1\n" + kTriangle + "END}");
    object.TextureIndex = 4;
    // Reset puts the texture name, its index and the cull mode back to their defaults (cull 1
    // becomes 2) but leaves the name, lightmap name and faces. Emptying the vertices and faces is
    // the work of Clear.
    object.Reset();
    EXPECT_EQ(object.Name, "Kept");
    EXPECT_EQ(object.LightmapName, "lm");
    EXPECT_EQ(object.TextureName, "");
    EXPECT_EQ(object.TextureIndex, -1);
    EXPECT_EQ(object.Cull, 2);
    EXPECT_EQ(object.Faces.size(), 1u);
    object.Clear();
    EXPECT_TRUE(object.Vertices.empty());
    EXPECT_TRUE(object.Faces.empty());
}

// Geometry keeps using the screen and textures handed to Initialize. Members are destroyed in
// reverse order, so declaring it last makes it go first, while both still exist.
class GeometryTest : public ::testing::Test
{
protected:
    GeometryTest() : Textures("/nowhere/"), Geometry("/nowhere/")
    {
        Geometry.Initialize(&Headless.Screen, &Textures, nullptr);
    }
    void TearDown() override { Karst3DLogForm().Clear(); }

    HeadlessScreen Headless;
    TKarst3D_Textures Textures;
    TKarst3D_Geometry Geometry;
};

TEST_F(GeometryTest, IDsStayUniqueAndLookUpsGiveMinusOne)
{
    // Draws the number that AddObject will draw, then sets the seed back so that the two can be
    // compared.
    Platform::SetRandSeed(1234);
    const int32_t firstDraw = Platform::Random(999999);
    Platform::SetRandSeed(1234);
    EXPECT_EQ(Geometry.AddObject("a"), firstDraw);
    // The same seed makes the first draw equal to the ID already in the list. AddObject returns
    // the ID and not the index, so the index has to be looked up.
    Platform::SetRandSeed(1234); // the next draw collides and is drawn again
    const int32_t second = Geometry.AddObject("b");
    EXPECT_NE(second, firstDraw);
    EXPECT_EQ(Geometry.IndexOfID(second), 1);
    EXPECT_EQ(Geometry.IndexOfID(-5), -1);
    EXPECT_TRUE(Geometry.GetObject(0)->Lightmapped);
    EXPECT_EQ(Geometry.GetObject(1)->Name, "b");
    EXPECT_EQ(Geometry.GetObject(2), nullptr);
}

TEST_F(GeometryTest, SectionReaderBuildsAndDropsBrokenObjects)
{
    // Reading a section adds the object, fills it, checks its faces and builds its buffer, so it
    // is ready as soon as the call returns.
    Geometry.LoadFromText("{?OBJECT\nobject=Floor\n" + kTriangle + "END}\n");
    ASSERT_EQ(Geometry.Count(), 1);
    EXPECT_EQ(Geometry.Objects[0]->Name, "Floor");
    EXPECT_TRUE(Geometry.Objects[0]->IsReady());

    // This object reads without error and fails the check on its corner indices; the next one
    // fails during conversion. Either way the object already begun is taken out again before the
    // exception leaves, so the count stays at 1.
    EXPECT_THROW(Geometry.LoadFromText("{?OBJECT\nvector=(0,0,0);\nvertex=V0(0,0);V1(0,0);V2(0,0);\nEND}"),
                 Platform::EConvertError);
    EXPECT_THROW(Geometry.LoadFromText("{?OBJECT\ncull=two\nEND}"), Platform::EConvertError);
    EXPECT_EQ(Geometry.Count(), 1) << "an object that failed to read never reaches the physics";

    // Having no faces is not an error: the object stays in the list, unbuilt.
    Geometry.LoadFromText("{?OBJECT\nobject=Faceless\nEND}");
    EXPECT_EQ(Geometry.Count(), 2);
    EXPECT_FALSE(Geometry.Objects[1]->Built);
}

TEST_F(GeometryTest, ResolveTexturesAndClear)
{
    // The object's texture name differs from this one in case alone, and must still find it.
    const int32_t stone = Textures.Add(tkStatic);
    Textures.Get(stone)->Name = "Data\\Stone.jpg";
    Geometry.LoadFromText("{?OBJECT\ntexture=data\\STONE.jpg\n" + kTriangle + "END}");
    Geometry.LoadFromText("{?OBJECT\nlightmap=\n" + kTriangle + "END}");
    TKarst3D_MeshList& meshes = *Geometry.GetMeshList();
    meshes.AddMeshInfoFromString("Mesh=Rock;Texture=Data\\Stone.jpg;");
    // Counted after the loads, so that only lines written by ResolveTextures would change the
    // number.
    const size_t logLines = Karst3DLogForm().Lines().size();

    Geometry.ResolveTextures();
    EXPECT_EQ(Geometry.Objects[0]->TextureIndex, stone);
    EXPECT_EQ(Geometry.Objects[0]->LightmapIndex, -1);
    EXPECT_EQ(Geometry.Objects[1]->TextureIndex, -1);
    EXPECT_EQ(Karst3DLogForm().Lines().size(), logLines) << "empty names give -1 without a message";
    // The mesh list has no resolving call of its own here: the geometry binds its mesh entries in
    // the same pass, and Clear below empties them as well.
    EXPECT_EQ(meshes.GetMeshInfo(0)->TextureIndex, stone);

    Geometry.Clear();
    EXPECT_EQ(Geometry.Count(), 0);
    EXPECT_EQ(meshes.MeshInfoCount(), 0);
}

// The map reader hands the geometry, mesh list and light sections to these modules; a
// corner beyond the vertices fails the map like a conversion error.
TEST(Karst3DGeometryMap, SectionsReachTheirReaders)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    // The engine's base folder is the fixture folder, so that the mesh file named in the map can
    // be found and loaded.
    EngineScope engine(TestSupport::FixtureDir() + "Geometry/");
    engine->Initialize(nullptr, 800, 600, 32);
    const std::string map = "Karst3D v0.9 (DX9.2006)\n{?OBJECT\nobject=Floor\n" + kTriangle +
                            "END}\n{?MESHLIST\nMesh=Rock;MeshFile=Meshes\\Levels.mesh;\nEND}\n"
                            "{?LIGHTS\nLight=Lamp;\nEND}\n";
    EXPECT_TRUE(engine->LoadMapFromText(map, "a.map"));
    EXPECT_TRUE(boxes.Shown.empty());
    ASSERT_EQ(engine->Geometry->Count(), 1);
    EXPECT_EQ(engine->Geometry->Objects[0]->Name, "Floor");
    // The entry and the mesh loaded for it are counted apart, so both counts are checked.
    EXPECT_EQ(engine->Geometry->GetMeshList()->MeshInfoCount(), 1);
    EXPECT_EQ(engine->Geometry->GetMeshList()->MeshCount(), 1);
    EXPECT_EQ(engine->Lights->Count(), 1);

    engine->ClearMap();
    EXPECT_EQ(engine->Geometry->Count(), 0);
    EXPECT_EQ(engine->Geometry->GetMeshList()->MeshCount(), 0);
    EXPECT_EQ(engine->Lights->Count(), 0);

    // The object has one vertex, so V1 and V7 point past it. The lights section follows the broken
    // one to show whether reading goes on.
    const std::string broken = "Karst3D v0.9 (DX9.2006)\n{?OBJECT\nvector=(0,0,0);\n"
                               "vertex=V0(0,0);V1(0,0);V7(0,0);\nEND}\n{?LIGHTS\nLight=Never;\nEND}\n";
    EXPECT_FALSE(engine->LoadMapFromText(broken, "b.map"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Error in map file!");
    EXPECT_EQ(engine->Geometry->Count(), 0);
    EXPECT_EQ(engine->Lights->Count(), 0) << "reading stops at the broken section";

    // The application object and the log are shared between tests, so what the failed load left in
    // them is cleared.
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
}
