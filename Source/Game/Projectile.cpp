/*
 * Each step moves a bullet's mesh, then tests the new point against the level and, if that is
 * clear, against enemies or players, depending on who fired. A false result from Update lets the
 * owner free the bullet, and the destructor then removes the mesh.
 */
#include "Projectile.h"

#include "AnimatedSprite.h"
#include "EnemyManager.h"
#include "Game.h"
#include "Karst3DMeshList.h"
#include "Level.h"
#include "Main.h"
#include "Player.h"

TProjectileGun::TProjectileGun(const D3DXVECTOR3& velocity, float x, float y, bool fromPlayer)
    : FromPlayer(fromPlayer), Velocity(velocity)
{
    Sprite = AddSpriteMesh("Data\\Meshes\\Gun.mesh", "Gun", "Data\\Textures\\Weapons\\Gun.ntx");
    if (Sprite != nullptr) {
        SpriteID = Sprite->ID;
        Sprite->Pos.x = x;
        Sprite->Pos.y = y;
        Sprite->Scale = {64, 16, 32};
        if (velocity.x > 0)
            Sprite->Rot.x = 3.1415927f;
    }
    Life = 1;
}

TProjectileGun::~TProjectileGun()
{
    if (Sprite != nullptr)
        RemoveSpriteMesh(SpriteID);
}

bool TProjectileGun::HitsWall(float x, float y) const
{
    CollisionClass found = MainForm->Game->Level->CollisionAt(x, y);
    return found != ccFree && found != ccFloor;
}

bool TProjectileGun::Update(float dt)
{
    Life = Life - dt;
    // The position is kept only in the mesh, so a bullet without one ends on its first step.
    if (Sprite == nullptr)
        return false;
    Sprite->Pos.x = Sprite->Pos.x + Velocity.x * dt;
    Sprite->Pos.y = Sprite->Pos.y + Velocity.y * dt;
    Sprite->Rot.y = Sprite->Rot.y + 10 * dt;
    float x = Sprite->Pos.x, y = Sprite->Pos.y;
    bool hit = HitsWall(x, y);
    if (!hit) {
        TGame& game = *MainForm->Game;
        if (FromPlayer) {
            hit = game.Enemies->HitTest(Velocity, x, y, 10);
        } else {
            // TakeHit stands left of || so that it runs for every player, even after an earlier
            // one was hit.
            for (auto& player : game.Players)
                hit = player->TakeHit(x, y, 10) || hit;
        }
    }
    return Life > 0 && !hit;
}
