// The physics on real Bullet: the fixed-step accumulator, the bodies the collision types
// make, the static world of level faces and terrain cells, falling and resting, freezing,
// the contact records, the clear, and the values a broken file can hand it.
#include "Karst3DEngine.h"
#include "Karst3DGeometry.h"
#include "Karst3DLog.h"
#include "Karst3DPhysics.h"
#include "Karst3DPhysicsEffect.h"
#include "Karst3DPhysicsWorld.h"
#include "Karst3DTerrain.h"
#include "Karst3DUtils.h"
#include "PlatformApplication.h"
#include "PlatformMessageBox.h"
#include "EngineScope.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace
{
using Face = std::array<btVector3, 3>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

std::vector<Face> FacesOf(const TKarst3D_PhysicsBody& body)
{
    struct Collector : btInternalTriangleIndexCallback
    {
        void internalProcessTriangleIndex(btVector3* triangle, int, int) override
        {
            Faces.push_back({triangle[0], triangle[1], triangle[2]});
        }
        std::vector<Face> Faces;
    } collector;
    const btVector3 far(1e30f, 1e30f, 1e30f);
    body.Mesh->InternalProcessAllTriangles(&collector, -far, far);
    return collector.Faces;
}

void ExpectNear(const btVector3& actual, const btVector3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

// A flat grid of cells x cells at the height, with Points as the terrain sizes them.
void AddTerrain(TKarst3D_TerrainEngine& terrains, int32_t cells, float width, const D3DXVECTOR3& location)
{
    auto terrain = std::make_unique<TKarst3D_Terrain>();
    terrain->TotalX = terrain->TotalY = cells;
    terrain->Width = terrain->Length = width;
    terrain->Location = location;
    terrain->Points.resize(static_cast<size_t>((cells + 1) * (cells + 1)));
    terrains.Terrains.push_back(std::move(terrain));
}

class PhysicsTest : public ::testing::Test
{
protected:
    PhysicsTest()
    {
        Physics.Initialize(&Geometry, &Terrains);
        Physics.Clear(); // gravity from the first clear on, as after every map clear
    }
    ~PhysicsTest() override { Karst3DLogForm().Clear(); }

    TKarst3D_Object& AddObject()
    {
        Geometry.AddObject("Level");
        return *Geometry.Objects.back();
    }
    // A square floor of two faces at height y, reaching half to every side of the origin.
    void AddFloor(float y, float half)
    {
        TKarst3D_Object& floor = AddObject();
        floor.AddVertex(-half, y, -half);
        floor.AddVertex(half, y, -half);
        floor.AddVertex(half, y, half);
        floor.AddVertex(-half, y, half);
        floor.AddFace({0}, {1}, {2});
        floor.AddFace({0}, {2}, {3});
    }
    // An instance read from an item line, with its body made by the physics.
    TKarst3D_MeshInfo& Place(const std::string& line)
    {
        TKarst3D_MeshList& list = *Geometry.GetMeshList();
        TKarst3D_MeshInfo& instance = *list.GetMeshInfo(list.AddMeshInfoFromString(line));
        Physics.CreateBody(instance);
        return instance;
    }
    void Run(int steps)
    {
        for (int i = 0; i < steps; ++i)
            Physics.World->Update(Physics.Step);
    }
    TKarst3D_PhysicsEffectDefault& Record() const { return *Physics.Effects->EffectObjects.back(); }

    TKarst3D_Geometry Geometry{TestSupport::FixtureDir()};
    TKarst3D_TerrainEngine Terrains;
    TKarst3D_Physics Physics; // after the lists, so it goes first
};

// A box of edge 20 with its centre at height 20: it lands after a fall of 10.
const std::string kFallingBox = "Mesh=Crate;PyXYZ=(2000000,2000000,2000000);ColType=2;Mass=100000;Pos=(0,2000000,0);";
}

TEST_F(PhysicsTest, AccumulatorRunsOneUpdateForEveryWholeStepOwed)
{
    EXPECT_EQ(Physics.Step, 1.0f / 60.0f);
    const struct
    {
        float Dt;
        std::vector<int64_t> Updates; // per frame
        std::vector<float> Carried;
    } cases[] = {
        {0.016f, {0, 1, 1}, {0.016f, 0.015333334f, 0.014666667f}},
        // In doubles the first frame would run five: the sum is kept in 32-bit floats.
        {0.1f, {6, 6, 6, 6}, {}},
        {0.0f, {0, 0}, {}},
    };
    for (const auto& c : cases) {
        Physics.Accumulator = 0;
        for (size_t frame = 0; frame < c.Updates.size(); ++frame) {
            const int64_t before = Physics.Updates;
            Physics.Update(c.Dt);
            EXPECT_EQ(Physics.Updates - before, c.Updates[frame]) << c.Dt << " frame " << frame;
            if (frame < c.Carried.size()) {
                EXPECT_FLOAT_EQ(Physics.Accumulator, c.Carried[frame]) << c.Dt << " frame " << frame;
            }
        }
    }
}

TEST_F(PhysicsTest, CollisionTypesMakeTheirShapesAndMasses)
{
    const struct
    {
        const char* Line;
        uint8_t Kind;
        D3DXVECTOR3 Sizes;
        float Radius, Height;
        btVector3 HalfExtent; // of the shape's box at the identity pose
    } cases[] = {
        {"PyXYZ=(200000,100000,100000);Scale=(300000,100000,100000);ColType=1;", ctSphere, {6, 1, 1}, 0, 0, {6, 1, 1}},
        {"PyXYZ=(200000,200000,200000);ColType=1;", ctSphere, {2, 2, 2}, 0, 0, {2, 2, 2}},
        {"PyXYZ=(1000000,2000000,3000000);ColType=2;", ctBox, {10, 20, 30}, 0, 0, {5, 10, 15}},
        {"PyParam=(0,150000,200000);Scale=(200000,500000,400000);ColType=5;",
         ctCylinder,
         {0, 0, 0},
         4.5f,
         10,
         {4.5f, 5, 4.5f}},
        {"PyParam=(0,100000,600000);ColType=4;", ctCapsule, {0, 0, 0}, 1, 6, {1, 3, 1}},
        {"PyParam=(0,200000,400000);ColType=3;", ctCone, {0, 0, 0}, 2, 4, {2, 2, 2}},
        {"PyParam=(0,400000,200000);ColType=6;", ctChamferCylinder, {0, 0, 0}, 4, 2, {4, 1, 4}},
    };
    for (const auto& c : cases) {
        TKarst3D_MeshInfo& instance = Place(std::string("Mesh=Shape;") + c.Line);
        ASSERT_NE(instance.Body, nullptr) << c.Line;
        const TKarst3D_PhysicsShape& shape = instance.Body->Shape;
        EXPECT_EQ(shape.Kind, c.Kind) << c.Line;
        EXPECT_FLOAT_EQ(shape.Sizes.x, c.Sizes.x) << c.Line;
        EXPECT_FLOAT_EQ(shape.Radius, c.Radius) << c.Line;
        EXPECT_FLOAT_EQ(shape.Height, c.Height) << c.Line;
        btVector3 low, high;
        Physics.World->BodyBounds(*instance.Body, low, high);
        ExpectNear(high, c.HalfExtent, 0.1f); // with Bullet's margin
        EXPECT_TRUE(instance.HasCol);
        // "mass" 0 becomes 1, with the inertia of a solid sphere of radius 10 on each axis.
        EXPECT_EQ(instance.Mass, 1.0f);
        ExpectNear(instance.Body->Rigid->getLocalInertia(), btVector3(40, 40, 40));
    }
}

TEST_F(PhysicsTest, MassesAndTheInstancesThatGetNoBody)
{
    TKarst3D_MeshInfo& fixed = Place("Mesh=Pillar;PyXYZ=(100000,100000,100000);ColType=2;Mass=500000;FixedPos=1;");
    EXPECT_EQ(fixed.Body->Mass(), 0.0f);
    EXPECT_FALSE(fixed.Body->IsDynamic());
    EXPECT_EQ(fixed.Mass, 5.0f);
    // A mass below 0, or one that is not a number, is corrected as 0 is, with a log line.
    TKarst3D_MeshInfo& negative = Place("Mesh=Negative;PyXYZ=(100000,100000,100000);ColType=2;Mass=-200000;");
    EXPECT_EQ(negative.Mass, 1.0f);
    EXPECT_EQ(negative.Body->Mass(), 1.0f);
    EXPECT_EQ(Karst3DLogForm().Lines().back(), "LOG> Physics: Negative has a mass of -2.000000; it gets 1");
    TKarst3D_MeshInfo& odd = Place("Mesh=Odd;PyXYZ=(100000,100000,100000);");
    odd.ColType = ctBox;
    odd.Mass = kNaN;
    Physics.CreateBody(odd);
    EXPECT_EQ(odd.Mass, 1.0f);
    EXPECT_EQ(Karst3DLogForm().Lines().back(), "LOG> Physics: Odd has a mass of nan; it gets 1");

    // A hull needs its mesh: at least four points of the first level (after its first
    // vertex) that are not in one plane.
    TKarst3D_MeshList& list = *Geometry.GetMeshList();
    list.AddMesh("Flat.mesh");
    TKarst3D_Mesh& flat = *list.Meshes.back();
    flat.AddLOD(0);
    for (float x : {0.0f, 1.0f, 0.0f, 1.0f, 0.5f})
        flat.LODs[0].Object->AddVertex(x, 0, x * x);
    list.AddMesh("NoLevels.mesh");
    const struct
    {
        const char* Line;
        int32_t MeshIndex;
    } none[] = {
        {"ColType=8;HasCol=1;", -1},
        {"ColType=7;HasCol=1;", -1},
        {"ColType=7;HasCol=1;", 0},
        {"ColType=7;HasCol=1;", 1},
        {"ColType=2;HasCol=1;Pos=(100000000000000,0,0);", -1},
        {"ColType=1;HasCol=1;PyXYZ=(100000000000000,1,1);", -1},
    };
    for (const auto& c : none) {
        TKarst3D_MeshInfo& instance = Place(std::string("Mesh=None;") + c.Line);
        instance.MeshIndex = c.MeshIndex;
        Physics.CreateBody(instance);
        EXPECT_EQ(instance.Body, nullptr) << c.Line << " mesh " << c.MeshIndex;
        EXPECT_TRUE(instance.HasCol) << c.Line;
    }
    TKarst3D_Mesh& solid = *list.Meshes[0];
    solid.LODs[0].Object->AddVertex(0, 1, 0);
    TKarst3D_MeshInfo& hull = Place("Mesh=Hull;ColType=7;Scale=(200000,100000,100000);");
    hull.MeshIndex = 0;
    Physics.CreateBody(hull);
    ASSERT_NE(hull.Body, nullptr);
    EXPECT_EQ(hull.Body->Shape.Points.size(), 5u) << "all but the first vertex";
    EXPECT_FLOAT_EQ(hull.Body->Shape.Points[0].x, 2.0f) << "scaled as drawn";
}

TEST_F(PhysicsTest, StaticWorldOfLevelFacesAndTerrainCells)
{
    Physics.BuildStaticWorld();
    EXPECT_EQ(Physics.StaticBody, nullptr) << "no faces, no static body";
    EXPECT_FALSE(Physics.World->HasWorldSize);

    TKarst3D_Object& object = AddObject();
    object.AddVertex(0, 0, 0);
    object.AddVertex(10, 0, 0);
    object.AddVertex(0, 0, 10);
    object.AddFace({0}, {1}, {2});
    object.AddFace({0}, {1}, {3}); // a corner past the vertices
    AddTerrain(Terrains, 3, 30, Vec3(100, 5, 200));
    Terrains.Terrains.back()->Points[static_cast<size_t>(Terrains.Terrains.back()->GridIndex(1, 0))].Height = 7;
    Physics.BuildStaticWorld();
    ASSERT_NE(Physics.StaticBody, nullptr);
    const std::vector<Face> faces = FacesOf(*Physics.StaticBody);
    ASSERT_EQ(faces.size(), 1u + 18u);
    ExpectNear(faces[0][0], {0, 0, 10}); // third corner first
    ExpectNear(faces[0][2], {0, 0, 0});
    const std::vector<int32_t>& attributes = Physics.StaticBody->FaceAttributes;
    EXPECT_EQ(attributes[0], Physics.Effects->GroupID("Default"));
    EXPECT_EQ(attributes[1], 1);
    // The first cell: (p(0,1), p(1,0), p(0,0)), with p(1,0) raised by its height.
    ExpectNear(faces[1][0], {100, 5, 210});
    ExpectNear(faces[1][1], {110, 12, 200});
    ExpectNear(faces[1][2], {100, 5, 200});
    EXPECT_EQ(Physics.StaticBody->Group, Physics.Effects->GroupID("Default"));
    ExpectNear(Physics.World->WorldLow, {-10000, -10000, -10000});
    ExpectNear(Physics.World->WorldHigh, {10130, 10012, 10230});

    // Grids whose points do not reach their last index, or with counts below 1, are left out.
    Terrains.Terrains.clear();
    Geometry.Objects.clear();
    for (auto counts : {std::array{4, 3}, std::array{0, 3}, std::array{3, -1}}) {
        AddTerrain(Terrains, 3, 30, Vec3(0, 0, 0));
        Terrains.Terrains.back()->TotalX = counts[0];
        Terrains.Terrains.back()->TotalY = counts[1];
    }
    TKarst3D_PhysicsBody* before = Physics.StaticBody;
    Physics.BuildStaticWorld();
    EXPECT_EQ(Physics.StaticBody, before);
    EXPECT_EQ(Physics.World->BodyCount(), 1);
}

// A box falls onto level faces and onto a terrain, lands, comes to rest and sleeps; the
// instance follows it and the pair's record saw the landing. The box is turned and scaled:
// the angles written back rebuild its pose, and it is drawn at its own size.
TEST_F(PhysicsTest, BoxFallsAndComesToRestOnTheStaticWorld)
{
    for (bool onTerrain : {false, true}) {
        if (onTerrain)
            AddTerrain(Terrains, 4, 400, Vec3(-200, 0, -200));
        else
            AddFloor(0, 200);
        Physics.BuildStaticWorld();
        TKarst3D_MeshInfo& box = Place(kFallingBox + "Rot=(50000,0,0);Scale=(200000,100000,100000);");
        Run(30);
        EXPECT_LT(box.Pos.y, 19.0f) << "falling";
        float fastest = 0;
        int steps = 0;
        for (; steps < 300 && !Physics.World->IsFrozen(*box.Body); ++steps) {
            Run(1);
            fastest = std::max(fastest, Record().MaxNormalSpeed);
        }
        EXPECT_LT(steps, 300) << "asleep at rest";
        EXPECT_NEAR(box.Pos.y, 10, 0.2f) << "on the ground, half its height up";
        // The landing's approach speed, 14 at the centre; the corners that touch first tip
        // the box, so the others come down faster.
        EXPECT_GT(fastest, std::sqrt(2 * 9.8f * 10) - 0.5f);
        EXPECT_LT(fastest, 2 * std::sqrt(2 * 9.8f * 10));
        EXPECT_EQ(Record().Body1 == Physics.StaticBody || Record().Body0 == Physics.StaticBody, true);
        EXPECT_NEAR(box.Rot.x, 0.5f, 0.05f) << "a yaw only";
        EXPECT_NEAR(box.Rot.y, 0, 0.01f);
        EXPECT_NEAR(box.Rot.z, 0, 0.01f);
        const D3DXMATRIX drawn = MakeWorldMatrix(box.Pos, box.Rot, box.Scale);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(box.PhysicsMatrix.m[i / 4][i % 4], drawn.m[i / 4][i % 4], 1e-3f) << i;
        EXPECT_FLOAT_EQ(box.PhysicsMatrix.m[3][1], box.Pos.y);

        Physics.Clear();
        EXPECT_EQ(box.Body, nullptr);
        EXPECT_FALSE(box.HasCol);
        Terrains.Terrains.clear();
        Geometry.Objects.clear();
    }
}

// Small boxes turn slowly under the inertia every body gets: they keep rocking on their edges
// after they land, and one that lands near its balance on an edge or a corner tips over only
// slowly. Each ends flat on a face and only then sleeps, over the floor's shared edge and on
// a terrain too. Boxes that rest from the start, a stack of three among them, sleep soon.
TEST_F(PhysicsTest, SmallBoxesDroppedOnAFloorEndFlatAndThenSleep)
{
    AddFloor(0, 200); // its two faces share the edge from (-200, 0, -200) to (200, 0, 200)
    AddTerrain(Terrains, 8, 200, Vec3(300, 0, -100));
    Physics.BuildStaticWorld();
    const auto box = [](int edge) {
        const std::string size = std::to_string(edge * 100000);
        return "Mesh=Box;PyXYZ=(" + size + "," + size + "," + size + ");ColType=2;";
    };
    struct Drop
    {
        int Edge;
        const char* Place;
    };
    const Drop drops[] = {
        {2, "Pos=(0,2000000,0);"}, // across the shared edge
        {2, "Pos=(3000000,2000000,0);"},
        {2, "Pos=(-3000000,2000000,1000000);Rot=(30000,40000,50000);"},
        {2, "Pos=(1000000,2000000,-3000000);Rot=(70000,20000,90000);"},
        {1, "Pos=(-7000000,2050000,-7000000);Rot=(0,0,83540);"},         // near its balance on an edge
        {2, "Pos=(12000000,2200000,12000000);Rot=(40000,63548,75540);"}, // near a corner on the shared edge
        {1, "Pos=(35000000,2050000,0);Rot=(78540,56548,68540);"},        // on the terrain, near a corner
    };
    std::vector<TKarst3D_MeshInfo*> dropped;
    for (const Drop& drop : drops)
        dropped.push_back(&Place(box(drop.Edge) + drop.Place));
    // The largest tilt of the box's faces from the floor.
    auto tilt = [](const TKarst3D_MeshInfo& instance) {
        const auto& m = instance.PhysicsMatrix.m;
        return std::acos(std::min(1.0f, std::max({std::fabs(m[0][1]), std::fabs(m[1][1]), std::fabs(m[2][1])})));
    };
    // Where each box was when it first fell asleep, within a minute.
    std::vector<float> height(dropped.size(), -1), tilted(dropped.size(), -1);
    for (int step = 0; step < 60 * 60; ++step) {
        Run(1);
        for (size_t i = 0; i < dropped.size(); ++i)
            if (height[i] < 0 && Physics.World->IsFrozen(*dropped[i]->Body)) {
                height[i] = dropped[i]->Pos.y;
                tilted[i] = tilt(*dropped[i]);
            }
    }
    for (size_t i = 0; i < dropped.size(); ++i) {
        EXPECT_NEAR(height[i], drops[i].Edge / 2.0f, 0.01f) << drops[i].Place << " (-1: awake)";
        EXPECT_LT(tilted[i], 0.01f) << drops[i].Place;
        EXPECT_TRUE(Physics.World->IsFrozen(*dropped[i]->Body)) << drops[i].Place;
    }

    std::vector<TKarst3D_MeshInfo*> resting;
    for (const char* place : {"Pos=(0,100000,5000000);", "Pos=(0,300000,5000000);", "Pos=(0,500000,5000000);",
                              "Pos=(5000000,100000,5000000);Rot=(50000,0,0);"})
        resting.push_back(&Place(box(2) + place));
    int steps = 0;
    for (auto asleep =
             [&] {
                 return std::all_of(resting.begin(), resting.end(),
                                    [&](const TKarst3D_MeshInfo* b) { return Physics.World->IsFrozen(*b->Body); });
             };
         steps < 300 && !asleep(); ++steps)
        Run(1);
    EXPECT_LT(steps, 300);
    EXPECT_NEAR(resting[2]->Pos.y, 5, 0.02f) << "the top of the stack";
}

// Round bodies touch the floor at a point or along a line right below their centre (an
// ellipsoid, a cone on its side): they come to rest and sleep there like the boxes.
TEST_F(PhysicsTest, RoundBodiesComeToRestAndSleep)
{
    AddFloor(0, 200);
    Physics.BuildStaticWorld();
    struct Drop
    {
        const char* Line;
        float Height; // of the centre at rest
    };
    const Drop drops[] = {
        {"ColType=1;PyXYZ=(200000,100000,100000);Pos=(300000,1500000,700000);", 1}, // an ellipsoid
        {"ColType=3;PyParam=(100000,100000,300000);Pos=(-2700000,1500000,700000);Rot=(0,0,157080);", 0.51f}, // a cone
    };
    std::vector<TKarst3D_MeshInfo*> bodies;
    for (const Drop& drop : drops)
        bodies.push_back(&Place(std::string("Mesh=Round;") + drop.Line));
    Run(30 * 60);
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_TRUE(Physics.World->IsFrozen(*bodies[i]->Body)) << drops[i].Line;
        EXPECT_NEAR(bodies[i]->Pos.y, drops[i].Height, 0.02f) << drops[i].Line;
    }
}

TEST_F(PhysicsTest, FrozenAndFixedBodiesStayPut)
{
    AddFloor(0, 200);
    Physics.BuildStaticWorld();
    TKarst3D_MeshInfo& frozen = Place(kFallingBox + "Freeze=1;");
    TKarst3D_MeshInfo& pillar = Place("Mesh=Pillar;PyXYZ=(2000000,2000000,2000000);ColType=2;FixedPos=1;"
                                      "Pos=(10000000,1000000,0);");
    TKarst3D_MeshInfo& dropped =
        Place("Mesh=Dropped;PyXYZ=(1000000,1000000,1000000);ColType=2;Pos=(10000000,3500000,0);");
    Run(180);
    EXPECT_EQ(frozen.Pos.y, 20.0f);
    EXPECT_TRUE(Physics.World->IsFrozen(*frozen.Body));
    EXPECT_EQ(pillar.Pos.y, 10.0f);
    EXPECT_NEAR(dropped.Pos.y, 25, 0.2f) << "resting on the pillar";
    EXPECT_EQ(Record().Body0 == pillar.Body || Record().Body1 == pillar.Body, true);
    EXPECT_NEAR(Record().ContactPosition.y, 20, 0.2f) << "between the two";

    Physics.UnfreezeBodies();
    Run(120);
    EXPECT_NEAR(frozen.Pos.y, 10, 0.2f) << "woken, it falls";

    // A record that is not Enabled rejects its contacts: the box falls through the floor.
    Record().Enabled = false;
    Physics.UnfreezeBodies();
    Run(120);
    EXPECT_LT(frozen.Pos.y, 0.0f);
}

TEST_F(PhysicsTest, GroupsAreFoundByNameWhateverTheCase)
{
    TKarst3D_PhysicsEffectList& effects = *Physics.Effects;
    const int32_t first = effects.GroupID("DEFAULT");
    EXPECT_NE(first, -1);
    EXPECT_EQ(effects.GroupID("Stone"), -1);
    effects.Reset();
    EXPECT_GT(effects.GroupID("default"), first) << "the newest Default";
    EXPECT_EQ(effects.Materials.size(), 3u) << "one per reset: the constructor's, the fixture's clear's and this";
    ASSERT_EQ(effects.EffectObjects.size(), 1u);
    EXPECT_EQ(Record().Name, "Default_Default");
    const TKarst3D_PhysicsPair* pair = Physics.World->FindPair(effects.GroupID("Default"), effects.GroupID("Default"));
    ASSERT_NE(pair, nullptr);
    EXPECT_FLOAT_EQ(pair->Elasticity, 0.1f);
    EXPECT_FLOAT_EQ(pair->StaticFriction, 2.0f);
    EXPECT_EQ(pair->Effect, &Record());
    EXPECT_EQ(Physics.World->FindPair(first, first), nullptr) << "older pairs go with their records";
}

// Values a broken map or mesh can give: nothing crashes or hangs, every body stays a
// finite number, and a box of no size still lands.
TEST_F(PhysicsTest, BrokenValuesNeitherCrashNorSpreadToOtherBodies)
{
    AddFloor(0, 200);
    TKarst3D_Object& broken = AddObject();
    for (float value : {kNaN, 1e30f, 0.0f, 5.0f})
        broken.AddVertex(value, value, -value);
    broken.AddFace({0}, {1}, {2});
    broken.AddFace({1}, {2}, {3});
    broken.AddFace({2}, {2}, {3});
    AddTerrain(Terrains, 3, 30, Vec3(500, 0, 500));
    Terrains.Terrains.back()->Points[3].Height = kNaN;
    AddTerrain(Terrains, 3, 0, Vec3(600, 0, 600));
    AddTerrain(Terrains, 3, 1e30f, Vec3(700, 0, 700));
    Physics.BuildStaticWorld();
    ASSERT_NE(Physics.StaticBody, nullptr);

    TKarst3D_MeshInfo& sizeless = Place("Mesh=Sizeless;ColType=2;Pos=(0,1000000,0);");
    for (const char* line :
         {"ColType=1;PyXYZ=(0,100000,0);Pos=(3000000,1000000,0);", "ColType=3;Pos=(-3000000,1000000,0);",
          "ColType=6;PyParam=(0,100000,0);Pos=(0,1000000,-3000000);",
          "ColType=4;PyParam=(100000000000000,100000,0);Pos=(0,1000000,3000000);"})
        EXPECT_NE(Place(std::string("Mesh=Odd;") + line).Body, nullptr) << line;
    TKarst3D_MeshInfo& nan = Place("Mesh=NaN;");
    nan.ColType = ctBox;
    nan.Pos.x = kNaN;
    Physics.CreateBody(nan);
    EXPECT_EQ(nan.Body, nullptr);

    Run(300);
    EXPECT_NEAR(sizeless.Pos.y, 0.05f, 0.1f);
    for (const auto& instance : Geometry.GetMeshList()->Instances)
        for (float value :
             {instance->Pos.x, instance->Pos.y, instance->Pos.z, instance->Rot.x, instance->Rot.y, instance->Rot.z})
            EXPECT_TRUE(instance->Body == nullptr || std::isfinite(value)) << instance->Name;
}

// Through the engine: a map's box lands on the map's floor; after the map clear nothing of
// the old map is solid, though the terrain list still held its terrain during the clear.
TEST(Karst3DPhysicsEngine, ClearedMapLeavesNoGhostTerrain)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    EngineScope engine(TestSupport::FixtureDir() + "Engine");
    engine->Initialize(nullptr, 800, 600, 32);
    engine->PhysicsOnLoad = true;
    engine->ClearMap();
    AddTerrain(*engine->Terrain, 4, 400, Vec3(-200, 0, -200));
    ASSERT_TRUE(engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?MESHLIST\n" + kFallingBox + "HasCol=1;\nEND}\n",
                                        "maps\\crate.map"));
    TKarst3D_MeshInfo& box = *engine->Geometry->GetMeshList()->GetMeshInfo(0);
    ASSERT_NE(box.Body, nullptr);
    for (int frame = 0; frame < 150; ++frame)
        engine->Frame(1.0f / 60);
    EXPECT_NEAR(box.Pos.y, 10, 0.2f);
    EXPECT_GE(engine->Physics->Updates, 148);
    const auto& lines = Karst3DLogForm().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "LOG> Initializing Bullet Physics 3.24"), lines.end());

    engine->ClearMap();
    EXPECT_EQ(engine->Physics->World->BodyCount(), 0);
    EXPECT_EQ(engine->Physics->StaticBody, nullptr);
    ExpectNear(engine->Physics->World->WorldHigh, {10200, 10000, 10200}); // the world box stays
    ASSERT_TRUE(engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?MESHLIST\n" + kFallingBox + "HasCol=1;\nEND}\n",
                                        "maps\\empty.map"));
    TKarst3D_MeshInfo& next = *engine->Geometry->GetMeshList()->GetMeshInfo(0);
    for (int frame = 0; frame < 150; ++frame)
        engine->Frame(1.0f / 60);
    EXPECT_LT(next.Pos.y, 0.0f) << "falls where the old terrain was";
    Platform::Application::Instance().ClearTerminate();
    Karst3DLogForm().Clear();
}
