/*
 * Drives the game's main form and checks what its loads leave in the game, the GUI, the engine and
 * the recorded message boxes. A level is loaded by a direct LoadLevel call or by QueueLevel and a
 * Tick, and a load that fails on either path must end at the main menu with a single message.
 * Round carries over from one load to the next within a test, so it is set before the loads whose
 * zombie counts depend on it. The last test builds a form of its own, because it needs a folder
 * without data.
 */
#include "GameTestSupport.h"
#include "Karst3DGeometry.h"
#include "Karst3DMeshList.h"
#include "PlatformApplication.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"
#include "VexelScreen.h"

#include <algorithm>
#include <filesystem>

namespace
{
using GameTest::GameFixture;

class MainFormTest : public GameFixture
{
protected:
    // Tells the zombie types apart by dynamic_cast: 1 for a rook, 2 for a wisp, 3 for anything
    // else.
    int Kind(const TEnemy& zombie)
    {
        if (dynamic_cast<const TZombieRook*>(&zombie) != nullptr)
            return 1;
        return dynamic_cast<const TZombieWisp*>(&zombie) != nullptr ? 2 : 3;
    }
};

TEST_F(MainFormTest, AccumulatorRunsWholeStepsOnly)
{
    struct Case
    {
        float Start, Delta;
        uint64_t Steps;
    };
    // A step of 0.0125 runs only while the accumulator holds more than that, so an exact multiple
    // keeps one step back: 0.0125 + 0.1 is nine steps' worth and runs 8, 0 + 0.1 is eight and runs
    // 7. What stays behind is then one step, give or take rounding.
    for (Case c : {Case{0, 0.0125f, 0}, Case{0.0125f, 0.0125f, 1}, Case{0.0125f, 0.1f, 8}, Case{0, 0.1f, 7}}) {
        Form->Accumulator = c.Start;
        uint64_t steps = Form->Steps;
        Form->Tick(c.Delta);
        EXPECT_EQ(Form->Steps - steps, c.Steps) << c.Start << " + " << c.Delta;
        EXPECT_GT(Form->Accumulator, 0.0124f);
        EXPECT_LE(Form->Accumulator, 0.0125f);
    }
    uint64_t steps = Form->Steps, frames = Form->Frames;
    // A backlog alone moves nothing: with a delta of 0 neither a step nor a frame is counted.
    Form->Accumulator = 0.5f;
    Form->Tick(0);
    EXPECT_EQ(Form->Steps, steps);
    EXPECT_EQ(Form->Frames, frames);
}

TEST_F(MainFormTest, QueuedLevelLoadsTheNextMapEvenWithoutTime)
{
    std::string level = WriteLevel("next", "Mapname=\n", -512, -512, 1024, 1024, GameTest::Room);
    // The map to load comes from NextMap; the string given to QueueLevel names no file here.
    Game().Level->NextMap = level;
    Form->PlayerCount = 2;
    Form->QueueLevel("whatever");
    // A pending level is handled even at a delta of 0, where the test above shows that no step
    // runs.
    Form->Tick(0);
    EXPECT_TRUE(Form->PendingLevel.empty());
    EXPECT_TRUE(Game().Running);
    EXPECT_EQ(Form->PlayerCount, 2);
    EXPECT_TRUE(Game().Players[1]->Active);
    EXPECT_FALSE(Game().Players[2]->Active);
    EXPECT_NE(GUI().FindWindow("HUDWindow"), nullptr);
}

TEST_F(MainFormTest, ZombieCountsPerRoundAndSpawnPlaces)
{
    // At round 3 the counts 0, -1 and 2 give 1, 0 and 7 zombies, which fits count times round plus
    // one, with a negative result meaning none: 0*3+1, -1*3+1 and 2*3+1.
    std::string level = WriteLevel("counts", "Mapname=\nZombieCount1=0\nZombieCount2=-1\nZombieCount3=2\n", 0, 0, 512,
                                   512, GameTest::Room);
    Game().Round = 3;
    Form->LoadLevel(level, false, 0);
    auto& zombies = Game().Enemies->List;
    ASSERT_EQ(zombies.size(), 8u);
    EXPECT_EQ(Kind(*zombies[0]), 1);
    for (size_t i = 1; i < zombies.size(); ++i)
        EXPECT_EQ(Kind(*zombies[i]), 3);
    for (auto& zombie : zombies) {
        EXPECT_FLOAT_EQ(zombie->Sprite->Pos.x, 256) << "a range of 0 gives offset 0";
        EXPECT_FLOAT_EQ(zombie->Sprite->Pos.y, 256);
    }

    std::string small = WriteLevel("small", "Mapname=\nZombieCount1=1\n", 0, 0, 100, 100, GameTest::Room);
    Game().Round = 1;
    Form->LoadLevel(small, false, 0);
    for (auto& zombie : Game().Enemies->List)
        EXPECT_FLOAT_EQ(zombie->Sprite->Pos.x, 256) << "a negative range gives offset 0";

    // The first two kinds give none here, so the bound on the third shows as an exact total.
    std::string crowd = WriteLevel("crowd", "Mapname=\nZombieCount1=-1\nZombieCount2=-1\nZombieCount3=2000000000\n", 0,
                                   0, 512, 512, GameTest::Room);
    Form->LoadLevel(crowd, false, 0);
    EXPECT_EQ(Game().Enemies->Count(), 10000) << "the count is bounded";

    // Round 0 fits the same rule: whatever the counts, count times 0 plus one makes one zombie of
    // each kind.
    Game().Round = 0;
    Form->LoadLevel(kMenuLevel, false, 0);
    ASSERT_EQ(Game().Enemies->Count(), 3);
    EXPECT_EQ(Kind(*Game().Enemies->List[1]), 2);
    EXPECT_FALSE(Game().Running);
    EXPECT_NE(GUI().FindWindow("MainMenu"), nullptr);
}

TEST_F(MainFormTest, FirstLevelNameComparesWithoutCase)
{
    Game().Round = 0;
    Form->LoadLevel("DATA\\ZOMBIEMAPS\\LEVEL00.ZOMBIE", false, 0);
    EXPECT_EQ(Game().Round, 1);
    EXPECT_FALSE(Game().Level->Objects.empty());
    // Case is ignored but the separator is not: spelled with forward slashes the name is not taken
    // for the first level's, so Round stays at 1 instead of rising again.
    Form->LoadLevel("Data/ZombieMaps/level00.zombie", false, 0);
    EXPECT_EQ(Game().Round, 1);
}

TEST_F(MainFormTest, PlayersBeyondTheCountDieAtTheStart)
{
    Game().Round = 0;
    Form->LoadLevel(kFirstLevel, true, 1);
    EXPECT_EQ(Game().Round, 1);
    EXPECT_EQ(Game().Enemies->Count(), 4 + 3 + 2);
    EXPECT_TRUE(Game().Players[0]->Active);
    for (int i = 1; i < 3; ++i) {
        TPlayer& player = *Game().Players[static_cast<size_t>(i)];
        EXPECT_FALSE(player.Active);
        EXPECT_FALSE(player.Sprite->Shown);
        EXPECT_FLOAT_EQ(player.Health, 100);
    }
    // Two players are left out and four guts appear; the second start below leaves nobody out and
    // has none.
    EXPECT_EQ(Game().Guts->List.size(), 4u);
    EXPECT_NE(GUI().FindWindow("HUDWindow"), nullptr);

    // A second start clears what the first made: three player sprites, the level and the zombies.
    Form->LoadLevel(kFirstLevel, true, 3);
    EXPECT_EQ(Game().Round, 2);
    for (auto& player : Game().Players)
        EXPECT_TRUE(player->Active);
    EXPECT_TRUE(Game().Guts->List.empty());
}

TEST_F(MainFormTest, FailedLoadEndsAtTheMainMenu)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    // Object0 is well formed and Object1 has a letter where a number belongs, so the load breaks
    // off with part of the level read.
    Scratch.Write("Fixture/broken.zombie", "[Mapinfo]\nMapname=\nZombieCount1=2\n[Objects]\n"
                                           "Object0=a,Data\\Textures\\Levels\\menu_bg.jpg,0,0,0,1024,1024\n"
                                           "Object1=b,x,1,2,a,4,5\n");
    // A game is started first, so that the failed load has players, zombies and meshes to clear
    // away.
    Form->LoadLevel(kFirstLevel, true, 1);
    Game().Level->NextMap = "Fixture\\broken.zombie";
    Form->QueueLevel("next");
    Form->Tick(0.0125f);
    EXPECT_TRUE(Form->PendingLevel.empty());
    EXPECT_FALSE(Game().Running);
    EXPECT_NE(GUI().FindWindow("MainMenu"), nullptr);
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Fixture\\broken.zombie, [Objects] Object1: 'a' is not a valid integer value");
    for (auto& player : Game().Players) {
        EXPECT_FALSE(player->Active);
        // The sprite itself is gone, unlike that of a player merely left out of a started game,
        // which is kept and hidden.
        EXPECT_EQ(player->Sprite, nullptr);
    }
    EXPECT_TRUE(Game().Level->Objects.empty());
    EXPECT_EQ(Game().Enemies->Count(), 0);
    EXPECT_EQ(EngineInstance->Geometry->GetMeshList()->MeshInfoCount(), 0);
    Form->Tick(0.1f);
    EXPECT_EQ(boxes.Shown.size(), 1u) << "the load is not retried";
}

// The player's animation index is missing from this data set: starting play fails in the
// players' reset, after the level and its zombies were made.
TEST_F(MainFormTest, MissingAnimationListEndsAtTheMainMenu)
{
    namespace fs = std::filesystem;
    Platform::ScopedRecordingMessageBoxes boxes;
    // A copy of the data (links into it would lie outside the data folder) without the list.
    fs::path real = fs::read_symlink(Scratch.Path() / "Data");
    // Removing a symlink takes away the link and not the folder it points to, so the real data
    // stays; the copy then goes into a folder of its own.
    fs::remove(Scratch.Path() / "Data");
    fs::copy(real, Scratch.Path() / "Data", fs::copy_options::recursive);
    fs::remove(Scratch.Path() / "Data" / "Player" / "Animation.txt");

    // Called directly, without QueueLevel and Tick, so LoadLevel itself has to do the clearing up.
    Form->LoadLevel(kFirstLevel, true, 1);
    EXPECT_FALSE(Game().Running);
    EXPECT_FALSE(Form->Loading);
    EXPECT_NE(GUI().FindWindow("MainMenu"), nullptr);
    EXPECT_EQ(boxes.Shown.size(), 1u);
    for (auto& player : Game().Players) {
        EXPECT_FALSE(player->Active);
        EXPECT_EQ(player->Sprite, nullptr);
    }
    EXPECT_EQ(Game().Enemies->Count(), 0);
    EXPECT_EQ(EngineInstance->Geometry->GetMeshList()->MeshInfoCount(), 0);
    Form->Tick(0.1f);
    EXPECT_EQ(boxes.Shown.size(), 1u);
    for (const std::string& line : Karst3DLogForm().Lines())
        EXPECT_EQ(line.find("Refused"), std::string::npos) << line; // only the list is missing
}

// A level's music is a playlist in disguise: the level starts without music, and one Error
// line names the file.
TEST_F(MainFormTest, AMusicFileThatIsAListCostsTheLevelItsMusicOnly)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    const std::string level =
        WriteLevel("night", "Mapname=Fixture\\night.map\n", -512, -512, 1024, 1024, GameTest::Room);
    // The level names this map, the map names the music, and the .wav holds playlist text instead
    // of sound.
    Scratch.Write("Fixture/night.map", "Karst3D v0.9 (DX9.2006)\n{?MAPINFO\nmapmusic=Fixture\\Night.wav\nEND}\n");
    Scratch.Write("Fixture/Night.wav", "#EXTM3U\n#EXTINF:1,\nWorks.ogg\n");
    EngineInstance->MusicOnLoad = true;

    Form->LoadLevel(level, true, 1);
    EXPECT_TRUE(boxes.Shown.empty());
    EXPECT_TRUE(Game().Running);
    EXPECT_TRUE(Game().Players[0]->Active);
    EXPECT_NE(GUI().FindWindow("HUDWindow"), nullptr);
    const auto& lines = Karst3DLogForm().Lines();
    const std::string error =
        "ERROR> Error loading file: " + Platform::ResolveBelow(EngineInstance->GetDataPath(), "Fixture\\Night.wav");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), error), 1);
}

TEST_F(MainFormTest, ResizesResetTheScreenButNotToNothing)
{
    Form->FormResize(0, 0);
    EXPECT_EQ(EngineInstance->Screen->Width, 128);
    Form->FormResize(400, 300);
    EXPECT_EQ(EngineInstance->Screen->Width, 400);
    EXPECT_EQ(EngineInstance->Screen->Height, 300);
}

// At exit the form frees its engine (after the game and the menu), and the global no longer
// names it.
TEST_F(MainFormTest, TheFormFreesItsEngineAndTheGlobalGoesWithIt)
{
    ASSERT_EQ(EngineInstance, Form->Engine.get());
    Rig->Form.reset(); // the form alone, before the rig lets go of the global
    // Form would otherwise still point at the form just freed when the fixture is torn down.
    Form = nullptr;
    EXPECT_EQ(EngineInstance, nullptr);
}

TEST(MainFormStart, AMissingDataFolderSaysSoAndEnds)
{
    TestSupport::ScratchDir empty;
    Platform::ScopedRecordingMessageBoxes boxes;
    {
        // The inner scope destroys the form before the checks, so its destructor also runs with no
        // engine and no game made.
        TMainForm form;
        form.BaseFolder = empty.Str();
        form.InitGame();
        EXPECT_EQ(form.Engine, nullptr);
        EXPECT_EQ(form.Game, nullptr);
    }
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "The game's data folder is missing: " + (empty.Path() / "Data").string());
    EXPECT_TRUE(Platform::Application::Instance().Terminated());
    // The application object is shared by the whole process, so the request to end must not reach
    // later tests.
    Platform::Application::Instance().ClearTerminate();
}
}
