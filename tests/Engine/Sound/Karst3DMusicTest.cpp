// The music module with the engine around it: map music, the per-frame restart of looping
// songs and the map clear, on OpenAL Soft's null back end (which plays in real time).
#include "Karst3DMusic.h"

#include "EngineScope.h"
#include "Karst3DLog.h"
#include "SoundTestSupport.h"
#include "TestSupport.h"
#include "VexelMusic.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
class MusicTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Scratch.Write("Music/Short.wav", TestSupport::ToneWave(0.2f));
        Scratch.Write("Music/Long.wav", TestSupport::ToneWave(3.0f));
        Engine->Initialize(nullptr, 64, 64, 32);
    }
    void TearDown() override { Karst3DLogForm().Clear(); }
    TKarst3D_Music& Music() { return *Engine->Music; }
    TSongListItem& Song(int32_t index) { return *Music().Player->Songs.GetItem(index); }
    void RunFrame()
    {
        Engine->BeginFrame();
        Engine->Frame(0.01f);
        Engine->EndFrame();
    }
    bool Logged(const std::string& line) const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string MapWithMusic(const std::string& music) const
    {
        return "Karst3D v0.9 (DX9.2006)\n{?MAPINFO\nmapmusic=" + music + "\nEND}\n";
    }

    TestSupport::ScratchDir Scratch;
    EngineScope Engine{Scratch.Str()};
};

TEST_F(MusicTest, PlayFileAddsOneLoopingSongPerPlayableFile)
{
    ASSERT_TRUE(Music().Enabled);
    EXPECT_EQ(Music().LastIndex(), -1);
    EXPECT_EQ(Music().PlayFile("Music\\Missing.ogg"), -1);
    EXPECT_EQ(Music().PlayFile(""), -1);
    Scratch.Write("Music/Theme.MID", "MThd\0\0\0\6");
    EXPECT_EQ(Music().PlayFile("music\\theme.mid"), -1);
    EXPECT_TRUE(Logged("LOG> Unable to play music music\\theme.mid: MIDI files cannot be played"));
    EXPECT_EQ(Music().LastIndex(), -1);

    EXPECT_EQ(Music().PlayFile("MUSIC\\long.wav"), 0);
    EXPECT_TRUE(Music().IsLooped(0));
    EXPECT_TRUE(Music().IsPlaying(0));
    EXPECT_TRUE(Song(0).HoldsStream());
    EXPECT_FALSE(Music().IsPlaying(1));
    EXPECT_FALSE(Music().IsLooped(-1));
}

// A looped song that has run to its end plays again at the end of the next frame; a
// stopped one stands at 0, which counts as playing, and is left alone.
TEST_F(MusicTest, TheFrameRestartsLoopedSongsThatEndedButNotStoppedOnes)
{
    ASSERT_EQ(Music().PlayFile("Music\\Short.wav"), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([this] { return !Music().IsPlaying(0); }));
    RunFrame();
    EXPECT_TRUE(Music().IsPlaying(0));
    EXPECT_LT(Song(0).GetPosition(), 0.1) << "from the top";

    Music().StopAll();
    EXPECT_FALSE(Song(0).HoldsStream());
    RunFrame();
    EXPECT_FALSE(Song(0).HoldsStream()) << "a stopped song is not restarted";
}

// Songs are never removed: three maps with music leave three songs, and only the last one
// holds its decoder and plays.
TEST_F(MusicTest, EachMapWithMusicAddsASongAndAClearStopsIt)
{
    Engine->MusicOnLoad = true;
    for (int map = 0; map < 3; ++map) {
        if (map > 0)
            Engine->ClearMap();
        Engine->LoadMapFromText(MapWithMusic("Music\\Long.wav"), "Map" + std::to_string(map));
    }
    Engine->ClearMap();
    Engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?MAPINFO\nmapname=quiet\nEND}\n", "Quiet");
    ASSERT_EQ(Music().LastIndex(), 2);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_FALSE(Song(i).HoldsStream()) << i;
    Engine->LoadMapFromText(MapWithMusic("Music\\Long.wav"), "Again");
    EXPECT_EQ(Music().LastIndex(), 3);
    EXPECT_TRUE(Song(3).HoldsStream());
    EXPECT_FALSE(Song(2).HoldsStream());
}

// A music file that cannot be decoded raises out of the map load's last step; its song
// stays, answers 0 and never raises from the frame's loop check.
TEST_F(MusicTest, AFileThePlayerCannotLoadRaisesOnceAndItsSongStaysQuiet)
{
    Scratch.Write("Music/Broken.ogg", "OggS, or so it says");
    Engine->MusicOnLoad = true;
    EXPECT_THROW(Engine->LoadMapFromText(MapWithMusic("Music\\Broken.ogg"), "Broken"), EVexelMusicError);
    EXPECT_FALSE(Engine->Loading);
    ASSERT_EQ(Music().LastIndex(), 0);
    EXPECT_TRUE(Music().IsLooped(0));
    EXPECT_FALSE(Music().IsPlaying(0));
    EXPECT_NO_THROW(RunFrame());
    EXPECT_NO_THROW(RunFrame());
    EXPECT_FALSE(Music().IsPlaying(0));
}
}
