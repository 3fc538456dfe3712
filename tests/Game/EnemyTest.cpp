/*
 * Steps single zombies by hand through a walled room and checks how they walk, halt, strike, take
 * hits and leave the level. Zombies enter through the enemy manager, as in the game, but most
 * tests then call Update or Attack on the zombie itself, so nothing else moves meanwhile. Damage
 * from outside and removal go through the manager's HitTest and Update, and a zombie reference
 * must not be used once that Update has removed it.
 */
#include "EnemyManager.h"
#include "GameTestSupport.h"
#include "Karst3DGeometry.h"
#include "Karst3DSound.h"

namespace
{
using GameTest::GameFixture;

// 80 steps make one second, so 120 steps are 1.5 s and 160 steps are 2 s.
constexpr float kStep = 0.0125f;

class EnemyTest : public GameFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first: it creates the scratch folder that WriteLevel writes to and
        // the form that Game() dereferences.
        GameFixture::SetUp();
        LoadFixtureLevel(WriteLevel("room", "", -512, -512, 1024, 1024, GameTest::Room));
    }
    // Hands the new zombie to the manager and finds it again at the back of the list, so this
    // relies on Add appending. The manager owns it from then on.
    template <typename Kind> Kind& Spawn(float x, float y)
    {
        Game().Enemies->Add(std::make_unique<Kind>(), x, y);
        return static_cast<Kind&>(*Game().Enemies->List.back());
    }
    // Walking towards +x for good: no timer runs out during the test.
    static void WalkRight(TEnemy& zombie)
    {
        zombie.State = zsWalking;
        zombie.FacingRight = true;
        zombie.StateTimer = 1000;
    }
    static bool IsNamed(const TEnemy& zombie, const char* name)
    {
        return zombie.Animation != nullptr && zombie.Animation->IsNamed(name);
    }
};

TEST_F(EnemyTest, SpawnsStandingThenStartsWalkingTurnedRound)
{
    TZombieRook& rook = Spawn<TZombieRook>(100, 0);
    EXPECT_FLOAT_EQ(rook.Health, 25);
    EXPECT_FLOAT_EQ(rook.MaxHealth, 25);
    EXPECT_FLOAT_EQ(rook.Sprite->Pos.x, 100);
    EXPECT_FLOAT_EQ(rook.Sprite->Pos.y, 0);
    EXPECT_GE(rook.StateTimer, 0);
    EXPECT_LE(rook.StateTimer, 1.975f);
    EXPECT_TRUE(IsNamed(rook, "Stand"));
    EXPECT_FALSE(rook.FacingRight);
    EXPECT_FALSE(rook.LowHit);

    rook.Update(kStep);
    EXPECT_NEAR(rook.Animation->Time, 2 * kStep, 1e-6) << "zombie animations run at double speed";
    // The loop has no step limit of its own; it ends only because the idle timer, at most 1.975 s,
    // runs out.
    while (rook.State == zsIdle)
        rook.Update(kStep);
    EXPECT_EQ(rook.State, zsWalking);
    EXPECT_TRUE(rook.FacingRight);
    EXPECT_TRUE(IsNamed(rook, "Walk"));
    EXPECT_GE(rook.StateTimer, 0.9f);
    EXPECT_LE(rook.StateTimer, 5);

    EXPECT_TRUE(Spawn<TZombieWisp>(0, 0).LowHit);
    EXPECT_FLOAT_EQ(Spawn<TZombieQuell>(0, 0).Health, 75);
}

TEST_F(EnemyTest, HaltsFacingAWall)
{
    // 40 units short of the wall at x = 400. The zombie has to advance more than 10 units, then
    // stop before the wall without turning round.
    TZombieRook& rook = Spawn<TZombieRook>(360, 0);
    WalkRight(rook);
    for (int i = 0; i < 120; ++i)
        rook.Update(kStep);
    EXPECT_GT(rook.Sprite->Pos.x, 370);
    EXPECT_LT(rook.Sprite->Pos.x, 400);
    EXPECT_TRUE(rook.FacingRight);
    EXPECT_GT(rook.Sprite->Pos.y, -20);
}

TEST_F(EnemyTest, HaltsAtALedgeWithoutFalling)
{
    // Replaces the room from SetUp with a floor that ends at x = 0; beyond it there is only free
    // space to fall into.
    LoadFixtureLevel(WriteLevel("ledge", "", -512, -512, 1024, 1024,
                                [](float x, float y) { return y <= 0 && x < 0 ? ccFloor : ccFree; }));
    TZombieRook& rook = Spawn<TZombieRook>(-100, 0);
    WalkRight(rook);
    for (int i = 0; i < 160; ++i)
        rook.Update(kStep);
    EXPECT_LT(rook.Sprite->Pos.x, 0);
    EXPECT_GT(rook.Sprite->Pos.x, -40);
    EXPECT_GT(rook.Sprite->Pos.y, -20);
    EXPECT_TRUE(IsNamed(rook, "Stand"));
}

TEST_F(EnemyTest, AttacksAPlayerInReachOncePerSwing)
{
    TPlayer& player = PlacePlayer(0, -30, 0);
    TZombieRook& rook = Spawn<TZombieRook>(0, 0);
    // Keeps the idle time from ending, so the rook stays facing left, towards the player, and does
    // not walk off before it strikes.
    rook.StateTimer = 1000;
    int steps = 0;
    while (rook.State != zsAttacking && steps < 200) {
        rook.Update(kStep);
        ++steps;
    }
    ASSERT_EQ(rook.State, zsAttacking);
    // The strike lands in the same update that enters the attack state: 100 - 10 = 90.
    EXPECT_FLOAT_EQ(player.Health, 90);
    EXPECT_TRUE(IsNamed(rook, "Attack"));
    // 79 steps are 0.9875 s of further updates, in which the same swing must not hurt the player
    // again.
    for (int i = 0; i < 79; ++i)
        rook.Update(kStep);
    EXPECT_FLOAT_EQ(player.Health, 90);
}

TEST_F(EnemyTest, WispStrikesLowAtACrouchingPlayer)
{
    TPlayer& player = PlacePlayer(0, -30, 0);
    // Swapping the animation is enough to count as crouching; no input is held and the player is
    // not updated.
    player.Animation = player.FindAnimation("Crouch", player.Animation);
    TZombieWisp& wisp = Spawn<TZombieWisp>(0, 0);
    TZombieRook& rook = Spawn<TZombieRook>(500, 0);
    rook.Sprite->Pos = {-30, 0, 0};
    rook.Attack();
    EXPECT_FLOAT_EQ(player.Health, 100) << "the high strike passes over the crouch";
    wisp.Attack();
    EXPECT_FLOAT_EQ(player.Health, 90);
}

TEST_F(EnemyTest, SwingsAlsoHitZombiesNearby)
{
    TZombieRook& first = Spawn<TZombieRook>(0, 0);
    // Zombies spawn facing left, so the second one stands 40 units in front of the first. It drops
    // from 25 to 15, and the attacker does not hit itself.
    TZombieRook& second = Spawn<TZombieRook>(-40, 0);
    first.Attack();
    EXPECT_FLOAT_EQ(second.Health, 15);
    EXPECT_FLOAT_EQ(first.Health, 25);
}

TEST_F(EnemyTest, QuellShootsFiveOrSixTimesPerAttack)
{
    TZombieQuell& quell = Spawn<TZombieQuell>(0, 0);
    quell.Attack();
    // One attack lasts its second; the step that ends it may start the next one by chance
    // (the random generator is reseeded from the clock when a sound gets its ID).
    float left = quell.StateTimer;
    size_t shots = 0;
    // A timer that went up means a new attack has begun. The count is taken before each update, so
    // a first shot of that new attack is left out.
    while (quell.State == zsAttacking && quell.StateTimer <= left) {
        shots = Game().Projectiles->List.size();
        left = quell.StateTimer;
        quell.Update(kStep);
    }
    // When no new attack followed, the last step's shots still belong to this one and are counted
    // too.
    if (quell.State != zsAttacking)
        shots = Game().Projectiles->List.size();
    EXPECT_TRUE(shots == 5 || shots == 6) << shots;
    EXPECT_GE(EngineInstance->Sound->IndexOfFile("Data\\Sound\\Gun02.wav"), 0);
}

TEST_F(EnemyTest, HitsTakeHealthThenGibsAndRemoval)
{
    TZombieRook& rook = Spawn<TZombieRook>(0, 0);
    int32_t played = SoundsPlayed();
    D3DXVECTOR3 right{1, 0, 0};
    // The same shot misses at x = 32 and hits at x = 0. Each hit takes 10, so health goes 25, 15,
    // 5 and then below zero.
    EXPECT_FALSE(Game().Enemies->HitTest(right, 32, 50, 10));
    EXPECT_TRUE(Game().Enemies->HitTest(right, 0, 50, 10));
    EXPECT_FLOAT_EQ(rook.Health, 15);
    EXPECT_TRUE(Game().Enemies->HitTest(right, 0, 50, 10));
    EXPECT_FLOAT_EQ(rook.Health, 5);
    EXPECT_TRUE(Game().Enemies->HitTest(right, 0, 50, 10));
    EXPECT_EQ(Game().Guts->List.size(), 2u);
    EXPECT_EQ(SoundsPlayed() - played, 1) << "one hit sound per 0.6 s";
    // The dead zombie stays in the list until the manager's next update removes it.
    EXPECT_EQ(Game().Enemies->Count(), 1);
    Game().Enemies->Update(kStep);
    EXPECT_EQ(Game().Enemies->Count(), 0);
}

TEST_F(EnemyTest, FreedZombiesTakeTheirSpritesAlong)
{
    TKarst3D_MeshList& list = *EngineInstance->Geometry->GetMeshList();
    int32_t before = list.MeshInfoCount();
    // Far below the level's rectangle, where no sprite gives a floor.
    TZombieRook& rook = Spawn<TZombieRook>(0, -20000);
    // Copied now because the update below destroys the zombie, and its SpriteID could not be read
    // afterwards.
    int32_t id = rook.SpriteID;
    EXPECT_EQ(list.MeshInfoCount(), before + 1);
    Game().Enemies->Update(kStep);
    EXPECT_EQ(Game().Enemies->Count(), 0) << "fallen out of the level";
    EXPECT_EQ(list.IndexOfMeshInfoID(id), -1);
}
}
