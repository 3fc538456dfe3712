// The physics: one rigid-body world (Bullet 3, behind a private layer), advanced in fixed
// steps of 1/60 s from the engine frame; a static body made of the level geometry's faces
// and the terrains' grid cells; one rigid body per mesh instance that asks for one, whose
// motion is written back into the instance.
//
// Owns the world (and through it every body) and the effect list. Reads the geometry's
// objects and mesh list and the terrain list given to Initialize; writes the instances'
// Body, HasCol, Mass and, on every move, PhysicsMatrix, Pos and Rot. The callbacks run on
// the calling thread inside Update, DestroyBody and Clear.
#pragma once

#include <cstdint>
#include <memory>

class TKarst3D_Geometry;
class TKarst3D_TerrainEngine;
class TKarst3D_MeshInfo;
class TKarst3D_PhysicsWorld;
class TKarst3D_PhysicsBody;
class TKarst3D_PhysicsTree;
class TKarst3D_PhysicsEffectList;

class TKarst3D_Physics
{
public:
    // A new world and effect list (reset: the "Default" group and pair); no bounds yet.
    TKarst3D_Physics();
    // Frees every body without touching the instances, which may be gone already.
    ~TKarst3D_Physics();
    TKarst3D_Physics(const TKarst3D_Physics&) = delete;
    TKarst3D_Physics& operator=(const TKarst3D_Physics&) = delete;

    // Logs "Initializing Bullet Physics " + the library's version; stores both lists.
    void Initialize(TKarst3D_Geometry* geometry, TKarst3D_TerrainEngine* terrain);
    // Owed time += dt; one world update of Step for every whole Step owed (strictly more).
    void Update(float dt);
    // Adds a static body of every level face and terrain cell (none without faces; the
    // world box then stays), sets the world box around it and wakes every body.
    void BuildStaticWorld();
    // A new "Default" group, gravity -9.8, every body destroyed. Builds no static world: the
    // terrains of the map being cleared are still listed.
    void Clear();
    // A body of the instance's collision type; Body and HasCol set. No body (and the instance
    // unchanged) for another type, a hull without its mesh or with too few points, or a
    // pose or size that is not a finite number within the world's limit.
    void CreateBody(TKarst3D_MeshInfo& instance);
    // Destroys the instance's body; the destructor callback clears Body and HasCol.
    void DestroyBody(TKarst3D_MeshInfo& instance);
    // Wakes the body of every instance of the mesh list that has one.
    void UnfreezeBodies();
    float GetGravity() const { return Gravity; }

    // The world's callbacks. Force: (0, mass x Gravity, 0) and no torque. Transform: the
    // instance follows the body (PhysicsMatrix := scale x pose; Rot := the pose's yaw,
    // pitch and roll; Pos := its translation). Destroyed: the instance's Body and HasCol
    // are cleared.
    void PhysicsApplyForce(TKarst3D_PhysicsBody& body);
    void PhysicsSetTransform(TKarst3D_PhysicsBody& body, const float (&matrix)[16]);
    void PhysicsBodyDestroyed(TKarst3D_PhysicsBody& body);

    TKarst3D_Geometry* Geometry = nullptr;
    TKarst3D_TerrainEngine* Terrain = nullptr;
    TKarst3D_PhysicsBody* StaticBody = nullptr; // the last static body built; owned by the world
    float Accumulator = 0;                      // simulated time owed, in seconds
    float Step = 1.0f / 60.0f;                  // 0.016666668
    std::unique_ptr<TKarst3D_PhysicsWorld> World;
    float Gravity = 0;     // along y; -9.8 from the first Clear on
    bool FixedStep = true; // nothing clears it
    std::unique_ptr<TKarst3D_PhysicsEffectList> Effects;
    int64_t Updates = 0; // world updates run so far

private:
    void AddLevelFaces(TKarst3D_PhysicsTree& tree) const;
    void AddTerrainFaces(TKarst3D_PhysicsTree& tree) const;
};
