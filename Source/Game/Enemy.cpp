/*
 * Runs the zombies: a timed state machine, movement against the level's collision map, and the
 * giving and taking of blows. Each kind's Spawn calls TEnemy::Spawn and then SpawnKind, and its
 * Update goes through StepKind, which thinks, sets the horizontal speed from the state, moves, and
 * reports whether the enemy is still alive. State and StateTimer link Think and Attack, while
 * FacingRight decides both walking direction and where blows land. Sprite may be null when no mesh
 * could be made, and such an enemy counts as dead.
 */
#include "Enemy.h"

#include "EnemyManager.h"
#include "Game.h"
#include "GameSound.h"
#include "Guts.h"
#include "Karst3DEngine.h"
#include "Karst3DMeshList.h"
#include "Karst3DUtils.h"
#include "Level.h"
#include "Main.h"
#include "ParticleSystem.h"
#include "Player.h"
#include "PlatformRandom.h"
#include "Projectiles.h"

#include <string>

namespace
{
constexpr float kGravity = 1000;
constexpr float kUpwardBound = 600;
constexpr float kFloorPush = 16;
constexpr float kReach = 40;
constexpr float kDamage = 10;
constexpr float kFallOutDepth = -10000;
constexpr float kPi = 3.1415927f;

using Platform::Random;

// MainForm and its Game must exist before an enemy thinks, moves or strikes.
TGame& Game() { return *MainForm->Game; }
}

TEnemy::~TEnemy()
{
    if (Sprite != nullptr)
        RemoveSpriteMesh(SpriteID);
}

// Position is left to SpawnKind. The health of 100 is provisional too, as SpawnKind replaces it.
void TEnemy::Spawn(float /*x*/, float /*y*/)
{
    Health = 100;
    MaxHealth = 100;
    LowHit = false;
    Sprite = AddSpriteMesh("Data\\Meshes\\Sprite.mesh", "Enemy", "Data\\WhiteGray.jpg");
    if (Sprite != nullptr) {
        SpriteID = Sprite->ID;
        Sprite->Scale = {128, 128, 128};
        Sprite->UseColour = true;
        Sprite->Colour = {1, 1, 1, 1};
    }
    // A random start, such as 40 / 40 = 1 second, keeps zombies spawned together from changing
    // state in step.
    StateTimer = static_cast<float>(Random(80)) / 40;
}

void TEnemy::SpawnKind(const char* indexFile, float x, float y, float health)
{
    LoadAnimations(indexFile);
    Animation = FindAnimation("Stand", nullptr);
    if (Sprite != nullptr) {
        Sprite->Pos.x = x;
        Sprite->Pos.y = y;
    }
    MaxHealth = health;
    Health = MaxHealth;
}

// The current animation is the fallback, so a name missing from the index leaves the present one
// running.
void TEnemy::SwitchTo(const char* name) { Animation = FindAnimation(name, Animation); }

bool TEnemy::Alive() const { return Health > 0 && Sprite != nullptr && Sprite->Pos.y > kFallOutDepth; }

bool TEnemy::StepKind(float dt, float speed)
{
    // Think comes first because it can change State, which then decides this step's speed and
    // whether AttackStep runs.
    Think(dt);
    switch (State) {
    case zsWalking: VelocityX = FacingRight ? speed : -speed; break;
    case zsAttacking:
        VelocityX = 0;
        AttackStep();
        break;
    default: VelocityX = 0; break;
    }
    Move(dt);
    return Alive();
}

void TEnemy::Think(float dt)
{
    SoundCooldown = SoundCooldown - dt;
    StateTimer = StateTimer - dt;
    // On expiry, idle turns round and walks, walking goes idle, and an attack rests idle for a
    // second. The attack and groan rolls happen only on expiry, not each step, and an attack
    // rolled here overrides the state just chosen.
    if (StateTimer < 0) {
        if (State == zsIdle) {
            State = zsWalking;
            FacingRight = !FacingRight;
            StateTimer = static_cast<float>(Random(5) + 1);
            SwitchTo("Walk");
        } else if (State == zsWalking) {
            State = zsIdle;
            if (Random(4) == 2)
                FacingRight = !FacingRight;
            StateTimer = static_cast<float>(Random(3) + 1);
            SwitchTo("Stand");
        } else if (State == zsAttacking) {
            State = zsIdle;
            SwitchTo("Stand");
            StateTimer = 1;
        }
        if (Random(50) == 1)
            Attack();
        if (Random(50) == 1)
            PlayGroan();
    }
    if (State != zsAttacking && Sprite != nullptr) {
        // One player slot is picked at random per step, so someone in reach may go unnoticed for a
        // few steps. Players must have an entry for each index Random(3) can return.
        TPlayer& player = *Game().Players[static_cast<size_t>(Random(3))];
        D3DXVECTOR3 position;
        player.GetPosition(position);
        if (player.Active && Vec3Distance(position, Sprite->Pos) < kReach)
            Attack();
    }
}

void TEnemy::Move(float dt)
{
    if (Sprite == nullptr)
        return;
    TLevel& level = *Game().Level;
    Sprite->Rot.x = FacingRight ? 0.0f : kPi;
    LastPosition = Sprite->Pos;
    if (Animation != nullptr)
        Sprite->TextureIndex = Animation->Update(dt);
    // Damage darkens the sprite down to half brightness: 10 of 50 health gives 0.5 + 0.1 = 0.6.
    // MaxHealth must not be 0.
    float c = 0.5f + 0.5f * Health / MaxHealth;
    Sprite->Colour = {c, c, c, 1};
    // Zombie animations advance twice per step, so they run at double speed.
    if (Animation != nullptr)
        Sprite->TextureIndex = Animation->Update(dt);
    VelocityY = VelocityY - kGravity * dt;
    // Only upward speed is limited; falling speed keeps growing.
    if (VelocityY > kUpwardBound)
        VelocityY = kUpwardBound;
    D3DXVECTOR3& pos = Sprite->Pos;
    // Looks 16 units to either side at foot height and reverses only when heading for the wall.
    // StepKind sets VelocityX afresh before each Move, so a reversal lasts for this step.
    if (level.CollisionAt(pos.x + 16, pos.y) == ccWall) {
        if (VelocityX > 0)
            VelocityX = -VelocityX;
        pos.x = LastPosition.x;
    } else if (level.CollisionAt(pos.x - 16, pos.y) == ccWall) {
        if (VelocityX < 0)
            VelocityX = -VelocityX;
        pos.x = LastPosition.x;
    }
    switch (level.CollisionAt(pos.x, pos.y)) {
    case ccFloor:
        // On a floor, a fall of -300 becomes a rise of 16, which lifts the feet out of the floor
        // and offsets gravity.
        if (VelocityY < kFloorPush)
            VelocityY = kFloorPush;
        break;
    case ccWall:
        // Kept as it is: feet in a wall face -x whatever the walking direction.
        VelocityX = -VelocityX;
        FacingRight = false;
        pos.x = LastPosition.x;
        break;
    default: break;
    }
    // Checks 16 units to the side and 16 below for open space, to catch a ledge. When both sides
    // are open, as in mid-air, the second test reverses VelocityX back again.
    if (level.CollisionAt(pos.x + 16, pos.y - 16) == ccFree && VelocityX > 0) {
        FacingRight = true;
        VelocityX = -VelocityX;
        SwitchTo("Stand");
    }
    if (level.CollisionAt(pos.x - 16, pos.y - 16) == ccFree && VelocityX < 0) {
        FacingRight = false;
        VelocityX = -VelocityX;
        SwitchTo("Stand");
    }
    // The position moves last, so the probes above all saw the place where this step began.
    pos.x = pos.x + VelocityX * dt;
    pos.y = pos.y + VelocityY * dt;
}

void TEnemy::Attack()
{
    State = zsAttacking;
    StateTimer = 1;
    SwitchTo("Attack");
    // The cycle restarts so that the swing begins at its first frame. The blow itself lands at
    // once below, not at some point in the animation.
    if (Animation != nullptr)
        Animation->Reset();
    if (Sprite == nullptr)
        return;
    float x = Sprite->Pos.x, y = Sprite->Pos.y;
    float px = FacingRight ? x + 32 : x - 32;
    TGame& game = Game();
    game.Enemies->HitTest(D3DXVECTOR3{1, 0, 0}, px, y + 64, kDamage);
    for (auto& player : game.Players)
        player->TakeHit(px, y + 64, kDamage);
    // A second, lower blow at height 20, for players only.
    if (LowHit)
        for (auto& player : game.Players)
            player->TakeHit(px, y + 20, kDamage);
}

bool TEnemy::TakeHit(const D3DXVECTOR3& direction, float x, float y, float damage)
{
    if (Sprite == nullptr)
        return false;
    float px = Sprite->Pos.x, py = Sprite->Pos.y;
    // The bounds are strict, so a point exactly 32 units to the side misses. Attack strikes at
    // just that offset: a zombie at x 100 covers 68 to 132 and hits at 132, outside its own box.
    if (!(px - 32 < x && x < px + 32 && py < y && y < py + 92))
        return false;
    BloodPuff(px, py + 64);
    BloodSpray(direction.x > 0, px, py + 92);
    PlayHitSound();
    Health = Health - damage;
    // Health may drop below 0. The enemy is not removed here; its death shows in what StepKind
    // returns.
    if (Health <= 0) {
        Game().Guts->Add("Data\\textures\\zombie1_dead02.tga", px, py + 96);
        Game().Guts->Add("Data\\textures\\zombie1_dead01.tga", px, py + 32);
    }
    return true;
}

void TEnemy::PlayHitSound()
{
    // Hits and groans share SoundCooldown, which Think counts down, so a groan also mutes hit
    // sounds for 1.5 seconds.
    if (SoundCooldown > 0)
        return;
    SoundCooldown = 0.6f;
    PlayGameSound("Data\\Sound\\zombie_hit0" + std::to_string(Random(5) + 1) + ".wav");
}

void TEnemy::PlayGroan()
{
    if (SoundCooldown > 0)
        return;
    SoundCooldown = 1.5f;
    PlayGameSound("Data\\Sound\\zombie0" + std::to_string(Random(7) + 1) + ".wav");
}

void TZombieRook::Spawn(float x, float y)
{
    // The base call creates the sprite that SpawnKind then places, so it must come first.
    TEnemy::Spawn(x, y);
    SpawnKind("Data\\Zombies\\Zombie1.txt", x, y, 25);
}

bool TZombieRook::Update(float dt) { return StepKind(dt, 100); }

void TZombieWisp::Spawn(float x, float y)
{
    TEnemy::Spawn(x, y);
    SpawnKind("Data\\Zombies\\Zombie2.txt", x, y, 50);
    // Set after the base Spawn, which clears it.
    LowHit = true;
}

bool TZombieWisp::Update(float dt) { return StepKind(dt, 150); }

void TZombieQuell::Spawn(float x, float y)
{
    TEnemy::Spawn(x, y);
    SpawnKind("Data\\Zombies\\Zombie3.txt", x, y, 75);
}

bool TZombieQuell::Update(float dt)
{
    // Counts down in all states, so the gun is often ready as soon as an attack starts.
    FireTimer = FireTimer - dt;
    return StepKind(dt, 75);
}

void TZombieQuell::AttackStep()
{
    // StepKind calls this on each attacking step, and the timer spaces the shots 0.2 seconds
    // apart, giving about five in a one-second attack.
    if (FireTimer >= 0 || Sprite == nullptr)
        return;
    FireTimer = 0.2f;
    float x = FacingRight ? Sprite->Pos.x + 32 : Sprite->Pos.x - 32;
    float speed = FacingRight ? 800.0f : -800.0f;
    Game().Projectiles->Add(std::make_unique<TProjectileGun>(D3DXVECTOR3{speed, 0, 0}, x, Sprite->Pos.y + 64, false));
    PlayGameSound("Data\\Sound\\Gun02.wav");
}
