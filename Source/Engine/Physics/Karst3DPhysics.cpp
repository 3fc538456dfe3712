#include "Karst3DPhysics.h"

#include "Karst3DCallTrace.h"
#include "Karst3DGeometry.h"
#include "Karst3DLog.h"
#include "Karst3DPhysicsEffect.h"
#include "Karst3DPhysicsWorld.h"
#include "Karst3DTerrain.h"
#include "Karst3DUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// The step table (dt 0.1 runs six updates in every frame) holds only with IEEE float rounding.
#ifdef __FAST_MATH__
#error "The physics must be built without -ffast-math"
#endif

namespace
{
constexpr float kDefaultGravity = -kGravityPull;
constexpr float kInertiaPerMass = 0.4f * 10 * 10; // a solid sphere of radius 10
constexpr float kWorldMargin = 10000;             // the world box reaches this far past the static world
constexpr int32_t kTerrainFaceAttribute = 1;

bool Usable(const D3DXVECTOR3& v)
{
    for (float value : {v.x, v.y, v.z})
        if (!std::isfinite(value) || std::fabs(value) > kPhysicsLimit)
            return false;
    return true;
}

void NoBody(const TKarst3D_MeshInfo& instance, const std::string& reason)
{
    Karst3DLogForm().Debug("Physics: no body for " + instance.Name + ": " + reason);
}

// Yaw (about y), pitch (about x) and roll (about z) of a rotation built as roll, then
// pitch, then yaw, as MakeWorldMatrix builds it, so that the angles rebuild the pose.
D3DXVECTOR3 YawPitchRoll(const D3DXMATRIX& pose)
{
    const auto& m = pose.m;
    const float pitch = std::asin(std::clamp(-m[2][1], -1.0f, 1.0f));
    if (std::fabs(m[2][1]) > 0.99999f) // pitch of a quarter turn: only yaw minus roll counts
        return Vec3(std::atan2(-m[0][2], m[0][0]), pitch, 0);
    return Vec3(std::atan2(m[2][0], m[2][2]), pitch, std::atan2(m[0][1], m[1][1]));
}

// The hull's points: the vertices of the mesh's first level after the first, scaled as
// the instance is drawn. False when the instance has no such mesh.
bool HullPoints(const TKarst3D_MeshInfo& instance, std::vector<D3DXVECTOR3>& points)
{
    const TKarst3D_Mesh* mesh = instance.MeshList != nullptr ? instance.MeshList->GetMesh(instance.MeshIndex) : nullptr;
    if (mesh == nullptr || mesh->LODCount() == 0 || mesh->LODs[0].Object == nullptr)
        return false;
    const std::vector<D3DXVECTOR3>& vertices = mesh->LODs[0].Object->Vertices;
    const D3DXVECTOR3& s = instance.Scale;
    for (size_t i = 1; i < vertices.size(); ++i)
        points.push_back(Vec3(vertices[i].x * s.x, vertices[i].y * s.y, vertices[i].z * s.z));
    return true;
}

// The collision the instance's ColType asks for, sized by its Scale; Kind ctNone for none.
TKarst3D_PhysicsShape ShapeOf(const TKarst3D_MeshInfo& instance)
{
    const TKarst3D_CollisionParameters& p = instance.CollisionParameters;
    const D3DXVECTOR3& s = instance.Scale;
    TKarst3D_PhysicsShape shape;
    if (instance.ColType < ctSphere || instance.ColType > ctConvexHull)
        return shape;
    shape.Kind = instance.ColType;
    if (shape.Kind == ctSphere || shape.Kind == ctBox) {
        shape.Sizes = Vec3(p.PyX * s.x, p.PyY * s.y, p.PyZ * s.z);
    } else if (shape.Kind != ctConvexHull) {
        shape.Radius = (s.x + s.z) / 2 * p.PyRadius;
        shape.Height = p.PyHeight * s.y;
    }
    return shape;
}

// The body's mass: 0 with FixedPos; else the instance's Mass, where 0 becomes 1 (written
// back) and so does a mass that is negative or not a number, with a log line.
float BodyMass(TKarst3D_MeshInfo& instance)
{
    if (instance.FixedPos)
        return 0;
    if (!std::isfinite(instance.Mass) || instance.Mass < 0) {
        WriteLog("Physics: " + instance.Name + " has a mass of " + std::to_string(instance.Mass) + "; it gets 1");
        instance.Mass = 1;
    }
    if (instance.Mass == 0)
        instance.Mass = 1;
    return instance.Mass;
}

// A grid whose points cover every index the cells reach: (TotalX, TotalY) is the last.
bool GridUsable(const TKarst3D_Terrain& terrain)
{
    if (terrain.TotalX <= 0 || terrain.TotalY <= 0)
        return false;
    const int64_t last = int64_t{terrain.TotalX} * (int64_t{terrain.TotalY} + 1);
    return last <= std::numeric_limits<int32_t>::max() && last < static_cast<int64_t>(terrain.Points.size());
}

void AddGridFaces(TKarst3D_PhysicsTree& tree, const TKarst3D_Terrain& terrain)
{
    const float sx = terrain.Width / static_cast<float>(terrain.TotalX);
    const float sz = terrain.Length / static_cast<float>(terrain.TotalY);
    const D3DXVECTOR3& origin = terrain.Location;
    auto point = [&](int32_t i, int32_t j) {
        const float height = terrain.Points[static_cast<size_t>(terrain.GridIndex(i, j))].Height;
        return Vec3(origin.x + static_cast<float>(i) * sx, origin.y + height, origin.z + static_cast<float>(j) * sz);
    };
    for (int32_t i = 0; i < terrain.TotalX; ++i)
        for (int32_t j = 0; j < terrain.TotalY; ++j) {
            tree.AddFace(point(i, j + 1), point(i + 1, j), point(i, j), kTerrainFaceAttribute);
            tree.AddFace(point(i, j + 1), point(i + 1, j + 1), point(i + 1, j), kTerrainFaceAttribute);
        }
}
}

TKarst3D_Physics::TKarst3D_Physics()
    : World(std::make_unique<TKarst3D_PhysicsWorld>(*this)), Effects(std::make_unique<TKarst3D_PhysicsEffectList>())
{
    Effects->SetWorld(World.get());
}

TKarst3D_Physics::~TKarst3D_Physics() = default;

void TKarst3D_Physics::Initialize(TKarst3D_Geometry* geometry, TKarst3D_TerrainEngine* terrain)
{
    const int32_t version = TKarst3D_PhysicsWorld::Version();
    WriteLog("Initializing Bullet Physics " + std::to_string(version / 100) + "." + std::to_string(version % 100));
    Geometry = geometry;
    Terrain = terrain;
    TraceCall("Physics.Initialize");
}

void TKarst3D_Physics::Update(float dt)
{
    TraceCall("Physics.Update");
    if (!FixedStep) {
        World->Update(dt);
        ++Updates;
        return;
    }
    Accumulator += dt;
    while (Accumulator > Step) {
        Accumulator -= Step;
        World->Update(Step);
        ++Updates;
    }
}

void TKarst3D_Physics::BuildStaticWorld()
{
    TraceCall("Physics.BuildStaticWorld");
    TKarst3D_PhysicsTree tree;
    AddLevelFaces(tree);
    AddTerrainFaces(tree);
    if (tree.FaceCount() > 0) {
        StaticBody = World->CreateStaticBody(std::move(tree), std::max(Effects->GroupID("Default"), 0));
        btVector3 low, high;
        World->BodyBounds(*StaticBody, low, high);
        const btVector3 margin(kWorldMargin, kWorldMargin, kWorldMargin);
        World->SetWorldSize(low - margin, high + margin);
    }
    UnfreezeBodies();
}

// Corners in the order third, second, first. A face with a corner past the object's
// vertices is left out.
void TKarst3D_Physics::AddLevelFaces(TKarst3D_PhysicsTree& tree) const
{
    if (Geometry == nullptr)
        return;
    const int32_t group = Effects->GroupID("Default");
    const int32_t attribute = group != -1 ? group : 1;
    for (const auto& object : Geometry->Objects) {
        const std::vector<D3DXVECTOR3>& vertices = object->Vertices;
        for (const TKarst3D_Face& face : object->Faces) {
            const auto inRange = [&](const TKarst3D_Corner& c) {
                return c.Vertex >= 0 && static_cast<size_t>(c.Vertex) < vertices.size();
            };
            if (!std::all_of(face.Corners.begin(), face.Corners.end(), inRange))
                continue;
            tree.AddFace(vertices[static_cast<size_t>(face.Corners[2].Vertex)],
                         vertices[static_cast<size_t>(face.Corners[1].Vertex)],
                         vertices[static_cast<size_t>(face.Corners[0].Vertex)], attribute);
        }
    }
}

// A terrain whose points are too few for its counts, or with a count below 1, is left out.
void TKarst3D_Physics::AddTerrainFaces(TKarst3D_PhysicsTree& tree) const
{
    if (Terrain == nullptr)
        return;
    for (const auto& terrain : Terrain->Terrains) {
        if (GridUsable(*terrain))
            AddGridFaces(tree, *terrain);
        else
            Karst3DLogForm().Debug("Physics: a terrain with too few points for its grid is left out");
    }
}

void TKarst3D_Physics::Clear()
{
    TraceCall("Physics.Clear");
    Effects->Reset();
    Gravity = kDefaultGravity;
    World->DestroyAllBodies();
    StaticBody = nullptr;
}

void TKarst3D_Physics::CreateBody(TKarst3D_MeshInfo& instance)
{
    TraceCall("Physics.CreateBody");
    TKarst3D_PhysicsShape shape = ShapeOf(instance);
    if (shape.Kind == ctNone)
        return;
    if (shape.Kind == ctConvexHull && !HullPoints(instance, shape.Points))
        return NoBody(instance, "its mesh is missing or has no level of detail");
    if (!Usable(instance.Pos) || !Usable(instance.Rot) || !Usable(instance.Scale))
        return NoBody(instance, "its place is not a finite number within the world's limit");
    if (const char* problem = TKarst3D_PhysicsWorld::ShapeProblem(shape))
        return NoBody(instance, problem);
    if (instance.Body != nullptr)
        World->DestroyBody(instance.Body);
    const float mass = BodyMass(instance);
    instance.PhysicsMatrix = MakeWorldMatrix(instance.Pos, instance.Rot, instance.Scale);
    const D3DXMATRIX pose = MakeWorldMatrix(instance.Pos, instance.Rot, Vec3(1, 1, 1));
    const int32_t group = std::max(Effects->GroupID("Default"), 0);
    instance.Body = World->CreateBody(std::move(shape), mass, mass * kInertiaPerMass, pose, group, &instance);
    instance.HasCol = true;
    if (instance.Freeze)
        World->FreezeBody(*instance.Body);
}

void TKarst3D_Physics::DestroyBody(TKarst3D_MeshInfo& instance)
{
    TraceCall("Physics.DestroyBody");
    World->DestroyBody(instance.Body);
}

void TKarst3D_Physics::UnfreezeBodies()
{
    const TKarst3D_MeshList* meshList = Geometry != nullptr ? Geometry->GetMeshList() : nullptr;
    if (meshList == nullptr)
        return;
    for (const auto& instance : meshList->Instances)
        if (instance != nullptr && instance->HasCol && instance->Body != nullptr)
            World->UnfreezeBody(*instance->Body);
}

void TKarst3D_Physics::PhysicsApplyForce(TKarst3D_PhysicsBody& body)
{
    body.AddForce(btVector3(0, body.Mass() * Gravity, 0));
    body.AddTorque(btVector3(0, 0, 0));
}

// The body's pose is rigid; the instance is drawn at its Scale on top of it.
void TKarst3D_Physics::PhysicsSetTransform(TKarst3D_PhysicsBody& body, const float (&matrix)[16])
{
    if (body.Instance == nullptr)
        return;
    TKarst3D_MeshInfo& instance = *body.Instance;
    D3DXMATRIX pose;
    std::memcpy(pose.m, matrix, sizeof(matrix));
    instance.Rot = YawPitchRoll(pose);
    instance.Pos = Vec3(pose.m[3][0], pose.m[3][1], pose.m[3][2]);
    const float scale[3] = {instance.Scale.x, instance.Scale.y, instance.Scale.z};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            pose.m[row][column] *= scale[row];
    instance.PhysicsMatrix = pose;
}

void TKarst3D_Physics::PhysicsBodyDestroyed(TKarst3D_PhysicsBody& body)
{
    if (&body == StaticBody)
        StaticBody = nullptr;
    if (body.Instance == nullptr)
        return;
    body.Instance->HasCol = false;
    body.Instance->Body = nullptr;
}
