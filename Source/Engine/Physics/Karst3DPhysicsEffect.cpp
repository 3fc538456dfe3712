/*
 * Gathers the peak speeds of a couple of touching bodies and keeps the material groups and pairs.
 * For one couple the world calls begin, then process for its contact points, then end; a pair has
 * a single record, so its couples must be handled one after the other. The list owns the records
 * while the world's pairs point to them, so Reset drops both before it adds the default ones.
 */
#include "Karst3DPhysicsEffect.h"

#include "Karst3DPhysicsWorld.h"
#include "PlatformConvert.h"

bool PhysicsEffectContactBegin(TKarst3D_PhysicsEffectDefault& effect, TKarst3D_PhysicsBody* body0,
                               TKarst3D_PhysicsBody* body1)
{
    effect.Body0 = body0;
    effect.Body1 = body1;
    effect.MaxNormalSpeed = 0;
    effect.MaxTangentSpeed = 0;
    return effect.Enabled;
}

bool PhysicsEffectContactProcess(TKarst3D_PhysicsEffectDefault& effect, const TKarst3D_PhysicsContact& contact)
{
    // Both maxima start at zero, so a parting point with a normal speed of -2 raises nothing.
    // ContactPosition comes from the point that last raised either maximum.
    if (contact.NormalSpeed > effect.MaxNormalSpeed) {
        effect.MaxNormalSpeed = contact.NormalSpeed;
        effect.ContactPosition = contact.Position;
    }
    float tangent = contact.TangentSpeed[0];
    if (contact.TangentSpeed[1] > tangent)
        tangent = contact.TangentSpeed[1];
    if (tangent > effect.MaxTangentSpeed) {
        effect.MaxTangentSpeed = tangent;
        effect.ContactPosition = contact.Position;
    }
    return effect.Enabled;
}

void PhysicsEffectContactEnd(TKarst3D_PhysicsEffectDefault& effect)
{
    if (!effect.Enabled)
        return;
    // The limits are tested apart, so one contact can run both hooks: a peak of 3 over limits of 0
    // passes 3 to each.
    if (effect.MaxNormalSpeed > effect.ImpactThreshold)
        effect.Impact(effect.MaxNormalSpeed - effect.ImpactThreshold);
    if (effect.MaxNormalSpeed > effect.SecondThreshold)
        effect.SecondImpact(effect.MaxNormalSpeed - effect.SecondThreshold);
    effect.ContactEnded();
}

void TKarst3D_PhysicsEffectList::SetWorld(TKarst3D_PhysicsWorld* world)
{
    World = world;
    Reset();
}

void TKarst3D_PhysicsEffectList::Reset()
{
    for (const auto& effect : EffectObjects)
        effect->BeforeDestruction();
    EffectObjects.clear();
    if (World != nullptr)
        World->ClearPairs();
    const TKarst3D_Material group = AddGroup("Default");
    AddPair("Default_Default", group, group, 0.1f, 2.0f, 2.0f, 0.1f, true);
}

TKarst3D_Material TKarst3D_PhysicsEffectList::AddGroup(const std::string& name)
{
    Materials.push_back({name, World != nullptr ? World->CreateGroupID() : 0});
    return Materials.back();
}

int32_t TKarst3D_PhysicsEffectList::GroupID(const std::string& name) const
{
    const std::string wanted = Platform::LowerCase(name);
    // Backwards, since Reset leaves older "Default" entries in Materials and the newest one has
    // the ID of the current pair.
    for (auto material = Materials.rbegin(); material != Materials.rend(); ++material)
        if (Platform::LowerCase(material->Name) == wanted)
            return material->ID;
    return -1;
}

void TKarst3D_PhysicsEffectList::AddPair(const std::string& pairName, const TKarst3D_Material& materialA,
                                         const TKarst3D_Material& materialB, float elasticity, float staticFriction,
                                         float kineticFriction, float softness, bool collidable)
{
    auto effect = std::make_unique<TKarst3D_PhysicsEffectDefault>(pairName);
    if (World != nullptr) {
        // Groups already joined, in either order, give their existing pair back, so a second call
        // replaces its values and record; the old record stays in EffectObjects until Reset.
        TKarst3D_PhysicsPair& pair = World->Pair(materialA.ID, materialB.ID);
        pair.Elasticity = elasticity;
        pair.StaticFriction = staticFriction;
        pair.KineticFriction = kineticFriction;
        pair.Collidable = collidable;
        pair.Softness = softness;
        pair.Effect = effect.get();
    }
    effect->AfterCreation();
    EffectObjects.push_back(std::move(effect));
}
