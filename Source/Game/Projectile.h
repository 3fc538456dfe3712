// Projectiles: the abstract TProjectile and the bullet TProjectileGun that players (it
// hits zombies) and the shooting zombie (it hits players) fire. A bullet flies straight
// for at most 1 s and stops at walls and ceilings, not floors. Its sprite instance lives
// in the engine's mesh list; the bullet removes it (by ID) when freed.
#pragma once

#include "D3DXMath.h"

#include <cstdint>

class TKarst3D_MeshInfo;

class TProjectile
{
public:
    virtual ~TProjectile() = default;
    // One step; false when the projectile is finished.
    virtual bool Update(float dt) = 0;
};

class TProjectileGun : public TProjectile
{
public:
    TProjectileGun(const D3DXVECTOR3& velocity, float x, float y, bool fromPlayer);
    ~TProjectileGun() override;
    TProjectileGun(const TProjectileGun&) = delete;
    TProjectileGun& operator=(const TProjectileGun&) = delete;

    bool Update(float dt) override;
    // True for a wall or ceiling at the point.
    bool HitsWall(float x, float y) const;

    bool FromPlayer;
    D3DXVECTOR3 Velocity;
    TKarst3D_MeshInfo* Sprite = nullptr; // owned by the engine's mesh list
    int32_t SpriteID = -1;
    float Life = 1;
};
