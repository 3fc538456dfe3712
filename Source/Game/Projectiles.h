// The projectile manager: owns the live projectiles, steps them last to first and frees
// each one whose step returns false.
#pragma once

#include "Projectile.h"

#include <cstdint>
#include <memory>
#include <vector>

class TProjectileManager
{
public:
    // Appends the projectile; its index.
    int32_t Add(std::unique_ptr<TProjectile> projectile);
    void Update(float dt);
    void Clear();

    std::vector<std::unique_ptr<TProjectile>> List;
};
