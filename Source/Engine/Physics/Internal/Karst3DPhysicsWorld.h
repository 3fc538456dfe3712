// The physics' private layer over Bullet 3: the world with its fixed single step, the
// bodies (each owning its shape, its triangle mesh and its motion state), the world box,
// the material groups and pairs, the contact pass that feeds the pairs' records (and drops
// Bullet's stray contact points), and the check that keeps tipping bodies awake.
//
// Only the physics' own sources and its tests include this header (the build puts it on
// no other include path). One thread: every call back into the physics (forces, moves,
// destruction, contacts) runs inside Update, DestroyBody or DestroyAllBodies.
#pragma once

#include "D3DXMath.h"

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

// Every pose and size crosses as 32-bit floats (16-float matrices, 12-byte points): a
// Bullet built with double precision would read them wrongly without any error.
static_assert(sizeof(btScalar) == sizeof(float), "Bullet must use single-precision btScalar (pkg-config bullet)");

class TKarst3D_Physics;
class TKarst3D_MeshInfo;
class TKarst3D_PhysicsEffectDefault;

// Largest coordinate, size or rotation the world takes, a thousand times short of where
// Bullet's floats fail (one face 1e10 out already lets bodies through the faces near the
// origin).
constexpr float kPhysicsLimit = 1.0e7f;
// The strength of the physics' gravity (its Gravity from the first Clear on), in units per
// second squared.
constexpr float kGravityPull = 9.8f;

// ColType values: the shapes of the bodies of mesh instances.
enum : uint8_t
{
    ctNone = 0,
    ctSphere = 1,
    ctBox = 2,
    ctCone = 3,
    ctCapsule = 4,
    ctCylinder = 5,
    ctChamferCylinder = 6,
    ctConvexHull = 7
};

// The collision a body asks for, its sizes already scaled by the instance's Scale:
// Sizes are the sphere's radii or the box's edges; Radius and Height those of the round
// shapes; Points the hull's points.
struct TKarst3D_PhysicsShape
{
    uint8_t Kind = ctNone;
    D3DXVECTOR3 Sizes{};
    float Radius = 0, Height = 0;
    std::vector<D3DXVECTOR3> Points;
};

// The values and the record of one pair of material groups.
struct TKarst3D_PhysicsPair
{
    int32_t GroupA = 0, GroupB = 0;
    float Elasticity = 0, StaticFriction = 0, KineticFriction = 0, Softness = 0;
    bool Collidable = true;
    TKarst3D_PhysicsEffectDefault* Effect = nullptr; // the pair's record; not owned
};

// The faces of a static world while it is built.
class TKarst3D_PhysicsTree
{
public:
    TKarst3D_PhysicsTree();
    // Adds the face in the order given, with its attribute. A face with a corner that is not
    // finite or lies beyond kPhysicsLimit is skipped (False): one face far out makes Bullet's
    // tree too coarse to hold anything up, and one not a number spoils the world box.
    bool AddFace(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, int32_t attribute);
    int32_t FaceCount() const { return static_cast<int32_t>(FaceAttributes.size()); }

    std::unique_ptr<btTriangleMesh> Mesh;
    std::vector<int32_t> FaceAttributes; // one per face; nothing reads them
};

// One rigid body. Its motion state hands every move to the physics' transform callback.
class TKarst3D_PhysicsBody : public btMotionState
{
public:
    void getWorldTransform(btTransform& pose) const override { pose = StartPose; }
    void setWorldTransform(const btTransform& pose) override;
    float Mass() const;
    bool IsDynamic() const { return !Rigid->isStaticOrKinematicObject(); }
    void AddForce(const btVector3& force) { Rigid->applyCentralForce(force); }
    void AddTorque(const btVector3& torque) { Rigid->applyTorque(torque); }

    TKarst3D_Physics* Physics = nullptr;   // receives the callbacks
    TKarst3D_MeshInfo* Instance = nullptr; // the user data: the instance the body carries
    int32_t Group = 0;                     // material group; 0 is the world's own group, which has no pair
    TKarst3D_PhysicsShape Shape;           // what the body was made from (empty for a static world)
    btTransform StartPose;
    std::unique_ptr<btTriangleMesh> Mesh; // a static world's faces
    std::vector<int32_t> FaceAttributes;
    std::unique_ptr<btCollisionShape> Collision;
    std::unique_ptr<btRigidBody> Rigid;
    btVector3 ShapeLow{0, 0, 0}, ShapeHigh{0, 0, 0}; // the shape's box in its own frame
    size_t Index = 0;                                // position in the world's body list
    bool MaySleep = false;                           // Bullet would put it to sleep at the end of this step
    std::vector<btVector3> Touches;                  // where it touches anything, gathered while MaySleep
};

class TKarst3D_PhysicsWorld
{
public:
    // An empty world with gravity 0 (the physics applies its own force), no world box.
    explicit TKarst3D_PhysicsWorld(TKarst3D_Physics& owner);
    // Frees every body without calling back.
    ~TKarst3D_PhysicsWorld();
    TKarst3D_PhysicsWorld(const TKarst3D_PhysicsWorld&) = delete;
    TKarst3D_PhysicsWorld& operator=(const TKarst3D_PhysicsWorld&) = delete;

    // Major x 100 + minor.
    static int32_t Version() { return btGetVersion(); }
    // Exactly one Bullet step of that length (no substeps, no interpolation); then every
    // active body that has left the world box is put to sleep.
    void Update(float step);
    // Bodies live inside that box: one that leaves it sleeps. Until the first call the
    // world has no bounds.
    void SetWorldSize(const btVector3& low, const btVector3& high);

    // Empty when the shape can be made, else why not.
    static const char* ShapeProblem(const TKarst3D_PhysicsShape& shape);
    // A body of the shape (which must have no problem) at the rigid pose; mass 0 makes it
    // static. Callbacks go to the instance (none without one).
    TKarst3D_PhysicsBody* CreateBody(TKarst3D_PhysicsShape shape, float mass, float inertia, const D3DXMATRIX& pose,
                                     int32_t group, TKarst3D_MeshInfo* instance);
    // A static body of the tree's faces (at least one) at the identity pose.
    TKarst3D_PhysicsBody* CreateStaticBody(TKarst3D_PhysicsTree tree, int32_t group);
    // Calls the destructor callback, then frees the body.
    void DestroyBody(TKarst3D_PhysicsBody* body);
    // DestroyBody for every body, the last first.
    void DestroyAllBodies();
    void FreezeBody(TKarst3D_PhysicsBody& body);
    void UnfreezeBody(TKarst3D_PhysicsBody& body);
    bool IsFrozen(const TKarst3D_PhysicsBody& body) const;
    // The box around a body's shape at its current pose.
    void BodyBounds(const TKarst3D_PhysicsBody& body, btVector3& low, btVector3& high) const;
    int32_t BodyCount() const { return static_cast<int32_t>(Bodies.size()); }
    TKarst3D_PhysicsBody* GetBody(int32_t index) const;

    // A new material group ID (1, 2, ...).
    int32_t CreateGroupID() { return ++LastGroupID; }
    // The pair of the two groups (in either order), made with library defaults when missing.
    TKarst3D_PhysicsPair& Pair(int32_t groupA, int32_t groupB);
    // nullptr when the groups have no pair.
    const TKarst3D_PhysicsPair* FindPair(int32_t groupA, int32_t groupB) const;
    // Drops every pair (their records are being destroyed).
    void ClearPairs() { Pairs.clear(); }

    bool HasWorldSize = false;
    btVector3 WorldLow{0, 0, 0}, WorldHigh{0, 0, 0};

private:
    class DynamicsWorld;
    class PairFilter;
    friend class DynamicsWorld;
    friend class PairFilter;

    // Before each step: the force callback of every active dynamic body.
    void ApplyForces();
    // Before the solver of each step: pair values onto the contact points, and the pair's
    // begin, process and end callbacks for every touching couple (rejected contacts are
    // removed before they are solved).
    void ProcessContacts();
    void ProcessManifold(btPersistentManifold& manifold, const TKarst3D_PhysicsPair& pair);
    // After each step: a body Bullet would put to sleep stays awake while its centre is not
    // above the points it touches, so one that tips over slowly is not frozen on its edge.
    void KeepTippingBodiesAwake();
    void SleepBodiesOutside();
    void Sleep(TKarst3D_PhysicsBody& body);
    TKarst3D_PhysicsBody* AddBody(std::unique_ptr<TKarst3D_PhysicsBody> body, float mass, const btVector3& inertia);
    void FreeBody(TKarst3D_PhysicsBody& body);

    TKarst3D_Physics& Owner;
    std::unique_ptr<btDefaultCollisionConfiguration> Configuration;
    std::unique_ptr<btCollisionDispatcher> Dispatcher;
    std::unique_ptr<btDbvtBroadphase> Broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> Solver;
    std::unique_ptr<PairFilter> Filter;
    std::unique_ptr<DynamicsWorld> Dynamics;
    std::vector<std::unique_ptr<TKarst3D_PhysicsBody>> Bodies;
    std::vector<TKarst3D_PhysicsPair> Pairs;
    std::vector<btVector3> SupportHull; // KeepTippingBodiesAwake's, kept to spare allocations
    int32_t LastGroupID = 0;
};
