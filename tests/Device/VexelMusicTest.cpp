// The music player on OpenAL Soft's null back end (which plays in real time), and once
// through its wave back end to hear the balance.
#include "VexelMusic.h"

#include "SoundTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace
{
using TestSupport::WaitUntil;

class VexelMusicTest : public ::testing::Test
{
protected:
    std::string Write(const std::string& name, const std::string& content)
    {
        Scratch.Write(name, content);
        return Scratch.Str() + name;
    }

    // Declared before Player, so it is destroyed after it: the songs are gone before the directory
    // object that holds their files.
    TestSupport::ScratchDir Scratch;
    TVexelMusic Player{nullptr};
};

TEST(VexelMusicUnits, VolumeAndPanInHundredthsOfADecibel)
{
    // The scale is 1000 * log10(volume / 100): 50 gives 1000 * -0.30103, about -301. Zero has no
    // logarithm and takes the floor of -10000, as do values below it.
    const std::pair<int32_t, int32_t> volumes[] = {{100, 0},   {50, -301},  {10, -1000},
                                                   {1, -2000}, {0, -10000}, {-5, -10000}};
    for (const auto& [volume, expected] : volumes)
        EXPECT_EQ(VolumeToDirectShow(volume), expected) << volume;
    // The side that is turned down follows the volume scale with 100 - |pan|: -99 leaves 1, hence
    // -2000, and -1 leaves 99, hence -4. The sign tells the side, and a full pan takes the limit.
    const std::pair<int32_t, int32_t> pans[] = {{-150, -10000}, {-100, -10000}, {-99, -2000}, {-50, -301},
                                                {-1, -4},       {0, 0},         {1, 4},       {50, 301},
                                                {99, 2000},     {100, 10000}};
    for (const auto& [pan, expected] : pans)
        EXPECT_EQ(PanToDirectShow(pan), expected) << pan;
}

TEST_F(VexelMusicTest, PropertiesClampAndAVolumeSetBeforePrepareReachesTheSource)
{
    TSongListItem& song = Player.Songs.Add();
    EXPECT_EQ(&song, Player.Songs.GetItem(0));
    EXPECT_EQ(Player.Songs.GetItem(1), nullptr);
    song.SetVolume(150);
    EXPECT_EQ(song.GetVolume(), 100);
    song.SetPan(-300);
    EXPECT_EQ(song.GetPan(), -100);
    song.SetPan(0);
    song.SetVolume(50);
    song.FileName = Write("Theme.wav", TestSupport::ToneWave(0.3f));
    // Only FileName was assigned, so PrepareAll has to load the file as well as prepare it. The
    // expected gain is 10^(-3.01 / 20) = 0.7071.
    Player.PrepareAll();
    EXPECT_TRUE(song.GetPrepared());
    EXPECT_NEAR(song.SourceGain(), 0.7071f, 0.0005f) << "-301 hundredths of a decibel";
}

// Position runs to the duration exactly; a stopped song stands at 0, counts as playing
// and holds no decoder or source until it plays again.
TEST_F(VexelMusicTest, APlayedSongEndsAtItsDurationAndAStoppedOneCountsAsPlaying)
{
    TSongListItem& song = Player.Songs.Add();
    song.LoadFile(Write("Short.wav", TestSupport::ToneWave(0.25f)));
    song.Prepare();
    EXPECT_TRUE(song.IsPlaying()) << "prepared, never started";
    EXPECT_EQ(song.GetPosition(), 0);
    EXPECT_NEAR(song.GetDuration(), 0.25, 1e-4);
    for (int run = 0; run < 2; ++run) {
        song.Play();
        EXPECT_TRUE(song.HoldsStream());
        ASSERT_TRUE(WaitUntil([&] { return !song.IsPlaying(); })) << "run " << run;
        EXPECT_EQ(song.GetPosition(), song.GetDuration());
        song.Stop();
        EXPECT_TRUE(song.IsPlaying());
        EXPECT_EQ(song.GetPosition(), 0);
        EXPECT_FALSE(song.HoldsStream());
        EXPECT_NEAR(song.GetDuration(), 0.25, 1e-4) << "the duration is kept";
    }
}

TEST_F(VexelMusicTest, SetPositionSkipsAheadAndPlayStartsFromTheTop)
{
    TSongListItem& song = Player.Songs.Add();
    song.LoadFile(Write("Long.wav", TestSupport::ToneWave(2.0f)));
    song.Prepare();
    song.SetPosition(1.5);
    EXPECT_DOUBLE_EQ(song.GetPosition(), 1.5);
    song.Play();
    // Play drops the position set above. The limit of 0.2 leaves room for the time that passes
    // between the calls, since playback runs in real time, and is still far from 1.5.
    EXPECT_LT(song.GetPosition(), 0.2);
    ASSERT_TRUE(WaitUntil([&] { return song.GetPosition() > 0.05; })) << "the stream is fed and plays";
    EXPECT_TRUE(song.IsPlaying());
}

TEST_F(VexelMusicTest, AFileThatIsNotMusicFailsToLoadAndAnswersZeroWithoutRaising)
{
    TSongListItem& song = Player.Songs.Add();
    const std::string notes = Write("Notes.mp3", "la la la");
    try {
        song.LoadFile(notes);
        FAIL() << "loaded";
    } catch (const EVexelMusicError& error) {
        EXPECT_EQ(std::string(error.what()), "Error loading file: " + notes);
    }
    EXPECT_FALSE(song.GetLoaded());
    // A failed load keeps its graph but no stream, so HasGraph() says nothing about whether a file
    // was loaded. IsPlaying() is false here, unlike for a prepared song that was never started.
    EXPECT_TRUE(song.HasGraph());
    EXPECT_FALSE(song.HoldsStream());
    EXPECT_EQ(song.GetPosition(), 0);
    EXPECT_EQ(song.GetDuration(), 0);
    EXPECT_FALSE(song.IsPlaying());
    EXPECT_NO_THROW(song.Play()) << "not prepared: nothing";
    EXPECT_NO_THROW(song.Stop());

    // A song with no graph at all: Stop, Play and IsPlaying have to cope with that state too.
    TSongListItem& fresh = Player.Songs.Add();
    EXPECT_NO_THROW(fresh.LoadFile(""));
    EXPECT_FALSE(fresh.HasGraph());
    EXPECT_NO_THROW(fresh.Stop());
    EXPECT_NO_THROW(fresh.Play());
    EXPECT_FALSE(fresh.IsPlaying());
}

// Pan -100 leaves the left channel alone and silences the right one.
const TestSupport::Scenario kBalancedSong("VexelMusic.BalancedSong", [] {
    // The scenario takes no arguments, so the test below hands it the path through the
    // environment.
    const char* file = std::getenv("MORVALE_SONG");
    TVexelMusic player(nullptr);
    TSongListItem& song = player.Songs.Add();
    song.FileName = file != nullptr ? file : "";
    song.SetPan(-100);
    song.Prepare();
    song.Play();
    // Covers the 0.4 seconds the test measures and stays well short of the tone's 2 seconds, so a
    // song that is no longer playing by then is a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    return song.IsPlaying() ? 0 : 1;
});

TEST_F(VexelMusicTest, ABalanceToTheLeftSilencesTheRightChannel)
{
    setenv("MORVALE_SONG", Write("Loud.wav", TestSupport::ToneWave(2.0f, 22050, 1, 330, 20000)).c_str(), 1);
    const std::string recording = Scratch.Str() + "played.wav";
    ASSERT_EQ(TestSupport::RecordScenario("VexelMusic.BalancedSong", recording), 0);
    unsetenv("MORVALE_SONG");
    const TestSupport::SoundRecording played = TestSupport::ReadRecording(recording);
    ASSERT_GT(played.Seconds(), 0.4);
    // Levels are taken from 0.1 to 0.4 seconds, which is why the recording must be longer than
    // that. A pan of -100 maps to -10000, or -100 dB, a factor of 0.00001, so the right channel
    // falls far below 10.
    EXPECT_GT(played.Level(0, 0.1, 0.4), 1000.0) << "left";
    EXPECT_LT(played.Level(1, 0.1, 0.4), 10.0) << "right";
}
}
