// Meshes (file reader, levels of detail, radii), mesh instances (item line, matrices,
// readiness, bodies) and the mesh list (cache by exact name, IDs, deletes, clear).
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DCallTrace.h"
#include "Karst3DTextures.h"
#include "Karst3DUtils.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformMessageBox.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
// Ends in a slash because it serves as a base path, to which names such as "Meshes\\Levels.mesh"
// are relative.
std::string FixturePath() { return TestSupport::FixtureDir() + "Geometry/"; }

// Compares with no tolerance, so it fits only matrices that come out of the same arithmetic on the
// same inputs.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (a.m[r][c] != b.m[r][c])
                return false;
    return true;
}

// The members are built in the order they are declared and destroyed in reverse. The list
// therefore goes first, while the texture cache and the screen whose addresses it was given still
// exist. Keep List last.
class MeshListTest : public ::testing::Test
{
protected:
    MeshListTest() : Textures(FixturePath()), List(FixturePath())
    {
        List.Initialize(&Headless.Screen, &Textures, nullptr);
    }
    // The log is shared by the whole process, so lines left here would be seen by the next test.
    void TearDown() override { Karst3DLogForm().Clear(); }

    HeadlessScreen Headless;
    TKarst3D_Textures Textures;
    TKarst3D_MeshList List;
};
}

// A level holds from its start distance, inclusive, up to the start of the next one. With starts
// 0, 100 and 300, a distance of 99.9 gives level 0, 100 gives level 1 and 300 gives level 2. A
// mesh without levels answers -1, which a caller must check before indexing LODs.
TEST(Karst3DMesh, SelectLODTable)
{
    TKarst3D_Mesh mesh(1);
    EXPECT_EQ(mesh.SelectLOD(10), -1);
    mesh.AddLOD(0);
    // -5 lies below the start of the only level and still selects it, so a mesh that has levels
    // does not fall back to -1 here.
    for (float distance : {-5.0f, 0.0f, 1e6f})
        EXPECT_EQ(mesh.SelectLOD(distance), 0) << distance;
    mesh.AddLOD(100);
    mesh.AddLOD(300);
    const struct
    {
        float Distance;
        int32_t Level;
    } cases[] = {{50, 0}, {99.9f, 0}, {100, 1}, {299.9f, 1}, {300, 2}, {1000, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(mesh.SelectLOD(c.Distance), c.Level) << c.Distance;
}

TEST(Karst3DMesh, FileWithLevelsBlocksAndInfo)
{
    TKarst3D_Mesh mesh(42);
    // A missing file is reported by the return value, not by an exception, and the same object can
    // be loaded afterwards.
    EXPECT_FALSE(mesh.LoadFromFile(FixturePath(), "Meshes\\None.mesh"));
    ASSERT_TRUE(mesh.LoadFromFile(FixturePath(), "Meshes\\Levels.mesh"));
    EXPECT_EQ(mesh.FileName, "Meshes\\Levels.mesh");
    ASSERT_EQ(mesh.LODCount(), 2) << "the block before the first distance line is dropped";
    const TKarst3D_Object& nearLevel = *mesh.LODs[0].Object;
    EXPECT_EQ(nearLevel.Name, "Near");
    EXPECT_EQ(nearLevel.OwnerID, 42);
    EXPECT_FALSE(nearLevel.Lightmapped);
    EXPECT_EQ(nearLevel.Vertices.size(), 3u);
    EXPECT_FLOAT_EQ(mesh.LODs[1].Distance, 100.0f);
    EXPECT_EQ(mesh.LODs[1].Object->Vertices.size(), 4u) << "corner indices count across blocks";
    EXPECT_EQ(mesh.LODs[1].Object->Faces.size(), 2u);
    // The two levels have different radii, 1 and 3, so a radius belongs to its level and not to
    // the mesh as a whole.
    EXPECT_FLOAT_EQ(mesh.LODs[0].Radius, 1.0f);
    EXPECT_FLOAT_EQ(mesh.LODs[1].Radius, 3.0f);
    EXPECT_EQ(mesh.Collision.CollisionType, 0);
    EXPECT_FLOAT_EQ(mesh.Collision.Mass, 2.5f);
    EXPECT_EQ(mesh.Collision.ConvexHull, "Hull A");

    TKarst3D_Mesh farFirst(1);
    // Forward slashes and another letter case in the path still find the file.
    ASSERT_TRUE(farFirst.LoadFromFile(FixturePath(), "meshes/farfirst.MESH"));
    EXPECT_FLOAT_EQ(farFirst.LODs[0].Radius, 1.0f) << "the first vertex does not count";
}

// An unknown name such as "Torus" falls back to 0, the same value as SPHERE. Only "None" gives -1,
// so a misspelt type in a file goes unnoticed as a sphere.
TEST(Karst3DMesh, CollisionTypeNamesIgnoreCase)
{
    TestSupport::ScratchDir scratch;
    const struct
    {
        const char* Value;
        int32_t Type;
    } cases[] = {{"SPHERE", 0},           {"sphere", 0}, {"None", -1}, {"box", 1},
                 {"chamffercylinder", 5}, {"Mesh", 6},   {"Torus", 0}};
    for (const auto& c : cases) {
        // The file is overwritten for each case and read into a new mesh, so no type carries over
        // from the case before. It has no distance line and thus no levels, yet it still counts as
        // loaded.
        scratch.Write("a.mesh", std::string("{?MESH_INFO\ncollisiontype=") + c.Value + "\nEND_INFO}\n");
        TKarst3D_Mesh mesh(1);
        ASSERT_TRUE(mesh.LoadFromFile(scratch.Str(), "a.mesh"));
        EXPECT_EQ(mesh.Collision.CollisionType, c.Type) << c.Value;
    }
}

TEST_F(MeshListTest, CacheByExactNameAndMissingFiles)
{
    const int32_t first = List.Load("Meshes\\Levels.mesh");
    EXPECT_EQ(first, 0);
    EXPECT_EQ(List.Load("Meshes\\Levels.mesh"), first);
    EXPECT_EQ(List.MeshCount(), 1);
    // Load has built the levels by the time it returns; no separate build call is needed.
    for (const TKarst3D_MeshLOD& lod : List.GetMesh(first)->LODs)
        EXPECT_TRUE(lod.Object->Built);
    // The file lookup ignores letter case but the cache key does not, so one file on disk can take
    // two slots, each with its own ID.
    EXPECT_EQ(List.Load("meshes\\levels.mesh"), 1) << "another spelling is another mesh";
    EXPECT_NE(List.GetMesh(0)->ID, List.GetMesh(1)->ID);
    EXPECT_EQ(List.IndexOfMeshID(List.GetMesh(1)->ID), 1);

    // A missing file and an empty name both give -1, take no slot and add no line to the log.
    // Comparing the line count before and after keeps the check independent of what earlier loads
    // logged.
    const size_t logLines = Karst3DLogForm().Lines().size();
    EXPECT_EQ(List.Load("Meshes\\None.mesh"), -1);
    EXPECT_EQ(List.Load(""), -1);
    EXPECT_EQ(List.MeshCount(), 2);
    EXPECT_EQ(Karst3DLogForm().Lines().size(), logLines);
}

// The slot is taken before the file is read, so an exception leaves it in the list. The second
// Load finds the name, returns the index and does not read the file again, which is why only the
// first call throws.
TEST_F(MeshListTest, BrokenFilesRaiseAndStayCachedUnbuilt)
{
    TestSupport::ScratchDir scratch;
    // Distances are whole numbers, so 2.5 raises. By then "distance=0" has already made its level,
    // and the failing line adds none, which leaves a level count of 1.
    scratch.Write("Decimal.mesh", "distance=0\n{?MESH\nvector=(0,0,0);\nEND}\ndistance=2.5\n");
    // The corners refer to vertices up to V2 while the block gives a single vector, so the face
    // points past the vertices read so far.
    scratch.Write("Beyond.mesh", "distance=0\n{?MESH\nvector=(0,0,0);\nvertex=V0(0,0);V1(0,0);V2(0,0);\nEND}\n");
    // A second list is needed because the fixture's own list has the fixture folder as its base
    // path.
    TKarst3D_MeshList list(scratch.Str());
    list.Initialize(&Headless.Screen, &Textures, nullptr);
    EXPECT_THROW(list.Load("Decimal.mesh"), Platform::EConvertError);
    EXPECT_EQ(list.Load("Decimal.mesh"), 0);
    EXPECT_EQ(list.GetMesh(0)->LODCount(), 1);

    EXPECT_THROW(list.Load("Beyond.mesh"), Platform::EConvertError);
    const int32_t beyond = list.Load("Beyond.mesh");
    ASSERT_EQ(beyond, 1);
    EXPECT_FALSE(list.GetMesh(beyond)->LODs[0].Object->Built) << "a half-read mesh is never drawn";
}

// Decimal values are stored as whole numbers in units of 1/100000: Mass=250000 is 2.5 and z=-50000
// is -0.5. Keys match in any letter case, as coltype and FIXEDPOS show, and unknown keys are
// skipped.
TEST(Karst3DMeshInfo, ItemLineKeysAndRoundTrip)
{
    TKarst3D_MeshInfo info("x", 1);
    info.LoadFromString("Mass=250000;PyParam=(100000,200000,300000);coltype=300;hascol=True;FIXEDPOS=-1;"
                        "Mesh=Crate;MeshFile=Data\\Crate.mesh;Texture=Wood.jpg;Pos=(100000,0,-50000);"
                        "pyxyz=(10,20,30);freeze=0;unknown=1;scale=(200000,200000)");
    // The first number of PyParam is the mass as well. Keys are applied from left to right, so
    // Mass=250000 sets 2.5 and PyParam then replaces it with 100000 / 100000 = 1.
    EXPECT_FLOAT_EQ(info.Mass, 1.0f) << "the later of mass and pyparam wins";
    EXPECT_FLOAT_EQ(info.CollisionParameters.PyRadius, 2.0f);
    EXPECT_FLOAT_EQ(info.CollisionParameters.PyHeight, 3.0f);
    EXPECT_FLOAT_EQ(info.CollisionParameters.PyZ, 0.0003f);
    // 300 does not fit in a byte, and 300 - 256 = 44 is what remains. The saved line below writes
    // 44, so the first value is lost for good.
    EXPECT_EQ(info.ColType, 44) << "the type is a byte";
    EXPECT_TRUE(info.HasCol);
    EXPECT_TRUE(info.FixedPos);
    EXPECT_FALSE(info.Freeze);
    EXPECT_EQ(info.Name, "Crate");
    EXPECT_EQ(info.MeshFile, "Data\\Crate.mesh");
    EXPECT_FLOAT_EQ(info.Pos.z, -0.5f);
    EXPECT_FLOAT_EQ(info.Scale.x, 1.0f) << "text after the last ';' is never read";

    EXPECT_EQ(info.SaveToString(), "Mesh=Crate;MeshFile=Data\\Crate.mesh;Texture=Wood.jpg;Pos=(100000,0,-50000);"
                                   "Rot=(0,0,0);Scale=(100000,100000,100000);Mass=100000;HasCol=True;FixedPos=True;"
                                   "PyXYZ=(10,20,30);PyParam=(100000,200000,300000);ColType=44;Freeze=False;");
    // The copy starts with another name and number and must still save the same line, so the line
    // carries the name but not the constructor's number.
    TKarst3D_MeshInfo copy("y", 2);
    copy.LoadFromString(info.SaveToString());
    EXPECT_EQ(copy.SaveToString(), info.SaveToString());

    TKarst3D_MeshInfo bad("z", 3);
    // A number with a decimal point is refused, not rounded, and a flag must be one of the
    // accepted spellings: True, 1 and -1 work in this file, "yes" does not. The object can still
    // be used after the exception.
    EXPECT_THROW(bad.LoadFromString("Mass=2.5;"), Platform::EConvertError);
    EXPECT_THROW(bad.LoadFromString("hascol=yes;"), Platform::EConvertError);
    bad.LoadFromString("Mass=250000;");
    EXPECT_FLOAT_EQ(bad.Mass, 2.5f);
}

TEST_F(MeshListTest, ReadinessMatricesAndRadius)
{
    // The slot has a name but no image. That is enough here, since an instance needs only to find
    // its texture's index, and the search ignores letter case.
    const int32_t stone = Textures.Add(tkStatic);
    Textures.Get(stone)->Name = "Stone.jpg";
    const int32_t placed = List.AddMeshInfo("Rock", "stone.JPG", "Meshes\\Levels.mesh");
    TKarst3D_MeshInfo& rock = *List.GetMeshInfo(placed);
    EXPECT_TRUE(rock.Ready);
    EXPECT_TRUE(rock.IsRenderable());
    rock.Shown = false;
    EXPECT_FALSE(rock.IsRenderable());
    rock.Scale = Vec3(2, 5, 3);
    // The radius is the level's own radius times the largest scale axis by size: 3 x 5 = 15. With
    // (-4, 1, 1) it is 3 x 4 = 12, where a signed maximum would give 3 and the instance could be
    // culled while in view. A level that does not exist gives 0.
    EXPECT_FLOAT_EQ(rock.GetLODRadius(1), 15.0f);
    EXPECT_FLOAT_EQ(rock.GetLODRadius(2), 0.0f);
    rock.Scale = Vec3(-2, -5, 3); // mirrored on two axes
    EXPECT_FLOAT_EQ(rock.GetLODRadius(1), 15.0f);
    rock.Scale = Vec3(-4, 1, 1);
    EXPECT_FLOAT_EQ(rock.GetLODRadius(1), 12.0f) << "a mirrored axis counts by its size";

    TKarst3D_MeshInfo& untextured = *List.GetMeshInfo(List.AddMeshInfo("Bare", "Missing.jpg", "Meshes\\Levels.mesh"));
    EXPECT_FALSE(untextured.Ready);
    untextured.TextureIndex = stone; // as the game writes it
    EXPECT_FALSE(untextured.IsRenderable()) << "readiness is decided at placement";
    TKarst3D_MeshInfo& meshless = *List.GetMeshInfo(List.AddMeshInfo("Ghost", "Stone.jpg", "Meshes\\None.mesh"));
    EXPECT_EQ(meshless.MeshIndex, -1);
    EXPECT_FALSE(meshless.Ready);
    EXPECT_FLOAT_EQ(meshless.GetLODRadius(0), 0.0f);

    // There is no texture and no mesh, yet the matrix is still valid: Pos is 500000 / 100000 = 5,
    // and the translation sits in row 3. Collision type 0 leaves the instance without a body even
    // though HasCol is set.
    TKarst3D_MeshInfo& loose = *List.GetMeshInfo(List.AddMeshInfoFromString("Pos=(500000,0,0);HasCol=1;ColType=0;"));
    D3DXMATRIX expected = MakeWorldMatrix(loose.Pos, loose.Rot, loose.Scale), matrix;
    loose.GetMatrix(matrix);
    EXPECT_TRUE(SameMatrix(matrix, expected)) << "without a body the instance draws where it stands";
    EXPECT_FLOAT_EQ(matrix.m[3][0], 5.0f);
    EXPECT_TRUE(loose.HasCol);
    EXPECT_EQ(loose.Body, nullptr);
}

TEST_F(MeshListTest, IDsNamesAndDeletes)
{
    // Adding an instance from a line makes two random draws, first for the placeholder name and
    // then for the ID. Replaying both from the same seed predicts the ID, so a change in the order
    // or number of draws breaks this test.
    Platform::SetRandSeed(99);
    Platform::Random(9999); // the placeholder name's draw
    const int32_t firstID = Platform::Random(9999999);
    Platform::SetRandSeed(99);
    List.AddMeshInfoFromString("Mesh=a;");
    EXPECT_EQ(List.GetMeshInfo(0)->ID, firstID);
    Platform::SetRandSeed(99); // the same draws again: the ID collides and is drawn anew
    List.AddMeshInfoFromString("Mesh=b;");
    const int32_t secondID = List.GetMeshInfo(1)->ID;
    EXPECT_NE(secondID, firstID);
    List.AddMeshInfoFromString("Texture=t;");
    EXPECT_EQ(List.GetMeshInfo(2)->Name.rfind("$Temp", 0), 0u);
    // Names need not be unique: this is a second "b", at index 3, next to the one at index 1.
    List.AddMeshInfo("b", "", "");

    EXPECT_EQ(List.IndexOfMeshInfoName("b"), 3) << "the last match";
    EXPECT_EQ(List.IndexOfMeshInfoName("B"), -1);
    EXPECT_EQ(List.IndexOfMeshInfoID(secondID), 1);
    EXPECT_EQ(List.IndexOfMeshInfoID(-1), -1);

    // Deleting moves the later instances down by one, so an index kept from before is stale while
    // an ID still finds its instance.
    List.DeleteMeshInfo(0);
    EXPECT_EQ(List.MeshInfoCount(), 3);
    EXPECT_EQ(List.IndexOfMeshInfoID(secondID), 0);
    EXPECT_EQ(List.GetMeshInfo(0)->ID, secondID);
    List.DeleteMeshInfo(-1);
    // The number is above 9999999, the bound of the ID draw, so no instance has it and the search
    // gives -1. That index, like one equal to the count in the next call, is ignored.
    List.DeleteMeshInfo(List.IndexOfMeshInfoID(12345678));
    List.DeleteMeshInfo(3);
    EXPECT_EQ(List.MeshInfoCount(), 3);
}

TEST_F(MeshListTest, SectionReaderTakesEveryLineBetweenHeaderAndEnd)
{
    List.LoadFromText("{?MESHLIST\nMesh=One;MeshFile=Meshes\\Levels.mesh;\n\nno equals sign\nMesh=Three;\nEND}\n");
    ASSERT_EQ(List.MeshInfoCount(), 3);
    EXPECT_EQ(List.GetMeshInfo(0)->MeshIndex, 0);
    EXPECT_EQ(List.GetMeshInfo(2)->Name, "Three");
    // An empty section and a lone line without header and end add nothing, and neither clears the
    // instances read before.
    List.LoadFromText("{?MESHLIST\nEND}\n");
    List.LoadFromText("Mesh=Alone;");
    EXPECT_EQ(List.MeshInfoCount(), 3);
    // A bad number in one line ends the whole read with an exception; the reader does not skip to
    // the next line.
    EXPECT_THROW(List.LoadFromText("{?MESHLIST\nPos=(1.5.,0,0);Mass=1.5;\nEND}"), Platform::EConvertError);
}

// The physics the engine gives the mesh list makes and destroys the bodies; the trace
// records its calls.
TEST(Karst3DMeshListBodies, BodiesAreMadeAfterTheMeshAndDestroyedBeforeTheInstance)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    TKarst3D_Engine engine(nullptr, FixturePath());
    engine.Initialize(nullptr, 800, 600, 32);
    std::vector<std::string> trace;
    // CallTrace is a global pointer to this local vector. The vector is destroyed before the
    // engine, which was declared earlier, so the pointer must be null again by the end of the test
    // or the engine's teardown would write to freed memory.
    CallTrace = &trace;
    TKarst3D_MeshList& list = *engine.Geometry->GetMeshList();

    // A body needs both HasCol and a collision type other than 0. Box and Ball meet that, Flat
    // lacks the flag and Shapeless the type, hence two creations. Ball has no mesh file, so a mesh
    // is not required.
    list.AddMeshInfoFromString("Mesh=Box;MeshFile=Meshes\\Levels.mesh;HasCol=1;ColType=2;Pos=(100000,0,0);");
    list.AddMeshInfoFromString("Mesh=Flat;HasCol=0;ColType=2;");
    list.AddMeshInfoFromString("Mesh=Ball;HasCol=1;ColType=1;");
    list.AddMeshInfoFromString("Mesh=Shapeless;HasCol=1;ColType=0;");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Physics.CreateBody"), 2);
    TKarst3D_MeshInfo& box = *list.GetMeshInfo(0);
    ASSERT_NE(box.Body, nullptr);
    // Once there is a body, GetMatrix returns the matrix the physics writes and no longer builds
    // one from Pos, Rot and Scale.
    box.PhysicsMatrix.m[3][1] = 7; // as the physics moves it
    D3DXMATRIX matrix;
    box.GetMatrix(matrix);
    EXPECT_FLOAT_EQ(matrix.m[3][1], 7.0f);

    trace.clear();
    // Destroying the body also clears HasCol and the pointer, so the Clear below does not destroy
    // it a second time.
    list.GetMeshInfo(2)->DestroyBody();
    EXPECT_EQ(trace, std::vector<std::string>{"Physics.DestroyBody"});
    EXPECT_FALSE(list.GetMeshInfo(2)->HasCol);
    EXPECT_EQ(list.GetMeshInfo(2)->Body, nullptr);

    trace.clear();
    engine.Geometry->Clear();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "Physics.DestroyBody"), 1) << "only the box still had a body";
    EXPECT_EQ(list.MeshInfoCount(), 0);
    EXPECT_EQ(list.MeshCount(), 0);

    CallTrace = nullptr;
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
}

TEST(Karst3DMeshListBodies, ResolveTexturesMakesLateTexturedInstancesReady)
{
    TKarst3D_Textures textures(FixturePath());
    TKarst3D_Geometry geometry(FixturePath());
    geometry.Initialize(nullptr, &textures, nullptr);
    TKarst3D_MeshList& list = *geometry.GetMeshList();
    list.AddMeshInfoFromString("Mesh=Late;MeshFile=Meshes\\Levels.mesh;Texture=Inline;");
    EXPECT_FALSE(list.GetMeshInfo(0)->Ready);
    // The slot appears after the instance was placed. ResolveTextures repeats the search by name
    // and sets Ready, which writing TextureIndex by hand does not do.
    textures.Get(textures.Add(tkStatic))->Name = "Inline"; // an inline texture section later in the map
    geometry.ResolveTextures();
    EXPECT_TRUE(list.GetMeshInfo(0)->Ready);
}

TEST(Karst3DMeshGameData, TheGameMeshesReadAndBuild)
{
    HeadlessScreen headless;
    // The mesh names begin with "Data\\", so the base path must be the parent of the data folder.
    TKarst3D_MeshList list(TestSupport::GameDataDir() + "../");
    list.Initialize(&headless.Screen, nullptr, nullptr);
    for (const char* name : {"Data\\Meshes\\Sprite.mesh", "Data\\Meshes\\WorldSprite.mesh", "Data\\Meshes\\Gun.mesh"}) {
        const int32_t index = list.Load(name);
        ASSERT_NE(index, -1) << name;
        const TKarst3D_Mesh& mesh = *list.GetMesh(index);
        ASSERT_GE(mesh.LODCount(), 1) << name;
        EXPECT_TRUE(mesh.LODs[0].Object->Built) << name;
        EXPECT_GE(mesh.LODs[0].Radius, 1.0f) << name;
    }
}
