/*
 * Checks bullets, gibs and particle effects by stepping the lists that own them in ticks of 0.0125
 * seconds. A bullet or gib leaves its list, and is destroyed, once its time is up; a bullet also
 * goes when it meets a wall or a target, so an empty list is the usual sign that something ended.
 * References into a list therefore hold only while the entry is still there. Tests that need walls
 * load a room first.
 */
#include "GameTestSupport.h"
#include "Karst3DParticles.h"
#include "ParticleSystem.h"
#include "PlatformRandom.h"
#include "Projectile.h"

namespace
{
using GameTest::GameFixture;

constexpr float kStep = 0.0125f;

class ProjectileTest : public GameFixture
{
protected:
    // Launches a bullet level with the ground and returns the new last entry of the list. The flag
    // picks the targets: true makes it hit zombies, false makes it hit players.
    TProjectileGun& Fire(float vx, float x, float y, bool fromPlayer)
    {
        Game().Projectiles->Add(std::make_unique<TProjectileGun>(D3DXVECTOR3{vx, 0, 0}, x, y, fromPlayer));
        return static_cast<TProjectileGun&>(*Game().Projectiles->List.back());
    }
    void UseRoom() { LoadFixtureLevel(WriteLevel("room", "", -512, -512, 1024, 1024, GameTest::Room)); }
};

TEST_F(ProjectileTest, FliesStraightForOneSecond)
{
    TProjectileGun& bullet = Fire(1200, 100, 50, true);
    EXPECT_FLOAT_EQ(bullet.Sprite->Rot.x, 3.1415927f);
    EXPECT_FLOAT_EQ(bullet.Sprite->Scale.x, 64);
    EXPECT_FALSE(bullet.Sprite->UseColour);
    Game().Projectiles->Update(kStep);
    EXPECT_FLOAT_EQ(bullet.Sprite->Pos.x, 115);
    float lastX = 0;
    int steps = 1;
    while (!Game().Projectiles->List.empty()) {
        // The position is read before each update, because the update that empties the list also
        // destroys the bullet. One second is 80 steps of 15 units, so a start at 100 ends near
        // 1300.
        lastX = static_cast<TProjectileGun&>(*Game().Projectiles->List.back()).Sprite->Pos.x;
        Game().Projectiles->Update(kStep);
        ++steps;
    }
    EXPECT_NEAR(steps, 80, 1);
    EXPECT_NEAR(lastX, 1300, 20);
}

TEST_F(ProjectileTest, FloorsLetBulletsPassWallsStopThem)
{
    UseRoom();
    TProjectileGun& bullet = Fire(1200, 300, -100, true);
    Game().Projectiles->Update(kStep);
    ASSERT_EQ(Game().Projectiles->List.size(), 1u) << "floor pixels let it fly on";
    EXPECT_FLOAT_EQ(bullet.Sprite->Pos.x, 315);
    // Ten more steps cover at most 150 units and are far fewer than the 80 of a full flight, so an
    // empty list here means the wall stopped the bullet.
    for (int i = 0; i < 10 && !Game().Projectiles->List.empty(); ++i)
        Game().Projectiles->Update(kStep);
    EXPECT_TRUE(Game().Projectiles->List.empty());
}

TEST_F(ProjectileTest, PlayersBulletHitsEveryZombieInItsPath)
{
    UseRoom();
    Game().Enemies->Add(std::make_unique<TZombieRook>(), 0, 0);
    // The second rook stands only 5 units from the first, so both are in reach together. The
    // bullet must hurt both before it goes, not just the first one found.
    Game().Enemies->Add(std::make_unique<TZombieRook>(), 5, 0);
    Fire(1200, -55, 50, true);
    for (int i = 0; i < 10 && !Game().Projectiles->List.empty(); ++i)
        Game().Projectiles->Update(kStep);
    EXPECT_TRUE(Game().Projectiles->List.empty());
    EXPECT_FLOAT_EQ(Game().Enemies->List[0]->Health, 15);
    EXPECT_FLOAT_EQ(Game().Enemies->List[1]->Health, 15);
}

TEST_F(ProjectileTest, ZombiesBulletHitsActivePlayersOnly)
{
    UseRoom();
    TPlayer& active = PlacePlayer(0, 0, 0);
    TPlayer& gone = PlacePlayer(1, -200, 0);
    gone.Active = false;
    Fire(-800, -150, 50, false);
    // At -800 the bullet moves 10 units per step, so five steps take it from -150 to -200, right
    // into the inactive player. It must fly on and do no damage.
    for (int i = 0; i < 5; ++i)
        Game().Projectiles->Update(kStep);
    EXPECT_FLOAT_EQ(gone.Health, 100);
    ASSERT_EQ(Game().Projectiles->List.size(), 1u);

    Fire(800, -60, 50, false);
    for (int i = 0; i < 10; ++i)
        Game().Projectiles->Update(kStep);
    EXPECT_FLOAT_EQ(active.Health, 90);
}

TEST_F(ProjectileTest, GibsDrawInOrderFlyAndExpire)
{
    Platform::SetRandSeed(77);
    // The expected values are drawn from the same seed in the order the gib uses: sideways speed,
    // upward speed, life, spin. Swapping two draws, or adding one in between, would change every
    // value after it.
    int32_t vx = Platform::Random(600) - 300, vy = Platform::Random(500), life = Platform::Random(3) + 1;
    int32_t spin = Platform::Random(100) - 50;
    Platform::SetRandSeed(77);
    Game().Guts->Add("Data\\textures\\zombie1_dead01.tga", 10, 20);
    TGut& gut = *Game().Guts->List.back();
    EXPECT_FLOAT_EQ(gut.VelocityX, static_cast<float>(vx));
    EXPECT_FLOAT_EQ(gut.VelocityY, static_cast<float>(vy));
    EXPECT_FLOAT_EQ(gut.Life, static_cast<float>(life));
    EXPECT_FLOAT_EQ(gut.Spin, static_cast<float>(spin) / 20);
    EXPECT_FLOAT_EQ(gut.Sprite->Colour.a, 0.5f);
    EXPECT_FLOAT_EQ(gut.Sprite->Scale.y, 64);
    // With the upward speed at zero, one step shows gravity alone: 10 per step.
    gut.VelocityY = 0;
    Game().Guts->Update(kStep);
    EXPECT_FLOAT_EQ(gut.VelocityY, -10);
    int steps = 1;
    // Life is at most 3 seconds, or 240 steps, so 400 is merely a stop for a gib that never
    // expires.
    while (!Game().Guts->List.empty() && steps < 400) {
        Game().Guts->Update(kStep);
        ++steps;
    }
    EXPECT_NEAR(steps, static_cast<float>(life) / kStep, 1.5);
}

TEST_F(ProjectileTest, EffectsWriteTheirEmitters)
{
    BloodSpray(false, 5, 6);
    BloodPuff(1, 2);
    ShotBurst(true, 3, 4);
    auto& emitters = EngineInstance->Particles->Emitters;
    ASSERT_EQ(emitters.size(), 3u);
    TKarst3D_ParticleEmitter& spray = *emitters[0];
    EXPECT_EQ(spray.Name, "Blood");
    // For a spray to the left the minimum is -100 and the maximum -200, so the names order the
    // speeds by size and not by value.
    EXPECT_FLOAT_EQ(spray.MinVelocity.x, -100);
    EXPECT_FLOAT_EQ(spray.MaxVelocity.x, -200);
    EXPECT_FLOAT_EQ(spray.MaxVelocity.y, 500);
    // The particle count is random from 20 to 39 and no seed is set here, so only the range can be
    // checked.
    EXPECT_GE(spray.GetMaxParticles(), 20);
    EXPECT_LE(spray.GetMaxParticles(), 39);
    EXPECT_EQ(spray.AliveCount(), spray.GetMaxParticles());
    EXPECT_EQ(spray.TextureName, "Data\\Textures\\FX\\Blood.jpg");
    EXPECT_TRUE(spray.AutoDelete && spray.Timed);
    EXPECT_FALSE(spray.Enabled);
    EXPECT_EQ(emitters[1]->GetMaxParticles(), 2);
    EXPECT_FLOAT_EQ(emitters[1]->Gravity.y, -100);
    TKarst3D_ParticleEmitter& burst = *emitters[2];
    EXPECT_EQ(burst.ParticleType, 1);
    EXPECT_EQ(burst.GetMaxParticles(), 32);
    EXPECT_FLOAT_EQ(burst.Gravity.x, -3000);
    EXPECT_TRUE(burst.TextureName.empty());
    EXPECT_FLOAT_EQ(burst.Pos.x, 3);

    // 200 steps are 2.5 seconds, enough for all three effects to run out.
    for (int i = 0; i < 200; ++i)
        EngineInstance->Particles->Update(0.0125f);
    EXPECT_EQ(EngineInstance->Particles->Count(), 0) << "finished effects delete themselves";
}
}
