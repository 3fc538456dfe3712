/*
 * Exercises particle emitters from the bottom up: the spawning, ageing and fading of slots, then
 * the text reader and writer, the engine's list, the block allocator, drawing, and finally a whole
 * map load. The emitter tests mostly set fields by hand, step time with Update, Spawn or Move, and
 * read the slots back. The drawing tests go through a renderer on either a state-keeping or a
 * call-recording device, comparing a run of emitters with the same emitters drawn singly. The log
 * is shared between tests, so those that count or search its lines clear it first. Random draws
 * come from a shared seed, which the emitter helper resets.
 */
#include "Karst3DParticles.h"

#include "D3D9.h"
#include "DrawRecordingDevice.h"
#include "Karst3DCamera.h"
#include "Karst3DGeometry.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DRender.h"
#include "Karst3DTextures.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformRandom.h"
#include "TestSupport.h"
#include "VexelScreen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

namespace
{
// One emitter with fixed draws: every range collapsed, so spawns are exact.
std::unique_ptr<TKarst3D_ParticleEmitter> MakeEmitter(int32_t slots)
{
    auto emitter = std::make_unique<TKarst3D_ParticleEmitter>(1, "Smoke");
    // Seeding here makes draws repeatable whatever ran before, for tests that leave a range open.
    Platform::SetRandSeed(1234);
    emitter->SetMaxParticles(slots);
    return emitter;
}

// Matches whole lines exactly, prefix included, so a message with one differing character counts
// as 0.
int32_t CountLines(const std::string& line)
{
    const auto& lines = Karst3DLogForm().Lines();
    return static_cast<int32_t>(std::count(lines.begin(), lines.end(), line));
}

TEST(ParticleEmitter, SpawnTimerRuns)
{
    struct Case
    {
        float Interval, Timer, Dt;
        int32_t Spawned;
        float TimerAfter;
    } cases[] = {
        {0.05f, 0.01f, 0.016f, 1, 0.056f}, // the overshoot lengthens the wait: not 0.044
        {0.05f, 0.02f, 0.016f, 0, 0.004f}, // still waiting
        {0.005f, 0.0f, 0.02f, 5, 0.025f},  // round(4) + 1
        {0.0f, 0.0f, 0.02f, 8, 0.02f},     // no interval: every slot at once
    };
    for (const Case& c : cases) {
        auto e = MakeEmitter(8);
        e->SpawnInterval = c.Interval;
        e->SpawnTimer = c.Timer;
        // A life much longer than the step keeps new particles alive through the update, so
        // AliveCount equals the number spawned.
        e->MinLifeTime = e->MaxLifeTime = 1;
        e->Update(c.Dt);
        EXPECT_EQ(e->AliveCount(), c.Spawned) << c.Interval << " " << c.Timer;
        EXPECT_NEAR(e->SpawnTimer, c.TimerAfter, 1e-6) << c.Interval << " " << c.Timer;
    }
}

TEST(ParticleEmitter, ParticlesOfOneRunAreAgedByTheirShare)
{
    auto e = MakeEmitter(8);
    e->SpawnInterval = 0.005f;
    e->MinLifeTime = e->MaxLifeTime = 1;
    // At one unit a second along x, a particle's x position reads directly as its age in seconds.
    e->MinVelocity = e->MaxVelocity = D3DXVECTOR3{1, 0, 0};
    e->Update(0.02f);
    // Slot i of n gets dt * (n - i) / n: slot 0 the whole 0.02, slot 1 0.02 * 4 / 5 = 0.016, and
    // slot 4 just 0.004. Without this share the five would sit on one spot.
    const float ages[] = {0.02f, 0.016f, 0.012f, 0.008f, 0.004f};
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(e->Particles[static_cast<size_t>(i)].Position.x, ages[i], 1e-6) << i;
    EXPECT_FALSE(e->Particles[5].Alive);
}

TEST(ParticleEmitter, ParticleDiesWhenLessThanAFrameIsLeft)
{
    auto e = MakeEmitter(2);
    // Spawning is held off twice, by the switch and by a timer far beyond the step, so a slot that
    // dies cannot be refilled before it is checked.
    e->Enabled = false;
    e->SpawnInterval = 1;
    e->SpawnTimer = 10;
    for (auto& p : e->Particles) {
        p.Alive = true;
        p.Velocity = D3DXVECTOR3{1, 0, 0};
    }
    // The test is on what remains after the step: 0.03 - 0.02 = 0.01 is less than the 0.02 step,
    // so this one dies early, while 0.05 - 0.02 = 0.03 lives on.
    e->Particles[0].Life = 0.03f;
    e->Particles[1].Life = 0.05f;
    e->Update(0.02f);
    EXPECT_FALSE(e->Particles[0].Alive);
    EXPECT_EQ(e->Particles[0].Position.x, 0.0f) << "a dying particle is not moved";
    EXPECT_TRUE(e->Particles[1].Alive);
    EXPECT_NEAR(e->Particles[1].Position.x, 0.02f, 1e-7);
}

TEST(ParticleEmitter, ZeroLifeZeroIntervalAndNegativeCountsStayFinite)
{
    auto e = MakeEmitter(3);
    e->BeginColour = {255, 100, 0, 255};
    e->EndColour = {0, 10, 200, 0};
    // Several frames are run because a division by the zero life would show up in the fade as a
    // NaN or infinity and then stay in the colour.
    for (int frame = 0; frame < 4; ++frame)
        e->Update(0.016f);
    for (const auto& p : e->Particles) {
        EXPECT_TRUE(std::isfinite(p.Colour.r) && std::isfinite(p.Colour.g) && std::isfinite(p.Colour.b));
        if (p.Alive) {
            EXPECT_EQ(p.Colour.b, 200.0f) << "a life of 0 goes straight to the end colour";
        }
    }
    // A 4 by 4 sheet has frames 0 to 15. With a start life of 0 there is no fraction to take, so
    // the last frame is chosen.
    e->TextureColumns = e->TextureRows = 4;
    EXPECT_EQ(e->FrameIndex(0), 15) << "no life left: last frame";

    e->SetMaxParticles(-5);
    EXPECT_EQ(e->ParticleCount(), 0);
    EXPECT_EQ(e->GetMaxParticles(), 0);
    e->Update(0.016f);

    auto cleared = MakeEmitter(4);
    cleared->ClearParticles();
    // Clearing twice must be harmless: the slots are already gone the second time, while the
    // configured count remains.
    cleared->ClearParticles();
    EXPECT_EQ(cleared->GetMaxParticles(), 4) << "the count is kept";
    cleared->Update(0.016f); // walks the slots that exist
    // Slot 2 is below the configured count of 4 but no longer exists, so Spawn and Move have to
    // check the real slots rather than GetMaxParticles.
    cleared->Spawn(2);
    cleared->Move(2, 0.1f);
    EXPECT_EQ(cleared->AliveCount(), 0);
}

// A map's count could stall every frame or fail the allocation; it is capped with a log line.
TEST(ParticleEmitter, SlotCountIsCappedWithALogLine)
{
    struct Case
    {
        const char* Line;
        int32_t Slots;
        bool Logged;
    } cases[] = {{"maxparticles=20000;", 20000, false},
                 {"maxparticles=3000000;", 20000, true},
                 {"maxparticles=2147483647;", 20000, true}};
    for (const Case& c : cases) {
        Karst3DLogForm().Clear();
        TKarst3D_ParticleEmitter e(1, "Fog");
        e.LoadFromString(c.Line);
        EXPECT_EQ(e.ParticleCount(), c.Slots) << c.Line;
        EXPECT_EQ(e.GetMaxParticles(), c.Slots) << c.Line;
        const auto& lines = Karst3DLogForm().Lines();
        bool logged = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
            // Matches the start and one phrase rather than the whole line, leaving the rest of the
            // wording free to change.
            return line.rfind("LOG> Emitter Fog: ", 0) == 0 && line.find("20000 are made") != std::string::npos;
        });
        EXPECT_EQ(logged, c.Logged) << c.Line;
        // One update fills the capped 20000 slots, which shows that they exist and that the count
        // is not just a number.
        e.Update(0.016f);
        EXPECT_EQ(e.AliveCount(), c.Slots);
    }
    Karst3DLogForm().Clear();
}

TEST(ParticleEmitter, ColourReachesTheEndWithAlphaKept)
{
    auto e = MakeEmitter(1);
    // The long interval leaves room for one spawn, in the first update, so slot 0 holds the same
    // particle until it dies.
    e->SpawnInterval = 100;
    e->MinLifeTime = e->MaxLifeTime = 1;
    e->BeginColour = {255, 0, 0, 50};
    e->EndColour = {0, 0, 255, 200};
    e->TextureColumns = e->TextureRows = 4;
    e->Update(0.125f);
    // The first update moves and fades a new particle but takes nothing from its life. Otherwise
    // the life would be 0.875 and the frame round(15 / 8) = 2.
    EXPECT_EQ(e->FrameIndex(0), 0) << "first frame at spawn";
    EXPECT_NEAR(e->Particles[0].Colour.r, 255 - 255 / 8.0f, 1e-3);
    // Eight updates fade by 8/8, reaching the end colour exactly, yet take only seven steps of
    // life: 1 - 7 * 0.125 = 0.125, one whole frame, so the particle is still alive.
    for (int frame = 1; frame < 8; ++frame)
        e->Update(0.125f);
    const TKarst3D_Particle& p = e->Particles[0];
    ASSERT_TRUE(p.Alive);
    EXPECT_EQ(p.Colour.r, 0.0f);
    EXPECT_EQ(p.Colour.b, 255.0f);
    EXPECT_EQ(p.Colour.a, 50.0f) << "alpha is not faded";
    // The ninth step leaves 0, less than a frame, and the particle dies.
    e->Update(0.125f);
    EXPECT_FALSE(e->Particles[0].Alive);
}

TEST(ParticleEmitter, SpriteSheetFrames)
{
    auto e = MakeEmitter(1);
    e->TextureColumns = e->TextureRows = 4;
    TKarst3D_Particle& p = e->Particles[0];
    p.StartLife = 1;
    struct Case
    {
        float Life;
        int32_t Frame;
    } cases[] = {{1, 0}, {0, 15}, {1 - 5 / 15.0f, 5}, {0.5f, 8}}; // 7.5 rounds to even
    for (const Case& c : cases) {
        p.Life = c.Life;
        EXPECT_EQ(e->FrameIndex(0), c.Frame) << c.Life;
    }
    p.Life = 1 - 5 / 15.0f;
    // Frame 5 in four columns is column 5 % 4 = 1 and row 5 / 4 = 1, so the cell runs from 0.25 to
    // 0.5 both ways.
    TKarst3D_FrameUV uv = e->GetFrameUV(0);
    EXPECT_FLOAT_EQ(uv.Left, 0.25f);
    EXPECT_FLOAT_EQ(uv.Top, 0.25f);
    EXPECT_FLOAT_EQ(uv.Right, 0.5f);
    EXPECT_FLOAT_EQ(uv.Bottom, 0.5f);

    // With random frames the stored Frame is used and life is ignored: frame 7 is column 3, row 1.
    e->RandomFrame = true;
    p.Frame = 7;
    uv = e->GetFrameUV(0);
    EXPECT_FLOAT_EQ(uv.Left, 0.75f);
    EXPECT_FLOAT_EQ(uv.Top, 0.25f);

    // A count of 0 beside one above 1: one column of three rows.
    e->TextureColumns = 0;
    // The zero column count is treated as 1, so frame 2 is the third row, spans the full width and
    // starts at 2/3.
    e->TextureRows = 3;
    p.Frame = 2;
    uv = e->GetFrameUV(0);
    EXPECT_FLOAT_EQ(uv.Left, 0);
    EXPECT_FLOAT_EQ(uv.Right, 1);
    EXPECT_FLOAT_EQ(uv.Top, 2 / 3.0f);
    e->Particles[0].StartLife = 0;
    e->RandomFrame = false;
    EXPECT_EQ(e->FrameIndex(0), 2);

    // A grid of more frames than a frame number holds, and a life far past its end.
    e->TextureColumns = e->TextureRows = 1 << 30;
    p.StartLife = 1;
    p.Life = -1.0e30f;
    EXPECT_EQ(e->FrameIndex(0), INT32_MAX - 1);
    uv = e->GetFrameUV(0);
    EXPECT_GE(uv.Left, 0);
    EXPECT_LE(uv.Bottom, 1);
    e->RandomFrame = true;
    // A random draw over that huge grid must also stay within 0 and INT32_MAX - 1.
    e->Spawn(0);
    EXPECT_GE(e->Particles[0].Frame, 0);
    EXPECT_LT(e->Particles[0].Frame, INT32_MAX);
}

TEST(ParticleEmitter, RibbonLinksFollowTheSpawnOrder)
{
    auto e = MakeEmitter(3);
    // Each spawn writes its slot into the Next of the one spawned before it, giving the chain 0,
    // 1, 2. The newest has nothing to link to and keeps -1.
    for (int32_t slot = 0; slot < 3; ++slot)
        e->Spawn(slot);
    EXPECT_EQ(e->Particles[0].Next, 1);
    EXPECT_EQ(e->Particles[1].Next, 2);
    EXPECT_EQ(e->Particles[2].Next, -1);
    EXPECT_TRUE(RibbonLinked(*e, 0));
    EXPECT_FALSE(RibbonLinked(*e, 2)) << "the last spawned draws nothing";
    e->Particles[1].Alive = false;
    EXPECT_FALSE(RibbonLinked(*e, 0)) << "a dead next breaks the band";
    // Slot 7 is outside the three slots and must answer false rather than be read.
    EXPECT_FALSE(RibbonLinked(*e, 7));
}

TEST(ParticleEmitter, FacingTheVelocity)
{
    auto e = MakeEmitter(1);
    e->RotationMode = roFaceVelocity;
    TKarst3D_Particle& p = e->Particles[0];
    p.Alive = true;
    p.Life = 1;
    p.Velocity = D3DXVECTOR3{0, 0, 1};
    // The x and y rates of 5 are decoys: applied over 0.5 seconds they would give 2.5, but both
    // angles come from the velocity and are 0 for +z. Roll alone advances, by 2 * 0.5 = 1.
    p.RotationVelocity = D3DXVECTOR3{5, 5, 2};
    e->Move(0, 0.5f);
    EXPECT_NEAR(p.Rotation.x, 0, 1e-6);
    EXPECT_NEAR(p.Rotation.y, 0, 1e-6);
    EXPECT_NEAR(p.Rotation.z, 1, 1e-6) << "only roll takes the rotation velocity";
}

TEST(ParticleEmitter, MeshParticlesKeepTheirInstances)
{
    Karst3DLogForm().Clear();
    // Declared before the emitter, so it is destroyed after it and the pointer given to
    // SetMeshList stays valid for the emitter's whole life.
    TKarst3D_MeshList meshes("");
    auto e = MakeEmitter(2);
    e->SetMeshList(&meshes);
    e->ParticleType = ptMeshes;
    e->MinLifeTime = e->MaxLifeTime = 1;
    e->MeshName = "gib.mesh";
    e->MinVelocity = e->MaxVelocity = D3DXVECTOR3{0, 2, 0};
    e->Spawn(0);
    e->Spawn(1);
    ASSERT_EQ(meshes.MeshInfoCount(), 2);
    // The instance name is "?P", then the emitter's name, then the slot number.
    EXPECT_EQ(meshes.GetMeshInfo(0)->Name, "?PSmoke0");
    EXPECT_EQ(meshes.GetMeshInfo(1)->MeshFile, "gib.mesh");
    e->Move(1, 0.5f);
    EXPECT_FLOAT_EQ(meshes.GetMeshInfo(1)->Pos.y, 1.0f);

    // The instance is deleted behind the emitter's back. Moving the particle must then do nothing,
    // while ClearParticles still asks for the deletion by ID and so leaves exactly one failure
    // line in the log.
    const int32_t gone = e->Particles[0].MeshInstanceID;
    meshes.DeleteMeshInfo(meshes.IndexOfMeshInfoID(gone));
    e->Move(0, 0.5f); // skipped quietly
    e->ClearParticles();
    EXPECT_EQ(meshes.MeshInfoCount(), 0);
    EXPECT_EQ(CountLines("LOG> FAILED DeleteMesh (ID=" + std::to_string(gone) + ")"), 1);
    Karst3DLogForm().Clear();
}

// A burst of mesh particles whose files are missing looks them up once per update, not for
// every particle: one error line for the texture, and every particle still has its instance.
TEST(ParticleEmitter, MeshParticlesLookTheirFilesUpOncePerUpdate)
{
    Karst3DLogForm().Clear();
    TestSupport::ScratchDir scratch;
    TKarst3D_Textures textures(scratch.Str());
    TKarst3D_MeshList meshes(scratch.Str());
    meshes.Initialize(nullptr, &textures, nullptr);
    auto e = MakeEmitter(500);
    e->SetMeshList(&meshes);
    e->ParticleType = ptMeshes;
    e->MinLifeTime = e->MaxLifeTime = 10;
    // With no interval the single update spawns all 500, which makes a lookup for each particle
    // visible as 500 error lines.
    e->SpawnInterval = 0;
    e->MeshName = "gib.mesh";
    e->TextureName = "gib.bmp";
    e->Update(0.1f);
    ASSERT_EQ(meshes.MeshInfoCount(), 500);
    EXPECT_EQ(meshes.MeshCount(), 0);
    for (int32_t i = 0; i < meshes.MeshInfoCount(); ++i) {
        const TKarst3D_MeshInfo& info = *meshes.GetMeshInfo(i);
        // -1 means not found. The file names are still stored on the instance, so a failed lookup
        // loses nothing of the request.
        EXPECT_EQ(info.MeshIndex, -1);
        EXPECT_EQ(info.TextureIndex, -1);
        EXPECT_EQ(info.MeshFile, "gib.mesh");
        EXPECT_EQ(info.TextureName, "gib.bmp");
    }
    EXPECT_EQ(CountLines("LOG> Error loading texture " + scratch.Str() + "gib.bmp, No such file or directory"), 1);

    // Once the files are there, the next burst finds them.
    e->ClearParticles();
    std::filesystem::copy_file(TestSupport::FixtureDir() + "Textures/Images/Red.bmp", scratch.Str() + "gib.bmp");
    // ClearParticles removed the slots, so they must be made again before another burst can fill
    // them.
    e->SetMaxParticles(500);
    // The first update left the timer above 0 by its overshoot of 0.1. Resetting it makes the next
    // burst due at once.
    e->SpawnTimer = 0;
    e->Update(0.1f);
    ASSERT_EQ(meshes.MeshInfoCount(), 500);
    EXPECT_GE(meshes.GetMeshInfo(499)->TextureIndex, 0);
    // The first and last particles share one texture index, so the result of the lookup reaches
    // the whole burst.
    EXPECT_EQ(meshes.GetMeshInfo(499)->TextureIndex, meshes.GetMeshInfo(0)->TextureIndex);
    e->ClearParticles();
    Karst3DLogForm().Clear();
}

TEST(ParticleEmitter, ItemLines)
{
    struct Case
    {
        const char* Line;
        std::function<bool(const TKarst3D_ParticleEmitter&)> Holds;
    } cases[] = {
        {"emitter=Fire;spawninterval=50000", [](auto& e) { return e.Name == "Fire" && e.SpawnInterval == 0; }},
        {"enabled=0;", [](auto& e) { return !e.Enabled; }},
        {"sequence=-1;", [](auto& e) { return !e.RandomFrame; }},
        {"sequence=0;", [](auto& e) { return e.RandomFrame; }},
        {"TextureColums=4;texturecolumns=9;texturerows=2;",
         [](auto& e) { return e.TextureColumns == 4 && e.TextureRows == 2; }},
        {"br=10;BR=20;eb=300;", [](auto& e) { return e.BeginColour.r == 20 && e.EndColour.b == 300; }},
        {"br=1;", [](auto& e) { return e.BeginColour.a == 77 && e.EndColour.a == 66; }},
        {"maxparticles=6;", [](auto& e) { return e.ParticleCount() == 6 && e.LastSpawned == -1; }},
        {"pos=(100000,-200000,50000);gravity=(0,-981000,0);",
         [](auto& e) { return e.Pos.y == -2.0f && e.Pos.z == 0.5f && e.Gravity.y == -9.81f; }},
        {"maxlifetime=150000;minlifetime=50000;pt=2;blendmode=3;meshname=a.mesh;",
         [](auto& e) {
             return e.MaxLifeTime == 1.5f && e.MinLifeTime == 0.5f && e.ParticleType == 2 && e.BlendMode == 3 &&
                    e.MeshName == "a.mesh";
         }},
    };
    for (const Case& c : cases) {
        TKarst3D_ParticleEmitter e(1, "x");
        e.BeginColour.a = 77;
        e.EndColour.a = 66;
        EXPECT_TRUE(e.LoadFromString(c.Line));
        EXPECT_TRUE(c.Holds(e)) << c.Line;
    }
    TKarst3D_ParticleEmitter bad(1, "x");
    // An unknown key is ignored, but a known key with text that is not a number throws to the
    // caller.
    EXPECT_THROW(bad.LoadFromString("br=red;"), Platform::EConvertError);
}

TEST(ParticleEmitter, WriterGivesTheKeysItReads)
{
    TKarst3D_ParticleEmitter e(1, "x");
    e.LoadFromString("emitter=Fire;pos=(100000,0,0);maxlifetime=150000;br=200;texturecolums=4;sequence=0;pt=1;"
                     "spawninterval=2500;maxparticles=3;");
    const std::string saved = e.SaveToString();
    EXPECT_EQ(saved.rfind("Emitter=Fire;Pos=(100000,0,0);Rot=(0,0,0);Scale=(0,0,0);Enabled=-1;", 0), 0u) << saved;
    for (const char* piece : {"MaxlifeTime=150000;", "br=200;", "MaxParticles=3;", "TextureColums=4;", "Sequence=0;",
                              "SpawnInterval=2500;"})
        EXPECT_NE(saved.find(piece), std::string::npos) << piece;
    // The particle type closes the line, and 34 semicolons means 34 pairs. Adding or removing a
    // key in the writer changes this count.
    EXPECT_EQ(saved.substr(saved.size() - 5), "PT=1;");
    EXPECT_EQ(std::count(saved.begin(), saved.end(), ';'), 34);

    // The copy starts with another ID and name, so equal text after loading shows that whatever
    // the writer prints is read back without loss.
    TKarst3D_ParticleEmitter copy(2, "y");
    copy.LoadFromString(saved);
    EXPECT_EQ(copy.SaveToString(), saved);
}

TEST(ParticleEmitter, WriterRoundsColoursOfAnySize)
{
    TKarst3D_ParticleEmitter e(1, "x");
    e.BeginColour = {2.5f, 3.5f, -0.4f, 0};
    e.EndColour = {1.0e30f, -1.0e30f, 255, 0};
    const std::string saved = e.SaveToString();
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4. -0.4 gives 0 without a
    // minus sign, and the huge value is printed with the exact digits of its float instead of
    // passing through an integer type.
    for (const char* piece : {"br=2;", "bg=4;", "bb=0;", "eg=-1000000015047466219876688855040;", "eb=255;"})
        EXPECT_NE(saved.find(piece), std::string::npos) << piece << " in " << saved;
}

TEST(ParticleEngine, SectionReader)
{
    TKarst3D_ParticleEngine engine;
    // Blank lines inside the section are skipped, and emitter C after the end mark is not read.
    EXPECT_TRUE(engine.LoadFromText("{?EMITTERS\n\nemitter=A;maxparticles=2;\nemitter=B;\nEND}\nemitter=C;\n"));
    ASSERT_EQ(engine.Count(), 2);
    EXPECT_EQ(engine.Get(0)->Name, "A");
    EXPECT_EQ(engine.Get(0)->ParticleCount(), 2);
    EXPECT_NE(engine.Get(0)->ID, engine.Get(1)->ID);

    TKarst3D_ParticleEngine broken;
    // A line without a pair stops the reading and returns false, but the emitters already made
    // stay: A is kept and B is never reached.
    EXPECT_FALSE(broken.LoadFromText("{?EMITTERS\nemitter=A;\nno pair here\nemitter=B;\nEND}\n"));
    ASSERT_EQ(broken.Count(), 1);
    EXPECT_EQ(broken.Get(0)->Name, "A");

    TKarst3D_ParticleEngine unnamed;
    unnamed.LoadFromText("{?EMITTERS\nmaxparticles=1;\nEND}\n");
    ASSERT_EQ(unnamed.Count(), 1);
    // An item without a name gets a generated one. Only its beginning is compared, so the tail may
    // vary.
    EXPECT_EQ(unnamed.Get(0)->Name.rfind("$EmitterCreateFromFile", 0), 0u);
}

TEST(ParticleEngine, ListOperations)
{
    TKarst3D_ParticleEngine engine;
    engine.Add("Blood");
    engine.Add("Smoke");
    engine.Add("Blood");
    EXPECT_EQ(engine.IndexOfName("Blood"), 2) << "last match";
    EXPECT_EQ(engine.IndexOfName("blood"), -1);
    EXPECT_EQ(engine.IndexOfID(engine.Get(1)->ID), 1);
    // An index past the end is ignored. The Delete(0) after it then shifts Smoke from 1 to 0.
    engine.Delete(7);
    engine.Delete(0);
    EXPECT_EQ(engine.Get(0)->Name, "Smoke");
    engine.Clear();
    EXPECT_EQ(engine.Count(), 0);
}

// Spawns while TimeLeft before the subtraction is not negative; deleted once nothing lives.
TEST(ParticleEngine, TimedBurstDeletesItself)
{
    TKarst3D_ParticleEngine engine;
    TKarst3D_ParticleEmitter& e = *engine.Get(engine.Add("Burst"));
    e.SetMaxParticles(1);
    // A life of 0.05 against steps of 0.04 leaves 0.01 after one further step, less than a frame.
    // The particle therefore dies in the second update and a new one appears in the third.
    e.MinLifeTime = e.MaxLifeTime = 0.05f;
    e.Timed = e.AutoDelete = true;
    e.TimeLeft = 0.1f;
    const bool enabled[] = {true, true, true};
    const int32_t alive[] = {1, 0, 1};
    // TimeLeft runs 0.1, 0.06, 0.02, -0.02. The third update starts with 0.02 and may still spawn;
    // the fourth starts below 0, so its dead particle is not replaced and the emitter goes.
    for (int frame = 0; frame < 3; ++frame) {
        engine.Update(0.04f);
        // Stops the test if the emitter was deleted too early, since e would then refer to freed
        // memory.
        ASSERT_EQ(engine.Count(), 1) << frame;
        EXPECT_EQ(e.Enabled, enabled[frame]) << frame;
        EXPECT_EQ(e.AliveCount(), alive[frame]) << frame;
    }
    engine.Update(0.04f);
    EXPECT_EQ(engine.Count(), 0);
}

// Emitters that finish in the same frame leave together; the others keep their order, and
// the freed IDs can be drawn again.
TEST(ParticleEngine, FinishedEmittersLeaveTheRestInOrder)
{
    TKarst3D_ParticleEngine engine;
    std::vector<int32_t> ids;
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        TKarst3D_ParticleEmitter& e = *engine.Get(engine.Add(name));
        // d and e are neighbours at the end of the list, so a removal that skips the item after a
        // deleted one would leave e behind.
        e.AutoDelete = name[0] == 'b' || name[0] == 'd' || name[0] == 'e';
        // The IDs are copied because the marked emitters no longer exist after the update.
        ids.push_back(e.ID);
    }
    engine.Update(0.04f);
    ASSERT_EQ(engine.Count(), 2);
    EXPECT_EQ(engine.Get(0)->Name, "a");
    EXPECT_EQ(engine.Get(1)->Name, "c");
    for (size_t k : {1u, 3u, 4u})
        EXPECT_EQ(engine.IndexOfID(ids[k]), -1);
    EXPECT_EQ(engine.IndexOfID(ids[2]), 1);
}

// Blocks come from the front of a chunk in the order asked for, aligned; a chunk whose blocks
// all came back is used again, so effects that come and go keep to a few chunks; large blocks
// go to the heap. The engine's emitters lie in the order they were made, with their slots.
TEST(ParticleArena, HandsOutInOrderAndReusesEmptyChunks)
{
    TKarst3D_ParticleArena arena;
    auto* a = static_cast<std::byte*>(arena.Allocate(100));
    auto* b = static_cast<std::byte*>(arena.Allocate(1));
    EXPECT_EQ(b - a, 128) << "100 bytes and a header, rounded up";
    for (const std::byte* block : {a, b})
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % TKarst3D_ParticleArena::kLineBytes, 0u) << "on a cache line";
    arena.Release(a);
    arena.Release(b);
    arena.Release(nullptr);

    std::vector<void*> live;
    for (int i = 0; i < 20000; ++i) {
        // Sizes run from 16 to 5416 bytes, averaging about 2.7 KB, so the loop hands out some 54
        // MB in total. The chunk count can stay at 8 or below only if emptied chunks are used
        // again.
        const size_t bytes = 16 + static_cast<size_t>(i % 7) * 900;
        live.push_back(arena.Allocate(bytes));
        // Writing the whole block would damage a neighbour or the arena's own bookkeeping if
        // blocks overlapped, and later calls would then fail.
        std::memset(live.back(), 0xA5, bytes);
        if (live.size() > 100) {
            // Releasing the oldest first empties chunks in the order they were filled.
            arena.Release(live.front());
            live.erase(live.begin());
        }
    }
    EXPECT_LE(arena.ChunkCount(), 8u) << "about 300 KiB live at a time";
    // A full chunk's size cannot fit beside its header, so it is served from the heap: still
    // aligned, and not counted as a chunk.
    void* large = arena.Allocate(TKarst3D_ParticleArena::kChunkBytes);
    std::memset(large, 0, TKarst3D_ParticleArena::kChunkBytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(large) % TKarst3D_ParticleArena::kLineBytes, 0u);
    EXPECT_LE(arena.ChunkCount(), 8u);
    arena.Release(large);
    for (void* block : live)
        arena.Release(block);

    TKarst3D_ParticleEngine engine;
    for (int i = 0; i < 3; ++i)
        engine.Get(engine.Add("Blood"))->SetMaxParticles(2);
    for (int i = 0; i < 2; ++i) {
        const TKarst3D_ParticleEmitter* first = engine.Get(i);
        const TKarst3D_ParticleEmitter* second = engine.Get(i + 1);
        EXPECT_LT(static_cast<const void*>(first), static_cast<const void*>(first->Particles.data()));
        EXPECT_LT(static_cast<const void*>(first->Particles.data()), static_cast<const void*>(second));
    }
}

TEST(ParticleDrawing, AmbientPacking)
{
    struct Case
    {
        D3DCOLORVALUE Colour;
        uint32_t Packed;
    } cases[] = {{{0, 0, 0, 0}, 0xFF000000u},
                 {{255, 128, 1, 0}, 0xFFFF8001u},
                 {{300, -5, 127.5f, 0}, 0xFFFF0080u},
                 {{NAN, 254.6f, 0.4f, 0}, 0xFF00FF00u},
                 {{INFINITY, -INFINITY, 2.5f, 0}, 0xFFFF0002u},
                 {{1e30f, 0.5f, -NAN, 0}, 0xFFFF0000u},
                 {{255.49f, -1e30f, 8388609.0f, 0}, 0xFFFF00FFu}};
    for (const Case& c : cases)
        EXPECT_EQ(ParticleAmbient(c.Colour), c.Packed) << c.Colour.r;
    // Line colours are divided by 255, so 51 gives 0.2, but alpha is set to 1 and the 9 is
    // dropped.
    D3DCOLORVALUE line = ParticleLineColour({255, 0, 51, 9});
    EXPECT_FLOAT_EQ(line.r, 1);
    EXPECT_FLOAT_EQ(line.b, 0.2f);
    EXPECT_FLOAT_EQ(line.a, 1);
}

// The renderer drawing the particle engine's emitters on the state-keeping device.
class ParticleDrawingOnDevice : public ::testing::Test
{
protected:
    void SetUp() override
    {
        d3d = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(d3d);
        D3DPRESENT_PARAMETERS params;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_NULLREF, nullptr, 0, &params, device.ReleaseAndGetAddressOf()),
                  D3D_OK);
        screen.Device = device.Get();
        render.Initialize({.Screen = &screen, .Textures = &textures, .Particles = &particles});
        render.Camera = &camera;
    }
    void TearDown() override
    {
        // Emitters go while the device is still set on the screen; the pointer is taken away only
        // afterwards.
        particles.Clear();
        screen.Device = nullptr;
        Karst3DLogForm().Clear(); // mesh particles without a mesh list
    }

    ComPtr<IDirect3D9> d3d;
    ComPtr<IDirect3DDevice9> device;
    TVexelScreen screen{nullptr};
    TKarst3D_Textures textures{""};
    TKarst3D_ParticleEngine particles;
    TKarst3D_Camera camera;
    TKarst3D_Render render;
};

// Whatever the kind, the emitter leaves lighting off and the ambient white.
TEST_F(ParticleDrawingOnDevice, StatesAfterAnEmitter)
{
    for (uint8_t type : {ptSprites, ptLines, ptRibbon, ptMeshes}) {
        TKarst3D_ParticleEmitter& e = *particles.Get(particles.Add("e"));
        e.ParticleType = type;
        e.SetMaxParticles(3);
        for (int32_t slot = 0; slot < 3; ++slot)
            e.Spawn(slot);
        e.TextureColumns = 2;
    }
    // Runs one index past the end on purpose: DrawEmitter must accept it, and no states are
    // checked for it.
    for (int32_t i = 0; i < particles.Count() + 1; ++i) {
        // Depth writing is switched on before each draw, so a 0 read back must come from that draw
        // and not from the emitter before it.
        device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        render.DrawEmitter(i);
        DWORD ambient = 0, lighting = 1;
        device->GetRenderState(D3DRS_AMBIENT, &ambient);
        device->GetRenderState(D3DRS_LIGHTING, &lighting);
        if (i == particles.Count())
            continue;
        EXPECT_EQ(ambient, 0xFFFFFFFFu) << i;
        EXPECT_EQ(lighting, 0u) << i;
        DWORD zwrite = 1;
        device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
        EXPECT_EQ(zwrite, 0u) << i;
    }
}

// A run of emitters draws as DrawEmitter one after the other and leaves the same world
// transform, though it makes only the last sprite emitter's: whatever kind comes last, and
// when the last sprite emitters have nothing alive.
TEST_F(ParticleDrawingOnDevice, ARunLeavesTheWorldOfOneByOne)
{
    camera.Rotation = {0.3f, -0.2f, 0};
    struct Kind
    {
        uint8_t Type;
        int32_t Alive;
        // The rows fill these in order, so a third number is the rotation mode and a fourth the
        // texture.
        uint8_t Mode = roFaceCamera;
        int32_t Texture = 0;
    };
    const std::vector<std::vector<Kind>> runs = {
        {{ptSprites, 3}, {ptSprites, 2}},
        {{ptSprites, 3}, {ptSprites, 0}},
        {{ptSprites, 3}, {ptLines, 2}},
        {{ptRibbon, 3}, {ptSprites, 2}, {ptMeshes, 2}},
        {{ptSprites, 2}, {ptMeshes, 2}, {ptSprites, 0}},
        {{ptSprites, 3}, {ptSprites, 2, roFree}, {ptSprites, 0}, {ptSprites, 1, roFaceVelocity, 4}},
        {{ptSprites, 3, roFree}, {ptSprites, 2}, {ptSprites, 2, 7}, {ptRibbon, 3}, {ptRibbon, 3}},
    };
    D3DXMATRIX marker;
    // A recognisable transform shows whether drawing touched the world at all, and gives both
    // passes the same start.
    D3DXMatrixTranslation(&marker, 7, 8, 9);
    for (size_t r = 0; r < runs.size(); ++r) {
        particles.Clear();
        for (const Kind& kind : runs[r]) {
            TKarst3D_ParticleEmitter& e = *particles.Get(particles.Add("e"));
            e.ParticleType = kind.Type;
            e.RotationMode = kind.Mode;
            e.Texture = kind.Texture;
            e.MinScale = {2, 3, 1};
            // The open scale and rotation ranges make particles differ, so the world of the wrong
            // particle or emitter would not match. Spawning happens once, before both passes, so
            // they see the same values.
            e.MaxScale = {5, 6, 1};
            e.MaxRotation = {1, 1, 1};
            e.SetMaxParticles(3);
            for (int32_t slot = 0; slot < kind.Alive; ++slot)
                e.Spawn(slot);
        }
        D3DXMATRIX oneByOne, run;
        device->SetTransform(D3DTS_WORLD, &marker);
        for (int32_t i = 0; i < particles.Count(); ++i)
            render.DrawEmitter(i);
        device->GetTransform(D3DTS_WORLD, &oneByOne);
        device->SetTransform(D3DTS_WORLD, &marker);
        render.DrawEmitters();
        device->GetTransform(D3DTS_WORLD, &run);
        // Compared byte by byte: the shortcut must do the same arithmetic as the single draws, not
        // merely come close.
        EXPECT_EQ(std::memcmp(&oneByOne, &run, sizeof run), 0) << "run " << r;
        device->SetTransform(D3DTS_WORLD, &marker);
        // The filter passes just the mesh emitters, which have no mesh list here, so the marker
        // has to survive. A skipped sprite emitter must not set the world either.
        render.DrawEmitters([](const TKarst3D_ParticleEmitter& e) { return e.ParticleType == ptMeshes; });
        device->GetTransform(D3DTS_WORLD, &run);
        EXPECT_EQ(std::memcmp(&marker, &run, sizeof run), 0) << "run " << r << ": only the tested ones draw";
    }
}
}

// Consecutive emitters of one kind, texture and blend mode go out in two draws (the first
// emitter's, then the rest's), with the triangles of their emitters drawn one by one; other
// kinds, textures, blend modes and video textures part the runs.
TEST(ParticleRuns, ConsecutiveEmittersOfOneKindTextureAndBlendShareADraw)
{
    auto device = DrawRecordingDevice::Create();
    TVexelScreen screen(nullptr);
    screen.Device = device.Get();
    TKarst3D_Textures textures{""};
    textures.Initialize(&screen, nullptr);
    const int32_t video = textures.Add(tkVideo);
    TKarst3D_ParticleEngine particles;
    TKarst3D_Camera camera;
    TKarst3D_Render render;
    render.Initialize({.Screen = &screen, .Textures = &textures, .Particles = &particles});
    render.Camera = &camera;
    struct Kind
    {
        uint8_t Type;
        int32_t Texture, BlendMode;
    };
    // Runs: six sprite emitters (the second turned freely), two of another blend mode, three of
    // lines, one of another texture, two ribbons, a mesh emitter (no draw), two of a video
    // texture (one each).
    const Kind kinds[] = {{ptSprites, -1, 1},   {ptSprites, -1, 1}, {ptSprites, -1, 1}, {ptSprites, -1, 1},
                          {ptSprites, -1, 1},   {ptSprites, -1, 1}, {ptSprites, -1, 0}, {ptSprites, -1, 0},
                          {ptLines, -1, 1},     {ptLines, -1, 1},   {ptLines, -1, 1},   {ptSprites, 5, 1},
                          {ptRibbon, -1, 1},    {ptRibbon, -1, 1},  {ptMeshes, -1, 1},  {ptSprites, video, 1},
                          {ptSprites, video, 1}};
    for (const Kind& kind : kinds) {
        TKarst3D_ParticleEmitter& e = *particles.Get(particles.Add("e"));
        e.ParticleType = kind.Type;
        e.Texture = kind.Texture;
        e.BlendMode = kind.BlendMode;
        if (kind.Type != ptMeshes) {
            e.SetMaxParticles(3);
            for (int32_t slot = 0; slot < 3; ++slot)
                e.Spawn(slot);
        }
    }
    // A freely turned emitter still belongs to its run, as rotation mode is not among the things
    // that part runs.
    particles.Get(1)->RotationMode = roFree;
    render.PolyCount = 0;
    for (int32_t i = 0; i < particles.Count(); ++i)
        render.DrawEmitter(i);
    const int32_t oneByOne = render.PolyCount;
    EXPECT_EQ(device->Of(DrawCall::Draw).size(), 16u) << "one draw an emitter";
    // The recorded calls and the triangle count are both reset, so the second pass is measured
    // alone.
    device->Calls.clear();
    render.PolyCount = 0;
    render.DrawEmitters();
    // In order of the runs: sprites, the other blend mode, lines, the other texture, ribbons, then
    // the two video emitters singly, 11 draws in place of 16.
    EXPECT_EQ(device->Of(DrawCall::Draw).size(), 2u + 2 + 2 + 1 + 2 + 1 + 1);
    EXPECT_EQ(render.PolyCount, oneByOne);
    // Eleven sprite emitters of three particles give 66 triangles, and two ribbons of two bands
    // give 8, together 74. Lines add none.
    EXPECT_EQ(oneByOne, 11 * 3 * 2 + 2 * 2 * 2) << "two triangles a sprite, a ribbon band between two live particles";
    particles.Clear();
    textures.Clear();
    screen.Device = nullptr;
}

namespace
{
TEST(ParticleEngine, MapSectionFrameAndClear)
{
    TestSupport::ScratchDir scratch;
    scratch.Write("Red.bmp", Platform::ReadFile(TestSupport::FixtureDir() + "Textures/Images/Red.bmp").value());
    auto engine = std::make_unique<TKarst3D_Engine>(nullptr, scratch.Path().string());
    engine->Initialize(nullptr, 800, 600, 32);
    ASSERT_TRUE(engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?EMITTERS\n"
                                        "emitter=Torch;maxparticles=3;maxlifetime=100000;minlifetime=100000;"
                                        "texturename=Red.bmp;\nEND}\n",
                                        "torch.map"));
    ASSERT_EQ(engine->Particles->Count(), 1);
    TKarst3D_ParticleEmitter& torch = *engine->Particles->Get(0);
    EXPECT_EQ(torch.Name, "Torch");
    // The loader has to hand each emitter the engine's mesh list, or mesh particles would have
    // nowhere to put their instances.
    EXPECT_EQ(torch.MeshList, engine->Geometry->GetMeshList());
    EXPECT_GE(torch.Texture, 0) << "loaded into the engine's cache";
    EXPECT_EQ(torch.Texture, engine->Textures->IndexOfName("Red.bmp"));
    engine->BeginFrame();
    engine->Frame(0.02f);
    engine->EndFrame();
    EXPECT_EQ(torch.AliveCount(), 3) << "the frame updates the emitters";
    // Deletes the emitters, so torch must not be used from here on.
    engine->ClearMap();
    EXPECT_EQ(engine->Particles->Count(), 0);
    engine.reset();
}
}
