// Zombies: TEnemy and its three kinds. Each stands and walks on random timers, halts at
// walls and ledges, attacks a player in reach (and now and then the air), bleeds and
// groans, and throws two gibs when it dies; the Wisp also strikes low, the Quell shoots
// while it attacks. Random draws come from the process-wide generator in the order the
// steps make them. The sprite instance is removed from the engine (by ID) when freed.
#pragma once

#include "AnimatedSprite.h"
#include "D3DXMath.h"

#include <cstdint>

class TKarst3D_MeshInfo;

// What a zombie is doing; its timer ends each state.
enum TEnemyState : uint8_t
{
    zsIdle = 0,
    zsWalking = 1,
    zsAttacking = 2
};

class TEnemy : public TAnimatedSprite
{
public:
    ~TEnemy() override;

    // Base part: sprite, health and state timer; the kinds add their animations and place.
    virtual void Spawn(float x, float y);
    // One step; false when the zombie is dead or fell out and must be removed.
    virtual bool Update(float dt) = 0;
    void Think(float dt);
    void Move(float dt);
    void Attack();
    // Hit test, blood, sound and damage; gibs when the health runs out.
    bool TakeHit(const D3DXVECTOR3& direction, float x, float y, float damage);
    void PlayHitSound();
    void PlayGroan();

    float SoundCooldown = 0;
    float StateTimer = 0;
    float Health = 0;
    float MaxHealth = 0;
    TKarst3D_MeshInfo* Sprite = nullptr; // owned by the engine's mesh list
    int32_t SpriteID = -1;
    TAnimation* Animation = nullptr;
    bool FacingRight = false;
    float VelocityX = 0;
    float VelocityY = 0;
    D3DXVECTOR3 LastPosition{};
    TEnemyState State = zsIdle;
    bool LowHit = false;

protected:
    // The kind part of a spawn.
    void SpawnKind(const char* indexFile, float x, float y, float health);
    // Steps 2 to 5 of a kind's step with its walking speed.
    bool StepKind(float dt, float speed);
    // The Quell's shot while attacking; nothing for the others.
    virtual void AttackStep() {}
    void SwitchTo(const char* name);
    bool Alive() const;
};

class TZombieRook : public TEnemy
{
public:
    void Spawn(float x, float y) override;
    bool Update(float dt) override;
};

class TZombieWisp : public TEnemy
{
public:
    void Spawn(float x, float y) override;
    bool Update(float dt) override;
};

class TZombieQuell : public TEnemy
{
public:
    void Spawn(float x, float y) override;
    bool Update(float dt) override;

    float FireTimer = 0;

protected:
    void AttackStep() override;
};
