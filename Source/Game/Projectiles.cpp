#include "Projectiles.h"

int32_t TProjectileManager::Add(std::unique_ptr<TProjectile> projectile)
{
    List.push_back(std::move(projectile));
    return static_cast<int32_t>(List.size()) - 1;
}

void TProjectileManager::Update(float dt)
{
    // A step may add projectiles (a zombie's bullet never does, but the list may grow).
    for (size_t i = List.size(); i-- > 0;) {
        if (i >= List.size())
            continue;
        if (!List[i]->Update(dt))
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void TProjectileManager::Clear()
{
    while (!List.empty())
        List.pop_back();
}
