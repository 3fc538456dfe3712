// The physics' cost over Bullet's own: 1,000 boxes falling onto a level's static world,
// stepped by the engine's physics and, in turn, by a bare Bullet world with the same faces,
// shapes, masses, inertia, friction, restitution, sweeps and gravity and Bullet's defaults
// for the rest (the physics' spin damping, sleeping rules and dropped stray contact points
// count as its cost); and the static world build of a map of 100,000 faces, by the physics
// and bare. The counters give Bullet's own figures: the physics should add under a fifth
// ("added_pct") to its step.
#include "Karst3DGeometry.h"
#include "Karst3DPhysics.h"
#include "Karst3DTerrain.h"
#include "Karst3DUtils.h"

#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kBoxesPerSide = 10; // 1,000 boxes
constexpr float kBoxEdge = 10;
constexpr int kSteps = 240; // four seconds: falling, landing, stacking
constexpr float kStep = 1.0f / 60;

// A grid of wide x deep cells of the cell size from the corner, two faces per cell, with
// the height of each grid point from height(x, z).
template <typename Height>
void AddGrid(TKarst3D_Object& grid, int wide, int deep, float cellSize, const D3DXVECTOR3& corner, Height height)
{
    for (int z = 0; z <= deep; ++z)
        for (int x = 0; x <= wide; ++x)
            grid.AddVertex(corner.x + static_cast<float>(x) * cellSize, corner.y + height(x, z),
                           corner.z + static_cast<float>(z) * cellSize);
    const int row = wide + 1;
    for (int z = 0; z < deep; ++z)
        for (int x = 0; x < wide; ++x) {
            const int a = z * row + x, b = a + 1, c = a + row, d = c + 1;
            grid.AddFace({a}, {b}, {d});
            grid.AddFace({a}, {d}, {c});
        }
}

// A level's floor around the origin: 64 x 64 cells of 16 with low ridges, 8,192 faces.
void AddLevel(TKarst3D_Geometry& geometry)
{
    geometry.AddObject("Level");
    AddGrid(*geometry.Objects.back(), 64, 64, 16, Vec3(-512, 0, -512),
            [](int x, int z) { return (z % 4 == 0 && x % 8 < 2) ? 4.0f : 0.0f; });
}

D3DXVECTOR3 BoxPlace(int index)
{
    const int x = index % kBoxesPerSide, y = index / (kBoxesPerSide * kBoxesPerSide),
              z = (index / kBoxesPerSide) % kBoxesPerSide;
    const float spacing = 2 * kBoxEdge;
    const float offset = spacing * (kBoxesPerSide - 1) / 2;
    return Vec3(static_cast<float>(x) * spacing - offset, 30 + static_cast<float>(y) * 1.5f * kBoxEdge,
                static_cast<float>(z) * spacing - offset);
}

// The engine's physics over a level, with its boxes.
struct EngineScene
{
    EngineScene()
    {
        AddLevel(Geometry);
        Physics.Initialize(&Geometry, &Terrains);
        Physics.Clear();
        Physics.BuildStaticWorld();
    }
    void AddBoxes()
    {
        TKarst3D_MeshList& list = *Geometry.GetMeshList();
        const std::string edge = std::to_string(static_cast<int>(kBoxEdge * 100000));
        for (int i = 0; i < kBoxesPerSide * kBoxesPerSide * kBoxesPerSide; ++i) {
            const D3DXVECTOR3 p = BoxPlace(i);
            TKarst3D_MeshInfo& box = *list.GetMeshInfo(list.AddMeshInfoFromString(
                "Mesh=Box;ColType=2;Mass=100000;PyXYZ=(" + edge + "," + edge + "," + edge + ");"));
            box.Pos = p;
            Physics.CreateBody(box);
        }
    }

    TKarst3D_Geometry Geometry{"./"};
    TKarst3D_TerrainEngine Terrains;
    TKarst3D_Physics Physics;
};

// The same scene in Bullet alone: what any program on Bullet would write.
struct BareScene
{
    explicit BareScene(const TKarst3D_Geometry& geometry)
        : Dispatcher(&Configuration), World(&Dispatcher, &Broadphase, &Solver, &Configuration)
    {
        World.setGravity(btVector3(0, -9.8f, 0));
        for (const auto& object : geometry.Objects)
            for (const TKarst3D_Face& face : object->Faces) {
                const auto corner = [&](int k) {
                    const D3DXVECTOR3& v = object->Vertices[static_cast<size_t>(face.Corners[k].Vertex)];
                    return btVector3(v.x, v.y, v.z);
                };
                Mesh.addTriangle(corner(2), corner(1), corner(0));
            }
        LevelShape = std::make_unique<btBvhTriangleMeshShape>(&Mesh, true);
        AddBody(0, btVector3(0, 0, 0), LevelShape.get(), btTransform::getIdentity());
    }
    ~BareScene()
    {
        for (const auto& body : Bodies)
            World.removeRigidBody(body.get());
    }
    void AddBoxes()
    {
        const float half = kBoxEdge / 2;
        BoxShape = std::make_unique<btBoxShape>(btVector3(half, half, half));
        for (int i = 0; i < kBoxesPerSide * kBoxesPerSide * kBoxesPerSide; ++i) {
            const D3DXVECTOR3 p = BoxPlace(i);
            btRigidBody& box = AddBody(1, btVector3(40, 40, 40), BoxShape.get(),
                                       btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
            box.setCcdMotionThreshold(half / 2);
            box.setCcdSweptSphereRadius(half / 2);
        }
    }
    // Bullet multiplies the two bodies' values: these give the level's 2.0 and 0.1.
    btRigidBody& AddBody(float mass, const btVector3& inertia, btCollisionShape* shape, const btTransform& pose)
    {
        States.push_back(std::make_unique<btDefaultMotionState>(pose));
        btRigidBody::btRigidBodyConstructionInfo info(mass, States.back().get(), shape, inertia);
        info.m_friction = std::sqrt(2.0f);
        info.m_restitution = std::sqrt(0.1f);
        Bodies.push_back(std::make_unique<btRigidBody>(info));
        World.addRigidBody(Bodies.back().get());
        return *Bodies.back();
    }

    btDefaultCollisionConfiguration Configuration;
    btCollisionDispatcher Dispatcher;
    btDbvtBroadphase Broadphase;
    btSequentialImpulseConstraintSolver Solver;
    btDiscreteDynamicsWorld World;
    btTriangleMesh Mesh;
    std::unique_ptr<btBvhTriangleMeshShape> LevelShape;
    std::unique_ptr<btBoxShape> BoxShape;
    std::vector<std::unique_ptr<btDefaultMotionState>> States;
    std::vector<std::unique_ptr<btRigidBody>> Bodies;
};

template <typename Step> double Seconds(Step&& step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration is one step of both worlds, taken in turn so that both meet the same
// machine; the time is the physics' step, with Bullet's own and the ratio as counters.
void BM_FallingBoxes(benchmark::State& state)
{
    double physicsSeconds = 0, bareSeconds = 0;
    while (state.KeepRunningBatch(kSteps)) {
        EngineScene scene;
        scene.AddBoxes();
        BareScene bare(scene.Geometry);
        bare.AddBoxes();
        scene.Physics.Update(kStep); // the first frame owes less than a step
        double batch = 0;
        for (int i = 0; i < kSteps; ++i) {
            batch += Seconds([&] { scene.Physics.Update(kStep); });
            bareSeconds += Seconds([&] { bare.World.stepSimulation(kStep, 0); });
        }
        physicsSeconds += batch;
        state.SetIterationTime(batch);
        benchmark::DoNotOptimize(scene.Geometry.GetMeshList()->Instances.back()->Pos);
    }
    const double steps = static_cast<double>(state.iterations());
    state.counters["bullet_us"] = bareSeconds / steps * 1e6;
    state.counters["added_pct"] = (physicsSeconds / bareSeconds - 1) * 100;
}
BENCHMARK(BM_FallingBoxes)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A wavy grid of 250 x 200 cells: 100,000 faces.
void AddWavyGrid(TKarst3D_Object& grid)
{
    AddGrid(grid, 250, 200, 8, Vec3(0, 0, 0), [](int x, int z) { return std::sin(static_cast<float>(x + z)) * 3; });
}

// The same faces straight into Bullet's mesh and tree, and the tree's box.
void BuildBare(const TKarst3D_Object& grid)
{
    const auto vertex = [&](const TKarst3D_Face& face, int k) {
        const D3DXVECTOR3& v = grid.Vertices[static_cast<size_t>(face.Corners[k].Vertex)];
        return btVector3(v.x, v.y, v.z);
    };
    btTriangleMesh mesh;
    for (const TKarst3D_Face& face : grid.Faces)
        mesh.addTriangle(vertex(face, 2), vertex(face, 1), vertex(face, 0));
    btBvhTriangleMeshShape shape(&mesh, true);
    btVector3 low, high;
    shape.getAabb(btTransform::getIdentity(), low, high);
    benchmark::DoNotOptimize(low);
}

// Each iteration builds the physics' static world (timed) and the bare one (a counter).
void BM_StaticWorldBuild100kFaces(benchmark::State& state)
{
    TKarst3D_Geometry geometry{"./"};
    geometry.AddObject("Level");
    const TKarst3D_Object& grid = *geometry.Objects.back();
    AddWavyGrid(*geometry.Objects.back());
    TKarst3D_TerrainEngine terrains;
    TKarst3D_Physics physics;
    physics.Initialize(&geometry, &terrains);
    double bareSeconds = 0;
    for (auto _ : state) {
        state.SetIterationTime(Seconds([&] { physics.BuildStaticWorld(); }));
        bareSeconds += Seconds([&] { BuildBare(grid); });
        physics.Clear();
    }
    state.counters["bullet_ms"] = bareSeconds / static_cast<double>(state.iterations()) * 1e3;
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(grid.Faces.size()));
}
BENCHMARK(BM_StaticWorldBuild100kFaces)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK_MAIN();
