// A local player: an animated sprite driven by its five bound actions ("P<i>_Right",
// "_Left", "_Jump", "_Duck", "_Fire", keys from "Bindings.ini" below the data path). It
// runs, jumps and ducks over the level's collision, fires bullets, shows its health as a
// tint and bursts into gibs when its health runs out.
//
// The sprite instance belongs to the engine's mesh list and goes with the engine's scene
// clear; the game drops the reference then (DropSprite). An inactive player is not hit;
// a player who falls to y -10000 or below leaves the game as if killed, without gibs.
#pragma once

#include "AnimatedSprite.h"
#include "D3DXMath.h"

#include <array>
#include <cstdint>
#include <string>

class TKarst3D_MeshInfo;

class TPlayer : public TAnimatedSprite
{
public:
    // Sets the index and the names of the five actions.
    void SetIndex(int32_t index);
    // Writes the five default codes to the log, then binds the five actions.
    void LoadBindings();
    // Only while Active: fresh health, bindings, animations and a new sprite at the origin.
    void Reset();
    void Update(float dt);
    // True when (x, y) lies in the player's open hit box; then blood, sound and damage,
    // and at 0 health or below gibs, inactive, hidden and health back to the maximum.
    // An inactive player is never hit.
    bool TakeHit(float x, float y, float damage);
    // The level start's kill of a player beyond the chosen count, which is inactive already.
    bool TakeStartHit(float x, float y, float damage);
    // The sprite's position; the origin without a sprite.
    void GetPosition(D3DXVECTOR3& position) const;
    // Forgets the sprite after the engine's scene clear removed it.
    void DropSprite() { Sprite = nullptr; }

    int32_t Index = 0;
    TAnimation* Animation = nullptr;
    float VelocityX = 0;
    float VelocityY = 0;
    bool Airborne = false;
    D3DXVECTOR3 LastPosition{};
    float FireCooldown = 0;
    float AirTime = 0;
    float Health = 0;
    float MaxHealth = 0;
    TKarst3D_MeshInfo* Sprite = nullptr; // owned by the engine's mesh list
    bool Active = false;
    bool FacingRight = false;

private:
    std::array<std::string, 5> ActionNames; // "P<i>_Right", "_Left", "_Jump", "_Duck", "_Fire"

    bool ActionDown(int32_t action, int32_t& value) const;
    bool Named(const char* name) const;
    bool Crouched() const;
    void SwitchTo(const char* name);
    void MoveSideways(float dt);
    void ProbeLevel();
    void Land(float dt);
    void Fire(float dt);
    void ApplyTint();
    bool Hit(float x, float y, float damage);
    void FallOut();
};
