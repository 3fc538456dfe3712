// The music module with the engine around it: map music, the per-frame restart of looping
// songs and the map clear, on OpenAL Soft's null back end (which plays in real time).
#include "Karst3DMusic.h"

#include "EngineScope.h"
#include "Karst3DLog.h"
#include "PlatformFiles.h"
#include "SoundTestSupport.h"
#include "TestSupport.h"
#include "VexelMusic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// A music file that is missing, is no music, or is a list in disguise costs the map its
// music only: one Error line names it, the load ends well, and the frames leave its song be.
TEST_F(MusicTest, AMusicFileThatCannotPlayCostsTheMapItsMusicOnly)
{
    Scratch.Write("Music/Broken.ogg", "OggS, or so it says");
    Scratch.Write("Music/List.ogg", "ffconcat version 1.0\nfile Long.wav\n");
    Scratch.Write("Music/Night.wav", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nLong.wav\n#EXT-X-ENDLIST\n");
    Engine->MusicOnLoad = true;
    auto path = [this](const char* file) { return Platform::ResolveBelow(Music().BasePath, file); };
    const std::pair<const char*, std::string> cases[] = {
        {"Music\\Missing.ogg", "ERROR> Error loading music: Music\\Missing.ogg not found."},
        {"Music\\Broken.ogg", "ERROR> Error loading file: " + path("Music\\Broken.ogg")},
        {"Music\\List.ogg", "ERROR> Error loading file: " + path("Music\\List.ogg")},
        {"Music\\Night.wav", "ERROR> Error loading file: " + path("Music\\Night.wav")},
    };
    for (const auto& [file, line] : cases) {
        Karst3DLogForm().Clear();
        bool loaded = false;
        EXPECT_NO_THROW(loaded = Engine->LoadMapFromText(MapWithMusic(file), "Quiet")) << file;
        EXPECT_TRUE(loaded) << file;
        EXPECT_FALSE(Engine->Loading);
        const auto& lines = Karst3DLogForm().Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](auto& l) { return l.rfind("ERROR> ", 0) == 0; }), 1)
            << file;
        EXPECT_TRUE(Logged(line)) << file;
        EXPECT_NO_THROW(RunFrame());
        EXPECT_NO_THROW(RunFrame());
    }
    ASSERT_EQ(Music().LastIndex(), 2) << "the songs that could not load stay";
    for (int32_t i = 0; i <= 2; ++i) {
        EXPECT_TRUE(Music().IsLooped(i));
        EXPECT_FALSE(Music().IsPlaying(i));
    }
    EXPECT_EQ(Karst3DLogForm().Lines().size(), 2u) << "no line from the frames";
}

// A song whose file went away cannot start again: one Error line, and it stays stopped.
TEST_F(MusicTest, ASongThatCannotStartAgainIsStoppedWithOneLine)
{
    ASSERT_EQ(Music().PlayFile("Music\\Long.wav"), 0);
    Music().StopAll();
    const std::string path = Platform::ResolveBelow(Music().BasePath, "Music\\Long.wav");
    std::filesystem::remove(path);
    EXPECT_NO_THROW(Music().Play(0));
    EXPECT_EQ(Karst3DLogForm().Lines().back(), "ERROR> Error playing sound: " + path);
    const size_t lines = Karst3DLogForm().Lines().size();
    RunFrame();
    RunFrame();
    EXPECT_EQ(Karst3DLogForm().Lines().size(), lines);
    EXPECT_FALSE(Song(0).HoldsStream());
}
}
