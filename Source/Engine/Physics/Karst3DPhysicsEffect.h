// The physics' material groups and pairs, and the contact record of each pair: the world
// calls the pair's begin, process and end callbacks for every couple of bodies that touch,
// and the record keeps the bodies, the largest normal and tangent speeds and where they
// were seen. Nothing outside the physics reads the records.
//
// The list owns its records; the world keeps the pairs' values and a pointer to each record.
#pragma once

#include "D3DXMath.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_PhysicsWorld;
class TKarst3D_PhysicsBody;

struct TKarst3D_Material
{
    std::string Name;
    int32_t ID = 0; // the world's material group
};

// One contact point as the world reports it. Speeds are of the first body relative to the
// second; the normal speed is positive while they approach.
struct TKarst3D_PhysicsContact
{
    float NormalSpeed = 0;
    float TangentSpeed[2] = {0, 0};
    D3DXVECTOR3 Position{};
};

// The contact record of one material pair; the hooks do nothing.
class TKarst3D_PhysicsEffectDefault
{
public:
    // Enabled.
    explicit TKarst3D_PhysicsEffectDefault(const std::string& name) : Name(name) {}
    virtual ~TKarst3D_PhysicsEffectDefault() = default;

    virtual void AfterCreation() {}
    virtual void BeforeDestruction() {}
    // The excess of MaxNormalSpeed over ImpactThreshold, and over SecondThreshold.
    virtual void Impact(float /*excess*/) {}
    virtual void SecondImpact(float /*excess*/) {}
    virtual void ContactEnded() {}

    std::string Name;
    D3DXVECTOR3 ContactPosition{};         // where the largest speed of the current contact was seen
    TKarst3D_PhysicsBody* Body0 = nullptr; // the two bodies of the current contact
    TKarst3D_PhysicsBody* Body1 = nullptr;
    float MaxNormalSpeed = 0;
    float MaxTangentSpeed = 0;
    float ImpactThreshold = 0, SecondThreshold = 0; // nothing sets them
    bool Enabled = true;                            // the pair's contacts are accepted while set
};

// The pair's callbacks. Begin stores the bodies and zeroes the maxima; Begin and Process
// accept the contact (True) while the record is Enabled.
bool PhysicsEffectContactBegin(TKarst3D_PhysicsEffectDefault& effect, TKarst3D_PhysicsBody* body0,
                               TKarst3D_PhysicsBody* body1);
bool PhysicsEffectContactProcess(TKarst3D_PhysicsEffectDefault& effect, const TKarst3D_PhysicsContact& contact);
void PhysicsEffectContactEnd(TKarst3D_PhysicsEffectDefault& effect);

class TKarst3D_PhysicsEffectList
{
public:
    TKarst3D_PhysicsEffectList() = default;
    ~TKarst3D_PhysicsEffectList() = default;
    TKarst3D_PhysicsEffectList(const TKarst3D_PhysicsEffectList&) = delete;
    TKarst3D_PhysicsEffectList& operator=(const TKarst3D_PhysicsEffectList&) = delete;

    // Stores the world and resets.
    void SetWorld(TKarst3D_PhysicsWorld* world);
    // Destroys every record (its BeforeDestruction first) with the world's pairs, then adds a
    // "Default" group and its "Default_Default" pair (elasticity 0.1, friction 2.0 and 2.0,
    // softness 0.1, collidable). Materials is kept: each reset appends one more "Default".
    void Reset();
    // Appends a group with a new ID of the world (0 without a world) and returns it.
    TKarst3D_Material AddGroup(const std::string& name);
    // The ID of the last group whose name matches without regard to case, or -1.
    int32_t GroupID(const std::string& name) const;
    // A new record for the pair of the two groups, whose values and callbacks the world
    // takes; AfterCreation runs before the record is appended.
    void AddPair(const std::string& pairName, const TKarst3D_Material& materialA, const TKarst3D_Material& materialB,
                 float elasticity, float staticFriction, float kineticFriction, float softness, bool collidable);

    TKarst3D_PhysicsWorld* World = nullptr;
    std::vector<std::unique_ptr<TKarst3D_PhysicsEffectDefault>> EffectObjects;
    std::vector<TKarst3D_Material> Materials;
};
