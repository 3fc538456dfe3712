/*
 * Keeps the zombie list in step with the game; the backward walk lets an erase at i leave the
 * entries still to visit where they were.
 */
#include "EnemyManager.h"

void TEnemyManager::Add(std::unique_ptr<TEnemy> enemy, float x, float y)
{
    List.push_back(std::move(enemy));
    List.back()->Spawn(x, y);
}

void TEnemyManager::Update(float dt)
{
    for (size_t i = List.size(); i-- > 0;)
        if (!List[i]->Update(dt))
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
}

void TEnemyManager::Clear()
{
    while (!List.empty())
        List.pop_back();
}

bool TEnemyManager::HitTest(const D3DXVECTOR3& direction, float x, float y, float damage)
{
    bool hit = false;
    // TakeHit stands before the || so that it still runs after an earlier hit.
    for (size_t i = List.size(); i-- > 0;)
        hit = List[i]->TakeHit(direction, x, y, damage) || hit;
    return hit;
}
