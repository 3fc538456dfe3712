#include "Karst3DPhysicsWorld.h"

#include "Karst3DPhysics.h"
#include "Karst3DPhysicsEffect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace
{
// Below this a shape's size is raised to it: Bullet finds no contact with a shape of
// no extent, so a box without "pyxyz" would fall through the floor.
constexpr float kMinShapeSize = 0.1f;
// Points around and across the rim of a chamfer cylinder.
constexpr int kChamferSegments = 16;
constexpr int kChamferRimSteps = 6;
// Every body carries the inertia of a sphere of radius 10 whatever its size, so a small one
// keeps the spin a landing gives it (contacts, which push at its centre, hardly slow it) and
// rocks from edge to edge; this share of every body's spin goes each second.
constexpr float kAngularDamping = 0.6f;
// The tilt (radians) below which a body that rocks on a face may sleep.
constexpr float kSettleTilt = 0.01f;
// How far (a share of its radius) the plumb line through a body's centre may pass beside
// the points it touches for it to rest there.
constexpr float kBalanceSlack = 0.01f;

bool Usable(float value) { return std::isfinite(value) && std::fabs(value) <= kPhysicsLimit; }
bool Usable(const D3DXVECTOR3& v) { return Usable(v.x) && Usable(v.y) && Usable(v.z); }

btVector3 ToBullet(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

// The sign is dropped first, so a mirrored size of -2 gives 2, while 0.02 gives 0.1.
float ShapeSize(float size) { return std::max(std::fabs(size), kMinShapeSize); }

bool Joins(const TKarst3D_PhysicsPair& pair, int32_t groupA, int32_t groupB)
{
    // A pair has no order: groups 1 and 2 find the same pair as 2 and 1.
    return (pair.GroupA == groupA && pair.GroupB == groupB) || (pair.GroupA == groupB && pair.GroupB == groupA);
}

TKarst3D_PhysicsBody* BodyOf(const btCollisionObject* object)
{
    // AddBody sets the pointer before the object enters the world, so the filter and the contact
    // pass can follow it without a test.
    return static_cast<TKarst3D_PhysicsBody*>(object->getUserPointer());
}

btVector3 PointVelocity(const btCollisionObject* object, const btVector3& point)
{
    const btRigidBody& rigid = *BodyOf(object)->Rigid;
    // Bullet wants the offset from the centre of mass in world axes here and adds the spin's share
    // to the linear velocity. A static body has no velocity and gives zero.
    return rigid.getVelocityInLocalPoint(point - rigid.getCenterOfMassPosition());
}

TKarst3D_PhysicsContact ContactOf(const btPersistentManifold& manifold, int index)
{
    const btManifoldPoint& point = manifold.getContactPoint(index);
    const btVector3 relative = PointVelocity(manifold.getBody0(), point.getPositionWorldOnA()) -
                               PointVelocity(manifold.getBody1(), point.getPositionWorldOnB());
    btVector3 tangent0, tangent1;
    btPlaneSpace1(point.m_normalWorldOnB, tangent0, tangent1);
    TKarst3D_PhysicsContact contact;
    // A first body falling at 3 on a floor has a relative velocity of (0, -3, 0) and a normal of
    // (0, 1, 0); the dot product is -3, so the sign is turned to report 3.
    contact.NormalSpeed = -relative.dot(point.m_normalWorldOnB); // the normal points from the second body to the first
    contact.TangentSpeed[0] = relative.dot(tangent0);
    contact.TangentSpeed[1] = relative.dot(tangent1);
    const btVector3& position = point.getPositionWorldOnB();
    contact.Position = {position.x(), position.y(), position.z()};
    return contact;
}

// A step that moves a body further than a quarter of its thinnest extent is swept with a
// sphere inside it, so a small or fast body does not pass through a face between two steps.
void SweepFastMoves(btRigidBody& rigid)
{
    btVector3 low, high;
    // The identity pose gives the extents along the shape's own axes. A box of 1 x 1 x 0.4 gets
    // 0.4 / 4 = 0.1, which a step of 1/60 s exceeds above 6 units per second.
    rigid.getCollisionShape()->getAabb(btTransform::getIdentity(), low, high);
    const btVector3 extent = high - low;
    const float inner = extent[extent.minAxis()] / 4;
    rigid.setCcdMotionThreshold(inner);
    rigid.setCcdSweptSphereRadius(inner);
}

// A body tipping on a corner or an edge turns under gravity at most at g r / (I / m + r^2)
// radians per second squared (r its radius), and rocking back from a tilt a it lands at up
// to sqrt(2 a) times the root of that. It may sleep below half that landing speed from
// kSettleTilt, so not while it rocks further; Bullet's own threshold (1 radian a second)
// lies above anything a body of this inertia reaches while it rocks. Near its balance on an
// edge or a corner it tips slower still: KeepTippingBodiesAwake holds it awake there.
void SettleFlat(btRigidBody& rigid, float mass, const btVector3& inertia)
{
    btVector3 centre;
    btScalar radius = 0;
    rigid.getCollisionShape()->getBoundingSphere(centre, radius);
    const float perMass = inertia.x() / mass; // infinite only for a mass so large the body never turns
    const float tipping = kGravityPull * radius / ((std::isfinite(perMass) ? perMass : 0) + radius * radius);
    rigid.setSleepingThresholds(rigid.getLinearSleepingThreshold(), std::sqrt(2 * kSettleTilt * tipping) / 2);
    rigid.setDamping(0, kAngularDamping);
}

// Bullet's closest points between a body and a face at times pair the direction of one search
// with the point of another, so that the body's point lies off the body (0.3 below a box of
// edge 2 lying across the shared edge of two floor faces): such a contact props the body up
// where nothing holds it.
bool OffBody(const btCollisionObject& object, const btVector3& local, float slack)
{
    if (object.isStaticOrKinematicObject())
        return false;
    const TKarst3D_PhysicsBody& body = *BodyOf(&object);
    const btVector3 low = body.ShapeLow - btVector3(slack, slack, slack);
    const btVector3 high = body.ShapeHigh + btVector3(slack, slack, slack);
    return local.x() < low.x() || local.y() < low.y() || local.z() < low.z() || local.x() > high.x() ||
           local.y() > high.y() || local.z() > high.z();
}

// Drops the points that lie off a moving body by more than the distance at which Bullet lets
// a contact go.
void DropStrayPoints(btPersistentManifold& manifold)
{
    const float slack = manifold.getContactBreakingThreshold();
    for (int i = manifold.getNumContacts() - 1; i >= 0; --i) {
        const btManifoldPoint& point = manifold.getContactPoint(i);
        if (OffBody(*manifold.getBody0(), point.m_localPointA, slack) ||
            OffBody(*manifold.getBody1(), point.m_localPointB, slack))
            manifold.removeContactPoint(i);
    }
}

// In the x-z plane: positive when o, a, b turn counter-clockwise.
float Turn(const btVector3& o, const btVector3& a, const btVector3& b)
{
    return (a.x() - o.x()) * (b.z() - o.z()) - (a.z() - o.z()) * (b.x() - o.x());
}

// In the x-z plane: the distance from p to the segment from a to b.
float FlatDistance(const btVector3& p, const btVector3& a, const btVector3& b)
{
    const float ex = b.x() - a.x(), ez = b.z() - a.z();
    const float length2 = ex * ex + ez * ez;
    const float t = length2 > 0 ? std::clamp(((p.x() - a.x()) * ex + (p.z() - a.z()) * ez) / length2, 0.0f, 1.0f) : 0;
    const float dx = a.x() + t * ex - p.x(), dz = a.z() + t * ez - p.z();
    return std::sqrt(dx * dx + dz * dz);
}

// The points' hull seen from above, counter-clockwise (Andrew's monotone chain); sorts them.
void HullFromAbove(std::vector<btVector3>& points, std::vector<btVector3>& hull)
{
    std::sort(points.begin(), points.end(), [](const btVector3& a, const btVector3& b) {
        return a.x() < b.x() || (a.x() == b.x() && a.z() < b.z());
    });
    hull.clear();
    if (points.size() < 3) {
        hull.assign(points.begin(), points.end());
        return;
    }
    for (const btVector3& point : points) {
        while (hull.size() >= 2 && Turn(hull[hull.size() - 2], hull.back(), point) <= 0)
            hull.pop_back();
        hull.push_back(point);
    }
    const size_t lower = hull.size() + 1;
    for (size_t i = points.size() - 1; i-- > 0;) {
        while (hull.size() >= lower && Turn(hull[hull.size() - 2], hull.back(), points[i]) <= 0)
            hull.pop_back();
        hull.push_back(points[i]);
    }
    hull.pop_back(); // the first point again
}

// Whether the plumb line through the centre meets the hull (within the slack), as it must for
// a body to rest on what it touches.
bool Balanced(const btVector3& centre, const std::vector<btVector3>& hull, float slack)
{
    bool inside = hull.size() >= 3;
    float nearest = std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < hull.size(); ++i) {
        const btVector3& a = hull[i];
        const btVector3& b = hull[(i + 1) % hull.size()];
        inside = inside && Turn(a, b, centre) >= 0;
        nearest = std::min(nearest, FlatDistance(centre, a, b));
    }
    return inside || nearest <= slack;
}

// Whether the points span a volume: a hull of points on a plane or a line has none.
bool SpansVolume(const std::vector<D3DXVECTOR3>& points)
{
    // Works up by dimension: the point farthest from the first gives a line, the point farthest
    // from that line gives a plane, and a point off the plane proves a volume. Needs at least one
    // point, which ShapeProblem checks before the call.
    const btVector3 origin = ToBullet(points[0]);
    btVector3 far = origin;
    for (const D3DXVECTOR3& point : points)
        if (ToBullet(point).distance2(origin) > far.distance2(origin))
            far = ToBullet(point);
    const btVector3 axis = far - origin;
    // The tolerance grows with the hull, as float rounding does: a span of 200 allows 0.002, and a
    // span of 1 or less allows 0.00001.
    const float tolerance = 1.0e-5f * std::max(axis.length(), 1.0f);
    if (axis.length() <= tolerance)
        return false;
    btVector3 side = origin;
    float sideDistance = 0;
    for (const D3DXVECTOR3& point : points) {
        // The length of the cross product over the axis length is the point's distance from the
        // line. The division needs the test above, which has turned away points that all coincide.
        const float distance = (ToBullet(point) - origin).cross(axis).length() / axis.length();
        if (distance > sideDistance) {
            sideDistance = distance;
            side = ToBullet(point);
        }
    }
    if (sideDistance <= tolerance)
        return false;
    // The side point is off the line by more than the tolerance, so the cross product has a length
    // to normalize by.
    const btVector3 normal = axis.cross(side - origin).normalized();
    for (const D3DXVECTOR3& point : points)
        if (std::fabs((ToBullet(point) - origin).dot(normal)) > tolerance)
            return true;
    return false;
}

std::unique_ptr<btCollisionShape> HullShape(const std::vector<btVector3>& points)
{
    auto hull = std::make_unique<btConvexHullShape>();
    // False puts off the recalculation of the bounds, which is then done once after the loop
    // instead of for every point.
    for (const btVector3& point : points)
        hull->addPoint(point, false);
    hull->recalcLocalAabb();
    hull->optimizeConvexHull();
    return hull;
}

// Equal radii make a sphere; others a unit sphere scaled to the radii (an ellipsoid).
std::unique_ptr<btCollisionShape> SphereShape(const D3DXVECTOR3& radii)
{
    const btVector3 r(ShapeSize(radii.x), ShapeSize(radii.y), ShapeSize(radii.z));
    // Compared after the minimum is applied, so radii of 0.05, 0.02 and 0 all become 0.1 and make
    // a plain sphere.
    if (r.x() == r.y() && r.y() == r.z())
        return std::make_unique<btSphereShape>(r.x());
    const btVector3 centre(0, 0, 0);
    const btScalar unit = 1;
    // A btSphereShape takes its radius from one scale axis only, so unequal radii need the
    // multi-sphere shape, here with a single sphere.
    auto ellipsoid = std::make_unique<btMultiSphereShape>(&centre, &unit, 1);
    ellipsoid->setLocalScaling(r);
    return ellipsoid;
}

// No Bullet shape has a rounded rim: a hull of points on a disc of height h whose rim is a
// half circle of radius h / 2 (the whole shape radius r across).
std::unique_ptr<btCollisionShape> ChamferCylinderShape(float radius, float height)
{
    // Radius 2 and height 1 give a rim of 0.5 and a core of 1.5. The rim is capped at the radius
    // so that the core can't be negative; with radius 2 and height 6 the core is 0 and the points
    // lie on a sphere of radius 2.
    const float rim = std::min(height / 2, radius);
    const float core = radius - rim;
    std::vector<btVector3> points;
    for (int segment = 0; segment < kChamferSegments; ++segment) {
        const float around = 2 * std::numbers::pi_v<float> * static_cast<float>(segment) / kChamferSegments;
        for (int step = 0; step <= kChamferRimSteps; ++step) {
            // Runs from -90 to 90 degrees, both ends included: step 0 is the bottom edge, step 3
            // the full radius at half height, step 6 the top edge. With 16 segments this makes 112
            // points.
            const float across = std::numbers::pi_v<float> * (static_cast<float>(step) / kChamferRimSteps - 0.5f);
            const float distance = core + rim * std::cos(across);
            points.emplace_back(distance * std::cos(around), rim * std::sin(across), distance * std::sin(around));
        }
    }
    return HullShape(points);
}

// The round shapes stand along the local y axis, since their height comes from Scale.y.
// The capsule's height is its whole length, caps included.
std::unique_ptr<btCollisionShape> MakeCollision(const TKarst3D_PhysicsShape& shape)
{
    const float r = ShapeSize(shape.Radius), h = ShapeSize(shape.Height);
    switch (shape.Kind) {
    case ctSphere: return SphereShape(shape.Sizes);
    case ctBox:
        // Bullet takes half extents, so the full sizes are halved after the minimum is applied.
        // The sizes of a sphere are radii and are not halved.
        return std::make_unique<btBoxShape>(
            btVector3(ShapeSize(shape.Sizes.x) / 2, ShapeSize(shape.Sizes.y) / 2, ShapeSize(shape.Sizes.z) / 2));
    case ctCone: return std::make_unique<btConeShape>(r, h);
    // Bullet measures a capsule between the centres of its caps: length 3 with radius 0.5 passes
    // 2. A length below the diameter passes 0, which leaves a ball.
    case ctCapsule: return std::make_unique<btCapsuleShape>(r, std::max(h - 2 * r, 0.0f));
    case ctCylinder: return std::make_unique<btCylinderShape>(btVector3(r, h / 2, r));
    case ctChamferCylinder: return ChamferCylinderShape(r, h);
    // Whatever is not named above is built as a hull with no check here, so the shape has to have
    // passed ShapeProblem first.
    default: {
        std::vector<btVector3> points;
        points.reserve(shape.Points.size());
        for (const D3DXVECTOR3& point : shape.Points)
            points.push_back(ToBullet(point));
        return HullShape(points);
    }
    }
}
}

// The Bullet world, with the physics' forces before each step, its contact pass right before
// the solver, where the approach speeds are still there to be read, and its check of the
// bodies about to sleep at the end.
class TKarst3D_PhysicsWorld::DynamicsWorld : public btDiscreteDynamicsWorld
{
public:
    DynamicsWorld(TKarst3D_PhysicsWorld& owner, btDispatcher* dispatcher, btBroadphaseInterface* broadphase,
                  btConstraintSolver* solver, btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration), Owner(owner)
    {}
    void solveConstraints(btContactSolverInfo& solverInfo) override
    {
        // Has to come before the solver, which reads the friction and restitution written here and
        // must not see the points dropped here.
        Owner.ProcessContacts();
        btDiscreteDynamicsWorld::solveConstraints(solverInfo);
    }

protected:
    void internalSingleStepSimulation(btScalar timeStep) override
    {
        Owner.ApplyForces();
        btDiscreteDynamicsWorld::internalSingleStepSimulation(timeStep);
    }
    void updateActivationState(btScalar timeStep) override
    {
        btDiscreteDynamicsWorld::updateActivationState(timeStep);
        Owner.KeepTippingBodiesAwake();
    }

private:
    TKarst3D_PhysicsWorld& Owner;
};

// Bullet's own group test, then the pair's collidable flag.
class TKarst3D_PhysicsWorld::PairFilter : public btOverlapFilterCallback
{
public:
    explicit PairFilter(const TKarst3D_PhysicsWorld& owner) : Owner(owner) {}
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override
    {
        // An own callback replaces Bullet's default test, so that test is repeated here; it is
        // what keeps static bodies from being paired with each other.
        if ((proxy0->m_collisionFilterGroup & proxy1->m_collisionFilterMask) == 0 ||
            (proxy1->m_collisionFilterGroup & proxy0->m_collisionFilterMask) == 0)
            return false;
        const TKarst3D_PhysicsBody* body0 = BodyOf(static_cast<btCollisionObject*>(proxy0->m_clientObject));
        const TKarst3D_PhysicsBody* body1 = BodyOf(static_cast<btCollisionObject*>(proxy1->m_clientObject));
        const TKarst3D_PhysicsPair* pair = Owner.FindPair(body0->Group, body1->Group);
        // Groups without a pair do collide; the contact pass then leaves Bullet's own friction and
        // restitution in place.
        return pair == nullptr || pair->Collidable;
    }

private:
    const TKarst3D_PhysicsWorld& Owner;
};

TKarst3D_PhysicsTree::TKarst3D_PhysicsTree() : Mesh(std::make_unique<btTriangleMesh>()) {}

bool TKarst3D_PhysicsTree::AddFace(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, int32_t attribute)
{
    // A refused face adds neither triangle nor attribute, which keeps both lists in step: entry i
    // of FaceAttributes belongs to triangle i of the mesh.
    if (!Usable(a) || !Usable(b) || !Usable(c))
        return false;
    Mesh->addTriangle(ToBullet(a), ToBullet(b), ToBullet(c));
    FaceAttributes.push_back(attribute);
    return true;
}

void TKarst3D_PhysicsBody::setWorldTransform(const btTransform& pose)
{
    // Bullet calls this for moving bodies after a step. Its OpenGL layout keeps the translation in
    // elements 12 to 14, where a D3DX matrix has it too, so nothing is transposed.
    float matrix[16];
    pose.getOpenGLMatrix(matrix);
    Physics->PhysicsSetTransform(*this, matrix);
}

float TKarst3D_PhysicsBody::Mass() const
{
    const float inverse = Rigid->getInvMass();
    // Bullet stores the inverse mass, which is 0 for a static body; that case returns 0 instead of
    // dividing.
    return inverse > 0 ? 1 / inverse : 0;
}

namespace
{
// Bullet's pools hand out manifolds and collision algorithms until they are used up, then
// the heap does: pools a little larger than a level's contacts need, where Bullet's own
// default writes through about four megabytes before the first body.
btDefaultCollisionConstructionInfo PoolSizes()
{
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 512;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 512;
    return info;
}
}

TKarst3D_PhysicsWorld::TKarst3D_PhysicsWorld(TKarst3D_Physics& owner)
    : Owner(owner), Configuration(std::make_unique<btDefaultCollisionConfiguration>(PoolSizes())),
      Dispatcher(std::make_unique<btCollisionDispatcher>(Configuration.get())),
      Broadphase(std::make_unique<btDbvtBroadphase>()), Solver(std::make_unique<btSequentialImpulseConstraintSolver>()),
      Filter(std::make_unique<PairFilter>(*this)),
      Dynamics(
          std::make_unique<DynamicsWorld>(*this, Dispatcher.get(), Broadphase.get(), Solver.get(), Configuration.get()))
{
    Dynamics->setGravity(btVector3(0, 0, 0));
    Dynamics->getPairCache()->setOverlapFilterCallback(Filter.get());
}

TKarst3D_PhysicsWorld::~TKarst3D_PhysicsWorld()
{
    // FreeBody is used instead of DestroyAllBodies because it makes no call to the owner.
    while (!Bodies.empty())
        FreeBody(*Bodies.back());
}

void TKarst3D_PhysicsWorld::Update(float step)
{
    // With 0 substeps Bullet advances by exactly the time given, in one step, and keeps no
    // remainder of its own; the caller does the division into fixed steps.
    Dynamics->stepSimulation(step, 0);
    SleepBodiesOutside();
}

void TKarst3D_PhysicsWorld::SetWorldSize(const btVector3& low, const btVector3& high)
{
    HasWorldSize = true;
    WorldLow = low;
    WorldHigh = high;
}

const char* TKarst3D_PhysicsWorld::ShapeProblem(const TKarst3D_PhysicsShape& shape)
{
    // Returns null for a usable shape, otherwise the reason. The range test relies on ctSphere and
    // ctConvexHull being the first and last of the kinds. The order of the hull tests matters too:
    // SpansVolume reads the first point and expects finite numbers.
    if (shape.Kind < ctSphere || shape.Kind > ctConvexHull)
        return "no such collision type";
    if (!Usable(shape.Sizes) || !Usable(shape.Radius) || !Usable(shape.Height))
        return "a size is not a finite number within the world's limit";
    if (shape.Kind != ctConvexHull)
        return nullptr;
    if (shape.Points.size() < 4)
        return "a hull needs at least four points";
    if (!std::all_of(shape.Points.begin(), shape.Points.end(), [](const D3DXVECTOR3& p) { return Usable(p); }))
        return "a hull point is not a finite number within the world's limit";
    if (!SpansVolume(shape.Points))
        return "the hull's points lie in one plane";
    return nullptr;
}

TKarst3D_PhysicsBody* TKarst3D_PhysicsWorld::CreateBody(TKarst3D_PhysicsShape shape, float mass, float inertia,
                                                        const D3DXMATRIX& pose, int32_t group,
                                                        TKarst3D_MeshInfo* instance)
{
    auto body = std::make_unique<TKarst3D_PhysicsBody>();
    body->Instance = instance;
    body->Group = group;
    // The matrix is taken as it is, with no scale removed, so the pose must hold rotation and
    // translation only and any scale belongs in the shape's sizes.
    body->StartPose.setFromOpenGLMatrix(&pose.m[0][0]);
    // Has to come before the next line, which moves the shape and its points away.
    body->Collision = MakeCollision(shape);
    body->Shape = std::move(shape);
    return AddBody(std::move(body), mass, btVector3(inertia, inertia, inertia));
}

TKarst3D_PhysicsBody* TKarst3D_PhysicsWorld::CreateStaticBody(TKarst3D_PhysicsTree tree, int32_t group)
{
    auto body = std::make_unique<TKarst3D_PhysicsBody>();
    body->Group = group;
    body->StartPose.setIdentity();
    body->Mesh = std::move(tree.Mesh);
    body->FaceAttributes = std::move(tree.FaceAttributes);
    // The shape only refers to the mesh, so the body keeps both. Bullet builds its search tree
    // over the faces here, so they all have to be in the mesh by now.
    body->Collision = std::make_unique<btBvhTriangleMeshShape>(body->Mesh.get(), true);
    return AddBody(std::move(body), 0, btVector3(0, 0, 0));
}

TKarst3D_PhysicsBody* TKarst3D_PhysicsWorld::AddBody(std::unique_ptr<TKarst3D_PhysicsBody> body, float mass,
                                                     const btVector3& inertia)
{
    body->Physics = &Owner;
    btRigidBody::btRigidBodyConstructionInfo info(mass, body.get(), body->Collision.get(), inertia);
    body->Rigid = std::make_unique<btRigidBody>(info);
    body->Rigid->setUserPointer(body.get());
    body->Collision->getAabb(btTransform::getIdentity(), body->ShapeLow, body->ShapeHigh);
    if (mass > 0) {
        SweepFastMoves(*body->Rigid);
        SettleFlat(*body->Rigid, mass, inertia);
    }
    Dynamics->addRigidBody(body->Rigid.get());
    body->Index = Bodies.size();
    Bodies.push_back(std::move(body));
    return Bodies.back().get();
}

void TKarst3D_PhysicsWorld::DestroyBody(TKarst3D_PhysicsBody* body)
{
    if (body == nullptr)
        return;
    // The owner is told first, while the body and its Instance can still be read; FreeBody then
    // ends the body's life.
    Owner.PhysicsBodyDestroyed(*body);
    FreeBody(*body);
}

void TKarst3D_PhysicsWorld::DestroyAllBodies()
{
    while (!Bodies.empty())
        DestroyBody(Bodies.back().get());
}

void TKarst3D_PhysicsWorld::FreeBody(TKarst3D_PhysicsBody& body)
{
    // Taken out of the Bullet world first, because the world keeps plain pointers to the rigid
    // body that is freed below.
    Dynamics->removeRigidBody(body.Rigid.get());
    const size_t index = body.Index;
    // The last body fills the gap: with A, B, C, D and B freed, D moves to slot 1 and gets Index
    // 1. The order changes, so an index given to GetBody holds only until a body is freed.
    if (index + 1 != Bodies.size()) {
        std::swap(Bodies[index], Bodies.back());
        Bodies[index]->Index = index;
    }
    // Frees the body, so the reference passed in is dead from here on.
    Bodies.pop_back();
}

void TKarst3D_PhysicsWorld::FreezeBody(TKarst3D_PhysicsBody& body)
{
    if (body.IsDynamic())
        Sleep(body);
}

void TKarst3D_PhysicsWorld::UnfreezeBody(TKarst3D_PhysicsBody& body)
{
    // Also restarts Bullet's count of idle time, so the body does not fall asleep again at once.
    if (body.IsDynamic())
        body.Rigid->activate(true);
}

// True for static bodies as well, since Bullet marks them as sleeping when they are added.
bool TKarst3D_PhysicsWorld::IsFrozen(const TKarst3D_PhysicsBody& body) const { return !body.Rigid->isActive(); }

// Asleep and still until something touches or wakes it.
void TKarst3D_PhysicsWorld::Sleep(TKarst3D_PhysicsBody& body)
{
    btRigidBody& rigid = *body.Rigid;
    rigid.setActivationState(ISLAND_SLEEPING);
    // Without this a body woken later would go on with the speed it had when it was put to sleep.
    rigid.setLinearVelocity(btVector3(0, 0, 0));
    rigid.setAngularVelocity(btVector3(0, 0, 0));
}

void TKarst3D_PhysicsWorld::BodyBounds(const TKarst3D_PhysicsBody& body, btVector3& low, btVector3& high) const
{
    body.Collision->getAabb(body.Rigid->getWorldTransform(), low, high);
}

TKarst3D_PhysicsBody* TKarst3D_PhysicsWorld::GetBody(int32_t index) const
{
    if (index < 0 || index >= BodyCount())
        return nullptr;
    return Bodies[static_cast<size_t>(index)].get();
}

TKarst3D_PhysicsPair& TKarst3D_PhysicsWorld::Pair(int32_t groupA, int32_t groupB)
{
    for (TKarst3D_PhysicsPair& pair : Pairs)
        if (Joins(pair, groupA, groupB))
            return pair;
    // First use of these two groups adds a pair with default values, which the caller fills in.
    // Use the returned reference before the next call, which may grow Pairs.
    TKarst3D_PhysicsPair pair;
    pair.GroupA = groupA;
    pair.GroupB = groupB;
    Pairs.push_back(pair);
    return Pairs.back();
}

const TKarst3D_PhysicsPair* TKarst3D_PhysicsWorld::FindPair(int32_t groupA, int32_t groupB) const
{
    for (const TKarst3D_PhysicsPair& pair : Pairs)
        if (Joins(pair, groupA, groupB))
            return &pair;
    return nullptr;
}

void TKarst3D_PhysicsWorld::ApplyForces()
{
    // The owner's callback runs inside this loop, so it must not create or destroy bodies.
    for (const auto& body : Bodies)
        if (body->IsDynamic() && body->Rigid->isActive())
            Owner.PhysicsApplyForce(*body);
}

void TKarst3D_PhysicsWorld::ProcessContacts()
{
    const int count = Dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        btPersistentManifold& manifold = *Dispatcher->getManifoldByIndexInternal(i);
        if (manifold.getNumContacts() == 0 || (!manifold.getBody0()->isActive() && !manifold.getBody1()->isActive()))
            continue; // resting bodies have no contact to report, as Bullet solves none
        DropStrayPoints(manifold);
        if (manifold.getNumContacts() == 0)
            continue;
        const TKarst3D_PhysicsPair* pair =
            FindPair(BodyOf(manifold.getBody0())->Group, BodyOf(manifold.getBody1())->Group);
        if (pair != nullptr)
            ProcessManifold(manifold, *pair);
    }
}

// Bullet has one friction value per contact, so the static friction stands for both; the
// pair's softness has no counterpart in its solver and is kept only.
void TKarst3D_PhysicsWorld::ProcessManifold(btPersistentManifold& manifold, const TKarst3D_PhysicsPair& pair)
{
    for (int i = 0; i < manifold.getNumContacts(); ++i) {
        btManifoldPoint& point = manifold.getContactPoint(i);
        // Written again at every step, as Bullet gives new points values combined from the two
        // bodies. The default pair sets friction 2.0 and restitution 0.1.
        point.m_combinedFriction = pair.StaticFriction;
        point.m_combinedRestitution = pair.Elasticity;
    }
    if (pair.Effect == nullptr)
        return;
    TKarst3D_PhysicsEffectDefault& effect = *pair.Effect;
    if (!PhysicsEffectContactBegin(effect, BodyOf(manifold.getBody0()), BodyOf(manifold.getBody1()))) {
        // A refused couple loses all its points, so the solver has nothing to push apart, and the
        // end callback is not run for it.
        manifold.clearManifold();
        return;
    }
    // No increment after a removal, because Bullet moves the last point into the freed slot: with
    // points 0 to 3 and 1 removed, the former 3 is at 1 and is looked at next.
    for (int i = 0; i < manifold.getNumContacts();) {
        if (PhysicsEffectContactProcess(effect, ContactOf(manifold, i)))
            ++i;
        else
            manifold.removeContactPoint(i);
    }
    PhysicsEffectContactEnd(effect);
}

void TKarst3D_PhysicsWorld::KeepTippingBodiesAwake()
{
    bool any = false;
    for (const auto& body : Bodies) {
        body->MaySleep = body->IsDynamic() && body->Rigid->getActivationState() == WANTS_DEACTIVATION;
        if (body->MaySleep)
            body->Touches.clear();
        any = any || body->MaySleep;
    }
    if (!any || Owner.GetGravity() == 0)
        return; // without weight any pose is a rest
    const int count = Dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
        const btPersistentManifold& manifold = *Dispatcher->getManifoldByIndexInternal(i);
        TKarst3D_PhysicsBody& body0 = *BodyOf(manifold.getBody0());
        TKarst3D_PhysicsBody& body1 = *BodyOf(manifold.getBody1());
        for (int k = 0; k < manifold.getNumContacts(); ++k) {
            const btManifoldPoint& point = manifold.getContactPoint(k);
            if (body0.MaySleep)
                body0.Touches.push_back(point.getPositionWorldOnA());
            if (body1.MaySleep)
                body1.Touches.push_back(point.getPositionWorldOnB());
        }
    }
    for (const auto& body : Bodies) {
        if (!body->MaySleep)
            continue;
        btVector3 centre;
        btScalar radius = 0;
        body->Collision->getBoundingSphere(centre, radius);
        HullFromAbove(body->Touches, SupportHull);
        if (!Balanced(body->Rigid->getCenterOfMassPosition(), SupportHull, kBalanceSlack * radius))
            body->Rigid->setActivationState(ACTIVE_TAG); // asks again at the end of the next step
    }
}

void TKarst3D_PhysicsWorld::SleepBodiesOutside()
{
    if (!HasWorldSize)
        return;
    for (const auto& body : Bodies) {
        const btBroadphaseProxy* proxy = body->Rigid->getBroadphaseHandle();
        if (!body->IsDynamic() || !body->Rigid->isActive() || proxy == nullptr)
            continue;
        // The whole bounding box has to be inside: with a top limit of 100, a box reaching 100.5
        // counts as outside even if its centre is at 99. A body woken out there is put back to
        // sleep after the next step unless that step brings it inside.
        const bool inside = proxy->m_aabbMin.x() >= WorldLow.x() && proxy->m_aabbMin.y() >= WorldLow.y() &&
                            proxy->m_aabbMin.z() >= WorldLow.z() && proxy->m_aabbMax.x() <= WorldHigh.x() &&
                            proxy->m_aabbMax.y() <= WorldHigh.y() && proxy->m_aabbMax.z() <= WorldHigh.z();
        if (!inside)
            Sleep(*body);
    }
}
