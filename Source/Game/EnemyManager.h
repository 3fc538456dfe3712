// The enemy manager: owns the live zombies, steps them last to first and frees each one
// whose step returns false; applies hits to all of them.
#pragma once

#include "D3DXMath.h"
#include "Enemy.h"

#include <memory>
#include <vector>

class TEnemyManager
{
public:
    // Appends the zombie, then spawns it at (x, y).
    void Add(std::unique_ptr<TEnemy> enemy, float x, float y);
    void Update(float dt);
    void Clear();
    // Every zombie (last to first) takes the hit; true when any was hit.
    bool HitTest(const D3DXVECTOR3& direction, float x, float y, float damage);
    int32_t Count() const { return static_cast<int32_t>(List.size()); }

    std::vector<std::unique_ptr<TEnemy>> List;
};
