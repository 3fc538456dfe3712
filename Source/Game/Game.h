// The state of one running game: the level, three players, zombies, projectiles, gibs and
// the round counter. Update is the fixed game step: it moves everything, frames the
// active players with the engine's main camera, ends the stage (stage complete wins over
// game over in the same step) and keeps the heads-up zombie counter current.
#pragma once

#include "EnemyManager.h"
#include "Guts.h"
#include "Level.h"
#include "Player.h"
#include "Projectiles.h"

#include <array>
#include <cstdint>
#include <memory>

class TGame
{
public:
    TGame();
    TGame(const TGame&) = delete;
    TGame& operator=(const TGame&) = delete;

    // Empties level and projectiles, resets players 0 and 1, empties zombies and gibs.
    void Clear();
    void StartLevel() {}
    void StartPlayers();
    void Update(float dt);
    void UpdateCamera(float dt);
    // Forgets every mesh instance reference the engine's scene clear removed.
    void DropSprites();

    bool RoundOver = false;
    bool Running = false;
    std::unique_ptr<TLevel> Level;
    std::unique_ptr<TProjectileManager> Projectiles;
    std::array<std::unique_ptr<TPlayer>, 3> Players;
    std::unique_ptr<TEnemyManager> Enemies;
    std::unique_ptr<TGutsManager> Guts;
    int32_t Round = 0;

private:
    void CheckStageEnd();
    void UpdateCounter();
};
