/*
 * Moves, animates and damages a player, one fixed step at a time. Update turns input into
 * velocity, corrects it against the level, handles landing, jumping, ducking and firing, and only
 * then moves the sprite. The current animation doubles as the player's state: standing, running,
 * crouching and airborne are told apart by its name. Hits arrive separately through TakeHit and
 * TakeStartHit, which share Hit. SetIndex must run before Reset, since the bindings use the action
 * names it builds.
 */
#include "Player.h"

#include "Game.h"
#include "GameSound.h"
#include "Guts.h"
#include "Karst3DEngine.h"
#include "Karst3DInput.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Level.h"
#include "Main.h"
#include "ParticleSystem.h"
#include "PlatformFiles.h"
#include "PlatformIni.h"
#include "PlatformRandom.h"
#include "Projectiles.h"

#include <string>

namespace
{
constexpr float kRunAcceleration = 1200;
constexpr float kBraking = 600;
constexpr float kSpeedLimit = 300;
constexpr float kGravity = 1000;
constexpr float kUpwardBound = 600;
constexpr float kJumpSpeed = 800;
constexpr float kFloorPush = 2;
constexpr float kPi = 3.1415927f;
// A player who fell this far below the level is out, as a zombie would be.
constexpr float kFallOutDepth = -10000;

struct TBindingKey
{
    const char* Key;
    int32_t VirtualKey;
};
// The order must match the enum below, because ActionNames is filled from this table and read by
// the enum's values.
constexpr TBindingKey kBindingKeys[] = {{"Right", 39}, {"Left", 37}, {"Jump", 38}, {"Duck", 40}, {"Fire", 32}};
enum : int32_t
{
    acRight,
    acLeft,
    acJump,
    acDuck,
    acFire
};

// Needs the main form, the game and a loaded level; none of them is checked.
TLevel& CurrentLevel() { return *MainForm->Game->Level; }
}

void TPlayer::SetIndex(int32_t index)
{
    Index = index;
    std::string prefix("P");
    prefix += std::to_string(index);
    prefix += '_';
    for (size_t k = 0; k < ActionNames.size(); ++k)
        ActionNames[k] = prefix + kBindingKeys[k].Key;
}

void TPlayer::LoadBindings()
{
    std::string dataPath = EngineInstance != nullptr ? EngineInstance->GetDataPath() : std::string();
    Platform::IniFile ini(dataPath + "Bindings.ini");
    for (const TBindingKey& key : kBindingKeys)
        WriteLog(std::to_string(VirtualKeyToKeyCode(key.VirtualKey)));
    std::string section = "Player" + std::to_string(Index);
    for (size_t k = 0; k < ActionNames.size(); ++k) {
        const TBindingKey& key = kBindingKeys[k];
        // The translated default key applies when the file has no entry. For index 0 the jump key
        // is looked up as "Jump" in section "Player0" and bound to "P0_Jump".
        int32_t code = ini.ReadInteger(section, key.Key, VirtualKeyToKeyCode(key.VirtualKey));
        if (EngineInstance != nullptr && EngineInstance->Input)
            EngineInstance->Input->Bind(ActionNames[k], code);
    }
}

void TPlayer::Reset()
{
    // An inactive player returns here with its old fields and sprite untouched, so Active has to
    // be set before the call.
    if (!Active)
        return;
    AirTime = 0;
    LoadBindings();
    MaxHealth = 100;
    Health = 100;
    FireCooldown = 0;
    VelocityX = 0;
    VelocityY = 0;
    FacingRight = true;
    Animation = nullptr;
    LoadAnimations("Data\\Player\\Animation.txt");
    Sprite = AddSpriteMesh("Data\\Meshes\\Sprite.mesh", "Player" + std::to_string(Index), "Data\\WhiteGray.jpg");
    if (Sprite != nullptr) {
        Sprite->Scale = {128, 128, 128};
        Sprite->UseColour = true;
        Sprite->Colour = {1, 1, 1, 1};
    }
    Animation = FindAnimation("Stand", nullptr);
    if (Animation != nullptr)
        Animation->Reset();
}

// The value is cleared first, so callers see 0 and false when there is no input, not a leftover
// from the previous action.
bool TPlayer::ActionDown(int32_t action, int32_t& value) const
{
    value = 0;
    bool pressed = false;
    if (EngineInstance == nullptr || !EngineInstance->Input)
        return false;
    return EngineInstance->Input->GetAction(ActionNames[static_cast<size_t>(action)], value, pressed);
}

bool TPlayer::Named(const char* name) const { return Animation != nullptr && Animation->IsNamed(name); }

// There is no crouch flag; hit height, muzzle height and ducking all depend on these two animation
// names.
bool TPlayer::Crouched() const { return Named("Crouch") || Named("CrouchWalk"); }

void TPlayer::SwitchTo(const char* name) { Animation = FindAnimation(name, Animation); }

void TPlayer::MoveSideways(float dt)
{
    int32_t value = 0;
    bool down = ActionDown(acRight, value);
    // A positive value counts as right by itself; a value of 0 counts only while the action is
    // down. The left action below works the same way with negative values.
    if (value > 0 || (down && value == 0)) {
        if (Named("Stand"))
            SwitchTo("Run");
        if (Named("Crouch"))
            SwitchTo("CrouchWalk");
        FacingRight = true;
        // At a step of 0.0125 s this adds 15, so the limit of 300 is reached after 20 steps, a
        // quarter of a second.
        VelocityX = VelocityX + kRunAcceleration * dt;
        if (VelocityX > kSpeedLimit)
            VelocityX = kSpeedLimit;
    } else if (VelocityX > 0 && !Airborne) {
        // Braking works only on the ground, so a jump keeps its sideways speed. Each step takes
        // off 7.5, and the clamp below stops the player from sliding backwards past 0.
        VelocityX = VelocityX - kBraking * dt;
        if (Named("Run") && VelocityX < 100)
            SwitchTo("Stand");
        if (Named("CrouchWalk"))
            SwitchTo("Crouch");
        if (VelocityX < 0)
            VelocityX = 0;
    }
    // Left is handled after right, so with both held the player faces left, and from rest the two
    // accelerations cancel to 0.
    down = ActionDown(acLeft, value);
    if (value < 0 || (down && value == 0)) {
        if (Named("Stand"))
            SwitchTo("Run");
        if (Named("Crouch"))
            SwitchTo("CrouchWalk");
        VelocityX = VelocityX - kRunAcceleration * dt;
        FacingRight = false;
        if (VelocityX < -kSpeedLimit)
            VelocityX = -kSpeedLimit;
    } else if (VelocityX < 0 && !Airborne) {
        VelocityX = VelocityX + kBraking * dt;
        if (Named("Run") && VelocityX > -100)
            SwitchTo("Stand");
        if (Named("CrouchWalk"))
            SwitchTo("Crouch");
        if (VelocityX > 0)
            VelocityX = 0;
    }
}

// Probes the head at 92 above the sprite's position, the sides at 16 left and right, and the
// position itself. It sets Airborne for Land, so it has to run first.
void TPlayer::ProbeLevel()
{
    TLevel& level = CurrentLevel();
    if (level.CollisionAt(Sprite->Pos.x, Sprite->Pos.y + 92) == ccCeiling) {
        if (VelocityY > 0)
            VelocityY = -VelocityY;
        Airborne = true;
    }
    if (level.CollisionAt(Sprite->Pos.x + 16, Sprite->Pos.y) == ccWall ||
        level.CollisionAt(Sprite->Pos.x - 16, Sprite->Pos.y) == ccWall) {
        VelocityX = 0;
        // LastPosition was taken before the previous move, so this undoes the sideways step into
        // the wall. Only x is restored, and falling along a wall goes on.
        Sprite->Pos.x = LastPosition.x;
    }
    switch (level.CollisionAt(Sprite->Pos.x, Sprite->Pos.y)) {
    case ccFree: Airborne = true; break;
    case ccFloor:
        // Replaces the downward speed gravity has just added with a slight rise, which lifts the
        // player out of the floor. A larger upward speed, as in a jump, is kept.
        if (VelocityY < kFloorPush)
            VelocityY = kFloorPush;
        Airborne = false;
        break;
    case ccCeiling:
        if (VelocityY > 0)
            VelocityY = -VelocityY;
        Airborne = true;
        break;
    default: break;
    }
}

void TPlayer::Land(float dt)
{
    int32_t value = 0;
    if (Airborne) {
        AirTime = AirTime + dt;
        // The delay hides brief losses of contact: the floor push can lift the player clear for a
        // step or so, and 0.0125 s of air time is far below 0.1 s.
        if (AirTime > 0.1f && (Named("Stand") || Named("Run") || Crouched())) {
            SwitchTo("Airborn");
            if (Animation != nullptr)
                Animation->Reset();
        }
        return;
    }
    AirTime = 0;
    if (Named("Airborn")) {
        SwitchTo("Stand");
        if (Animation != nullptr)
            Animation->Reset();
    }
    if (ActionDown(acJump, value)) {
        // Set after Update has capped the upward speed, so the first step moves at the full 800,
        // or 10 units; from the next step on the cap of 600 applies.
        VelocityY = kJumpSpeed;
        return;
    }
    bool duck = ActionDown(acDuck, value);
    if (duck && !Crouched())
        SwitchTo("Crouch");
    if (!duck && Crouched())
        SwitchTo("Stand");
}

void TPlayer::Fire(float dt)
{
    int32_t value = 0;
    // Runs down even when the trigger is up. A shot sets it to 0.1 instead of adding to it, so
    // waiting saves up no extra shots; holding fire gives about ten a second.
    FireCooldown = FireCooldown - dt;
    if (!ActionDown(acFire, value) || FireCooldown > 0)
        return;
    FireCooldown = 0.1f;
    float height = Crouched() ? 45.0f : 80.0f;
    float mx = FacingRight ? Sprite->Pos.x + 32 : Sprite->Pos.x - 32;
    float my = Sprite->Pos.y + height;
    float speed = FacingRight ? 1200.0f : -1200.0f;
    ShotBurst(speed > 0, mx, my);
    MainForm->Game->Projectiles->Add(std::make_unique<TProjectileGun>(D3DXVECTOR3{speed, 0, 0}, mx, my, true));
    PlayGameSound("Data\\Sound\\gun01.wav");
}

void TPlayer::ApplyTint()
{
    // Brightness runs from 1 at full health towards 0.2. At 50 of 100 it is 0.6, which colours
    // player 0 as 0.42, 0.6, 0.42. MaxHealth must not be 0.
    float c = 0.2f + 0.8f * Health / MaxHealth;
    switch (Index) {
    case 0: Sprite->Colour = {0.7f * c, c, 0.7f * c, 1}; break;
    case 1: Sprite->Colour = {0.7f * c, 0.7f * c, c, 1}; break;
    default: Sprite->Colour = {c, c, 0.7f * c, 1}; break;
    }
}

void TPlayer::Update(float dt)
{
    if (Sprite == nullptr)
        return;
    MoveSideways(dt);
    // Gravity comes before ProbeLevel so that the floor can cancel it in the same step.
    VelocityY = VelocityY - kGravity * dt;
    if (VelocityY > kUpwardBound)
        VelocityY = kUpwardBound;
    ProbeLevel();
    // Land comes before Fire because ducking in this step already lowers the muzzle.
    Land(dt);
    Fire(dt);
    Sprite->Rot.x = FacingRight ? 0.0f : kPi;
    // Saved before the move, as the place ProbeLevel returns to if this step ends in a wall.
    LastPosition = Sprite->Pos;
    Sprite->Pos.x = Sprite->Pos.x + VelocityX * dt;
    Sprite->Pos.y = Sprite->Pos.y + VelocityY * dt;
    if (Animation != nullptr)
        Sprite->TextureIndex = Animation->Update(dt);
    ApplyTint();
    if (Sprite->Pos.y <= kFallOutDepth)
        FallOut();
}

// The sprite is hidden but the pointer stays, so GetPosition still reports where the player fell
// out.
void TPlayer::FallOut()
{
    Active = false;
    Sprite->Shown = false;
    Health = MaxHealth;
}

bool TPlayer::TakeHit(float x, float y, float damage)
{
    if (!Active)
        return false;
    return Hit(x, y, damage);
}

// Goes straight to Hit, since TakeHit would refuse an inactive player.
bool TPlayer::TakeStartHit(float x, float y, float damage) { return Hit(x, y, damage); }

bool TPlayer::Hit(float x, float y, float damage)
{
    if (Sprite == nullptr)
        return false;
    float px = Sprite->Pos.x, py = Sprite->Pos.y;
    float height = Crouched() ? 60.0f : 92.0f;
    // The edges do not count. Standing at (100, 0), the player is hit for x between 68 and 132 and
    // y between 0 and 92; crouching lowers the top to 60, so higher shots pass over.
    if (!(px - 32 < x && x < px + 32 && py < y && y < py + height))
        return false;
    BloodPuff(px, py + 64);
    BloodSpray(true, px, py + 64);
    BloodSpray(false, px, py + 64);
    PlayGameSound("Data\\Sound\\PlayerHit" + std::to_string(Platform::Random(6) + 1) + ".wav");
    Health = Health - damage;
    // Health is refilled on death, so Active, not Health, tells whether the player is out. The
    // caller gets true for a fatal hit as for a lesser one.
    if (Health <= 0) {
        MainForm->Game->Guts->Add("Data\\textures\\zombie1_dead02.tga", px, py + 96);
        MainForm->Game->Guts->Add("Data\\textures\\zombie1_dead01.tga", px, py + 32);
        Active = false;
        Sprite->Shown = false;
        Health = MaxHealth;
    }
    return true;
}

void TPlayer::GetPosition(D3DXVECTOR3& position) const
{
    position = Sprite != nullptr ? Sprite->Pos : D3DXVECTOR3{0, 0, 0};
}
