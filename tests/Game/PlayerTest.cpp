/*
 * Steps one player at a time in fixed ticks of 0.0125 seconds and checks movement, firing, hits,
 * tint and key bindings. SetUp loads a plain room, the tests place a player in it and hold or
 * release named actions, and then they call the player's Update directly, so projectiles and
 * zombies do not move in between. A held action stays held until it is released, which is why a
 * key is let go before braking or flight is measured. Many expected values are amounts per step
 * and depend on the step size.
 */
#include "GameTestSupport.h"
#include "Karst3DMeshList.h"
#include "Karst3DParticles.h"
#include "Karst3DSound.h"
#include "Player.h"
#include "Projectile.h"

#include <algorithm>

namespace
{
using GameTest::GameFixture;

constexpr float kStep = 0.0125f;

class PlayerTest : public GameFixture
{
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        // The base SetUp has to run first, since loading a level needs the game it creates. A test
        // that wants another shape loads its own level over this one.
        LoadFixtureLevel(WriteLevel("room", "", -512, -512, 1024, 1024, GameTest::Room));
    }
    TPlayer& Player0() { return PlacePlayer(0, 0, 0); }
    // A player without an animation counts as not having the name, so the check fails cleanly
    // instead of following a null pointer.
    static bool IsNamed(const TPlayer& player, const char* name)
    {
        return player.Animation != nullptr && player.Animation->IsNamed(name);
    }
};

TEST_F(PlayerTest, RunsUpToTheLimitAndBrakesOnTheGround)
{
    TPlayer& player = Player0();
    Hold("P0_Right", true);
    player.Update(kStep);
    // Running adds 15 per step, so the limit of 300 is reached after exactly 20 steps, and the
    // 21st must not go beyond it.
    EXPECT_FLOAT_EQ(player.VelocityX, 15);
    EXPECT_TRUE(IsNamed(player, "Run"));
    for (int i = 1; i < 20; ++i)
        player.Update(kStep);
    EXPECT_FLOAT_EQ(player.VelocityX, 300);
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.VelocityX, 300);

    Hold("P0_Right", false);
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.VelocityX, 292.5f);
    // Braking takes 7.5 per step, so 300 lasts 300 / 7.5 = 40 steps. The count starts at 1 for the
    // step already taken, and the bound of 100 ends the loop if the player never stops.
    int steps = 1;
    while (player.VelocityX > 0 && steps < 100) {
        player.Update(kStep);
        ++steps;
        if (player.VelocityX < 100) {
            EXPECT_TRUE(IsNamed(player, "Stand")) << player.VelocityX;
        }
    }
    EXPECT_EQ(steps, 40);
    EXPECT_FALSE(player.Airborne);
}

TEST_F(PlayerTest, JumpsHoversAndLands)
{
    TPlayer& player = Player0();
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.VelocityY, 2) << "the floor push";
    float floorY = player.Sprite->Pos.y;

    Hold("P0_Jump", true);
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.VelocityY, 800);
    // The jump speed acts in the same step that sets it: 800 * 0.0125 = 10 units.
    EXPECT_NEAR(player.Sprite->Pos.y - floorY, 10, 1e-3);
    Hold("P0_Jump", false);
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.VelocityY, 600);

    bool sawAirborne = false;
    float top = 0;
    // Airborne can still be false just after the jump, so the loop goes on until the airborne
    // animation has been seen at least once, and only then takes a false value for a landing.
    for (int i = 0; i < 200 && (player.Airborne || !sawAirborne); ++i) {
        player.Update(kStep);
        sawAirborne = sawAirborne || IsNamed(player, "Airborn");
        top = std::max(top, player.Sprite->Pos.y);
    }
    EXPECT_TRUE(sawAirborne);
    EXPECT_FALSE(player.Airborne);
    EXPECT_TRUE(IsNamed(player, "Stand"));
    EXPECT_GT(top, 150);
    EXPECT_LT(top, 200);
    EXPECT_GT(player.Sprite->Pos.y, -25);
    EXPECT_LT(player.Sprite->Pos.y, 8);
}

TEST_F(PlayerTest, CeilingsTurnAJumpAndTheAirKeepsTheSpeed)
{
    // A low ceiling from y = 150 up over the room's floor.
    LoadFixtureLevel(WriteLevel("low", "", -512, -512, 1024, 1024, [](float x, float y) {
        return y >= 150 && x > -400 && x < 400 ? ccCeiling : GameTest::Room(x, y);
    }));
    TPlayer& player = Player0();
    player.Update(kStep);
    Hold("P0_Jump", true);
    Hold("P0_Right", true);
    player.Update(kStep);
    Hold("P0_Jump", false);
    Hold("P0_Right", false);
    player.Update(kStep); // the feet left the floor in this step; it still brakes once
    ASSERT_TRUE(player.Airborne);
    float speed = player.VelocityX;
    float top = player.Sprite->Pos.y;
    bool turned = false;
    for (int i = 0; i < 30 && !turned; ++i) {
        float before = player.VelocityY;
        player.Update(kStep);
        top = std::max(top, player.Sprite->Pos.y);
        // A free jump also turns from rising to falling at its peak, so the head, 92 above the
        // position, must be near the ceiling as well. The margin of 12 is slightly more than the
        // 10 units that a step covers at full jump speed.
        turned = before > 0 && player.VelocityY < 0 && player.Sprite->Pos.y + 92 >= 150 - 12;
    }
    EXPECT_TRUE(turned) << "the head meets the ceiling and the climb turns into a fall";
    EXPECT_TRUE(player.Airborne);
    EXPECT_LT(top + 92, 150 + 12);
    EXPECT_FLOAT_EQ(player.VelocityX, speed) << "no braking in the air";
}

TEST_F(PlayerTest, StopsAtWalls)
{
    TPlayer& player = PlacePlayer(0, 380, 0);
    Hold("P0_Right", true);
    // In the open, 60 steps would carry the player about 189 units, far beyond x = 400, so staying
    // below 400 is the wall's doing.
    for (int i = 0; i < 60; ++i)
        player.Update(kStep);
    EXPECT_LT(player.Sprite->Pos.x, 400);
    EXPECT_GT(player.Sprite->Pos.x, 370);
}

TEST_F(PlayerTest, FiresAtOnceThenEveryTenthOfASecond)
{
    TPlayer& player = Player0();
    Hold("P0_Fire", true);
    std::vector<int> shotSteps;
    for (int step = 0; step < 30; ++step) {
        // Only the player is updated, so no bullet can expire here and a longer list means a shot
        // in this step.
        size_t before = Game().Projectiles->List.size();
        player.Update(kStep);
        if (Game().Projectiles->List.size() > before)
            shotSteps.push_back(step);
    }
    ASSERT_GE(shotSteps.size(), 3u);
    EXPECT_EQ(shotSteps[0], 0);
    for (size_t i = 1; i < shotSteps.size(); ++i) {
        int gap = shotSteps[i] - shotSteps[i - 1];
        // A tenth of a second is eight steps of 0.0125; rounding in the timer can push a shot to
        // the ninth.
        EXPECT_TRUE(gap == 8 || gap == 9) << gap;
    }
    EXPECT_EQ(EngineInstance->Sound->IndexOfFile("Data\\Sound\\gun01.wav"), EngineInstance->Sound->Count() - 1);
}

TEST_F(PlayerTest, CrouchedShotFacingLeftLeavesLowAndLeft)
{
    TPlayer& player = Player0();
    player.FacingRight = false;
    Hold("P0_Duck", true);
    Hold("P0_Fire", true);
    // The position is copied before the update, which could move the sprite. The bullet sits
    // exactly at its starting offset, so it has not flown yet; one step at 1200 would take it 15
    // units further.
    D3DXVECTOR3 at = player.Sprite->Pos;
    player.Update(kStep);
    ASSERT_EQ(Game().Projectiles->List.size(), 1u);
    auto& bullet = static_cast<TProjectileGun&>(*Game().Projectiles->List[0]);
    EXPECT_FLOAT_EQ(bullet.Velocity.x, -1200);
    EXPECT_FLOAT_EQ(bullet.Sprite->Pos.x, at.x - 32);
    EXPECT_FLOAT_EQ(bullet.Sprite->Pos.y, at.y + 45);
    EXPECT_TRUE(IsNamed(player, "Crouch"));
}

TEST_F(PlayerTest, HitBoxDamageAndDeath)
{
    TPlayer& player = Player0();
    float x = player.Sprite->Pos.x, y = player.Sprite->Pos.y;
    EXPECT_FALSE(player.TakeHit(x + 32, y + 50, 10));
    EXPECT_FALSE(player.TakeHit(x, y, 10));
    EXPECT_TRUE(player.TakeHit(x, y + 80, 60));
    EXPECT_FLOAT_EQ(player.Health, 40);
    EXPECT_GE(EngineInstance->Particles->Count(), 3);

    // Crouching lowers the top of the hit box: a hit at 80 above the feet now misses, while one at
    // 50 still lands.
    player.Animation = player.FindAnimation("Crouch", player.Animation);
    EXPECT_FALSE(player.TakeHit(x, y + 80, 60));
    EXPECT_TRUE(player.TakeHit(x, y + 50, 60));
    // The second hit of 60 exceeds the remaining 40. The player goes inactive, the health returns
    // to 100 rather than dropping below zero, and two gibs appear.
    EXPECT_FALSE(player.Active);
    EXPECT_FALSE(player.Sprite->Shown);
    EXPECT_FLOAT_EQ(player.Health, 100);
    EXPECT_EQ(Game().Guts->List.size(), 2u);

    EXPECT_FALSE(player.TakeHit(x, y + 50, 60)) << "an inactive player is not hit";
    EXPECT_EQ(Game().Guts->List.size(), 2u);
}

TEST_F(PlayerTest, TintFollowsHealthAndIndex)
{
    TPlayer& player = PlacePlayer(2, 0, 0);
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.Sprite->Colour.r, 1);
    EXPECT_FLOAT_EQ(player.Sprite->Colour.b, 0.7f);
    player.Health = 50;
    player.Update(kStep);
    EXPECT_FLOAT_EQ(player.Sprite->Colour.r, 0.6f);
    EXPECT_FLOAT_EQ(player.Sprite->Colour.g, 0.6f);
    // The two tints multiply: half health dims every colour channel to 0.6, and index 2 has a blue
    // factor of 0.7, so blue is 0.6 * 0.7 = 0.42. Alpha is left at 1.
    EXPECT_FLOAT_EQ(player.Sprite->Colour.b, 0.42f);
    EXPECT_FLOAT_EQ(player.Sprite->Colour.a, 1);
}

TEST_F(PlayerTest, BindingsFromTheFileOrTheDefaults)
{
    auto code = [](const std::string& action) {
        int32_t index = EngineInstance->Input->IndexOfName(action);
        return index < 0 ? -1 : InputActions[static_cast<size_t>(index)].Code;
    };
    Game().Players[0]->LoadBindings();
    EXPECT_EQ(code("P0_Right"), 205);
    EXPECT_EQ(code("P0_Fire"), 57);
    const auto& lines = Karst3DLogForm().Lines();
    ASSERT_GE(lines.size(), 5u);
    // The log may hold earlier lines, so only the last five are compared; the size check before
    // keeps end() - 5 inside the list.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 5, lines.end()),
              (std::vector<std::string>{"LOG> 205", "LOG> 203", "LOG> 200", "LOG> 208", "LOG> 57"}));

    // The section number is the player's index, so Player1 sets the P1 actions alone. A value that
    // is not a number falls back to the default, here 203 for Left.
    Scratch.Write("Bindings.ini", "[Player1]\r\nFire=29\r\nLeft=x\r\n");
    for (auto& player : Game().Players)
        player->LoadBindings();
    EXPECT_EQ(code("P1_Fire"), 29);
    EXPECT_EQ(code("P1_Left"), 203);
    EXPECT_EQ(code("P0_Fire"), 57);
    EXPECT_EQ(code("P2_Fire"), 57);
}

TEST_F(PlayerTest, FallingOutOfTheLevelEndsThePlayer)
{
    TPlayer& player = PlacePlayer(0, 0, 2000);
    // At -2000 one step falls about 25 units, which takes the sprite from -9990 to below -10000
    // within a single update.
    player.Sprite->Pos.y = -9990;
    player.VelocityY = -2000;
    player.Update(kStep);
    EXPECT_FALSE(player.Active);
    EXPECT_FALSE(player.Sprite->Shown);
}
}
