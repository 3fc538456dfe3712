// The sound module and its OpenAL layer on OpenAL Soft's null back end (which plays in real
// time), and once through the wave back end to hear where sounds stand.
#include "Karst3DSound.h"

#include "Karst3DLog.h"
#include "PlatformConvert.h"
#include "SoundTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace
{
// Checks the sound module from its volume formulas up to what comes out of the speakers. Small
// helpers build wave files byte by byte, a fixture puts them in a scratch folder, and the tests
// drive one sound object over that folder through map text, direct plays and position updates.
// Sources live in Infos and their playable sounds in Buffers, linked by BufferIndex, so many
// checks are about the two lists staying in step. Results are read from the sound's state, the
// shared log or, in the last test, a recording made by a scenario.
void ExpectVector(const D3DXVECTOR3& v, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

using TestSupport::WaitUntil;

// Builds one RIFF chunk: id, four size bytes with the lowest first, the body, and a zero byte
// after an odd body. The size leaves the padding out: the body "odd" gives size 3 but 12 bytes in
// all.
std::string Chunk(const std::string& id, const std::string& body)
{
    std::string size(4, '\0');
    for (size_t i = 0; i < 4; ++i)
        size[i] = static_cast<char>((body.size() >> (8 * i)) & 0xFF);
    return id + size + body + (body.size() % 2 == 1 ? std::string(1, '\0') : "");
}

// A tone's wave file with the chunks between "fmt " and "data" replaced by extra, its
// "fmt " body by format (when given) and its data size by dataSize (when not -1).
std::string Reshaped(const std::string& extra, const std::string& format = {}, int64_t dataSize = -1)
{
    // The cuts rely on the tone having the plain 44-byte header: the "fmt " body at bytes 20 to 35
    // and the samples from byte 44.
    const std::string tone = TestSupport::ToneWave(0.1f);
    const std::string fmt = format.empty() ? tone.substr(20, 16) : format;
    std::string data = Chunk("data", tone.substr(44));
    // Only the size field at bytes 4 to 7 of the data chunk is overwritten. The samples stay, so a
    // chunk can claim more or less than it holds.
    if (dataSize >= 0)
        for (size_t i = 0; i < 4; ++i)
            data[4 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    // The outer RIFF size is worked out from the bytes really present, so a false dataSize is the
    // only wrong length in the file.
    std::string body = "WAVE" + Chunk("fmt ", fmt) + extra + data;
    return Chunk("RIFF", body);
}

// Scratch is declared before Sound because Sound's initialiser takes its path; it is also
// destroyed after it.
class SoundTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Scratch.Write("Sound/Tone.wav", TestSupport::ToneWave(0.3f));
        Scratch.Write("Sound/Blip.wav", TestSupport::ToneWave(0.05f, 22050, 1, 880));
    }
    void TearDown() override { Karst3DLogForm().Clear(); }
    bool Logged(const std::string& line) const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Goes from source index to sound through BufferIndex. Use it only for a source that has a
    // sound: a BufferIndex of -1 would become a huge index.
    TDXSoundLoop3D& SoundOf(int32_t source)
    {
        return *Sound.Buffers[static_cast<size_t>(Sound.Infos[static_cast<size_t>(source)]->BufferIndex)];
    }

    TestSupport::ScratchDir Scratch;
    TKarst3D_Sound Sound{nullptr, Scratch.Str()};
};

TEST(SoundUnits, VolumeFormulasInHundredthsOfADecibel)
{
    // The expected values fit 5000 * log10((volume + 1) / 100), held to -10000..0: 49 gives 5000 *
    // log10(0.5) = -1505, and 9 gives -5000.
    const std::pair<int32_t, int32_t> master[] = {{99, 0},     {0, -10000}, {9, -5000},
                                                  {49, -1505}, {120, 0},    {-3, -10000}};
    for (const auto& [volume, expected] : master)
        EXPECT_EQ(MasterVolumeToDirectSound(volume), expected) << volume;
    // Here the volume runs from 0 to 1 and the values fit 5000 * log10((99 * volume + 1) / 100):
    // 0.5 gives log10(0.505) * 5000, about -1484.
    const std::pair<float, int32_t> buffer[] = {{1, 0},        {0, -10000}, {0.5f, -1484},
                                                {0.1f, -4813}, {1.5f, 0},   {-0.02f, -10000}};
    for (const auto& [volume, expected] : buffer)
        EXPECT_EQ(BufferVolumeToDirectSound(volume), expected) << volume;
    // The lowest attenuation must give exact silence, though -100 dB as a plain formula would
    // leave 0.00001. The -2000 below is -20 dB, a gain of 0.1.
    EXPECT_EQ(DirectSoundToGain(-10000), 0.0f);
    EXPECT_FLOAT_EQ(DirectSoundToGain(0), 1.0f);
    EXPECT_NEAR(DirectSoundToGain(-2000), 0.1f, 1e-6);
}

// A map's "vol" is a percentage; values outside 0..100 count as the nearer end.
TEST_F(SoundTest, MapVolumesBecomeAttenuations)
{
    // "Vol=50;" becomes 0.5 and so -1484 as in the formula test. A line without "Vol" counts as
    // volume 0 and is silent.
    const std::pair<const char*, int32_t> volumes[] = {{"Vol=100;", 0}, {"Vol=50;", -1484}, {"Vol=0;", -10000},
                                                       {"", -10000},    {"Vol=150;", 0},    {"Vol=-5;", -10000}};
    std::string section = "{?SOUNDS\n";
    for (const auto& volume : volumes)
        section += std::string("Sound=s;") + volume.first + "File=Sound\\Tone.wav;\n";
    ASSERT_TRUE(Sound.LoadFromText(section + "END}\n"));
    Sound.CreateBuffers();
    // All six lines name the same file, yet each source gets a sound of its own, so their volumes
    // stay independent.
    ASSERT_EQ(Sound.Buffers.size(), std::size(volumes));
    for (size_t i = 0; i < std::size(volumes); ++i)
        EXPECT_EQ(SoundOf(static_cast<int32_t>(i)).GetAttenuation(), volumes[i].second) << volumes[i].first;
    EXPECT_FALSE(SoundOf(0).Active) << "map sources wait to be played";
    EXPECT_FALSE(SoundOf(0).IsPlaying());
}

TEST_F(SoundTest, WaveFilesLoadThroughTheirChunksAndOthersAreReportedPerFile)
{
    // A 40-byte format body: the plain 16 bytes, then a two-byte extension size at byte 16, set to
    // 22 because 40 - 18 = 22 bytes follow it.
    std::string extensible = TestSupport::ToneWave(0.1f).substr(20, 16) + std::string(24, '\0');
    extensible[16] = 22;
    // Chunks before "data" must be stepped over by their size. The "junk" body has 3 bytes, so a
    // reader that forgets the padding byte would miss "data".
    const std::pair<const char*, std::string> loads[] = {
        {"list.wav", Reshaped(Chunk("LIST", std::string("INFOISFT\4\0\0\0gen\0", 16)))},
        {"fact.wav", Reshaped(Chunk("fact", std::string(4, '\2')) + Chunk("junk", "odd"))},
        {"long-fmt.wav", Reshaped("", extensible)},
        {"8bit.wav", TestSupport::ToneWave(0.1f, 11025, 1, 440, 12000, 8)},
        {"beyond-end.wav", Reshaped("", {}, 0x7FFFFFF0)},
    };
    for (const auto& [name, bytes] : loads) {
        Scratch.Write(name, bytes);
        TKarst3D_SoundInfo source(1, name);
        source.File = name;
        EXPECT_GE(Sound.CreateBuffer(source), 0) << name;
    }
    // Samples counts bytes: 0.1 s at 22050 Hz is 2205 samples of two bytes each.
    EXPECT_EQ(ReadWave(Reshaped("", {}, 0x7FFFFFF0), kDSBCapsEngineSound).Samples.size(), 2 * 2205u)
        << "a data chunk larger than the file holds what is there";

    std::string stereo = TestSupport::ToneWave(0.1f, 22050, 2);
    std::string float32 = TestSupport::ToneWave(0.1f).substr(20, 16);
    // Byte 0 is the low byte of the format tag, where 3 means floating-point samples instead of
    // PCM.
    float32[0] = 3;
    // Each file breaks one thing. "no-data.wav" stops at byte 36, which is 12 bytes of RIFF
    // header, 8 of chunk header and 16 of format body.
    const std::pair<const char*, std::string> fails[] = {
        {"stereo.wav", stereo},
        {"notes.wav", "RIFF but not a wave"},
        {"empty-data.wav", Reshaped("", {}, 0)},
        {"no-data.wav", TestSupport::ToneWave(0.1f).substr(0, 36)},
        {"float.wav", Reshaped("", float32)},
        {"slow.wav", TestSupport::ToneWave(0.1f, 50)},
    };
    for (const auto& [name, bytes] : fails) {
        Scratch.Write(name, bytes);
        TKarst3D_SoundInfo source(2, name);
        source.File = name;
        EXPECT_EQ(Sound.CreateBuffer(source), -1) << name;
        // The log line is the same whatever made the load fail; it speaks of mono even for a file
        // that is no wave at all.
        EXPECT_TRUE(Logged(std::string("LOG> Error loading sound. Check if ") + name + " is mono.")) << name;
    }
    // Failed loads leave no entry behind, so the sounds are just those of the first list.
    EXPECT_EQ(Sound.Buffers.size(), std::size(loads));
    TKarst3D_SoundInfo missing(3, "missing");
    missing.File = "Sound\\Gone.wav";
    EXPECT_EQ(Sound.CreateBuffer(missing), -1);
    EXPECT_FALSE(Logged("LOG> Error loading sound. Check if Sound\\Gone.wav is mono."))
        << "missing files fail silently";
    try {
        ReadWave(stereo, kDSBCapsEngineSound);
        FAIL();
    } catch (const ESoundError& error) {
        EXPECT_STREQ(error.what(), "3D sounds cannot be stereo");
    }
    EXPECT_NO_THROW(ReadWave(stereo, 0)) << "only 3D sounds must be mono";
    try {
        ReadWave("MThd", 0);
        FAIL();
    } catch (const ESoundError& error) {
        EXPECT_STREQ(error.what(), "Only .wav files can be used as DX sounds");
    }
}

// One source and one sound per file: a second play restarts it and never overlaps.
TEST_F(SoundTest, PlayFileKeepsOneSourcePerFile)
{
    // The file on disk is "Sound/Tone.wav", so the path is found despite the other case and the
    // backslash.
    const int32_t first = Sound.PlayFile("Sound\\TONE.wav", false, D3DXVECTOR3{5, 5, 5});
    ASSERT_EQ(first, 0);
    EXPECT_TRUE(Logged("LOG> Loaded and playing: "));
    EXPECT_TRUE(SoundOf(first).IsPlaying());
    EXPECT_EQ(Sound.Infos[0]->Name, "Sound\\TONE.wav");
    EXPECT_EQ(Sound.Infos[0]->Volume, 100);
    EXPECT_EQ(SoundOf(first).GetAttenuation(), 0);
    EXPECT_EQ(Sound.PlayFile("Sound\\TONE.wav", true, D3DXVECTOR3{}), first);
    EXPECT_TRUE(Logged("LOG> Playing: Sound\\TONE.wav"));
    EXPECT_EQ(Sound.Count(), 1);
    EXPECT_EQ(Sound.Buffers.size(), 1u);
    // This spelling reaches the same file on disk but matches no known source, so a second source
    // is made at index 1.
    EXPECT_EQ(Sound.PlayFile("sound/tone.WAV", false, D3DXVECTOR3{}), 1) << "names are compared as given";

    EXPECT_EQ(Sound.PlayFile("Sound\\Gone.wav", false, D3DXVECTOR3{}), -1);
    EXPECT_TRUE(Logged("ERROR> Error loading sound: Sound\\Gone.wav not found."));
    EXPECT_EQ(Sound.Count(), 2);

    // Disabling stops new files from being added, while a known file still returns its index.
    Sound.Enabled = false;
    EXPECT_EQ(Sound.PlayFile("Sound\\Blip.wav", false, D3DXVECTOR3{}), -1) << "disabled";
    EXPECT_EQ(Sound.PlayFile("Sound\\TONE.wav", false, D3DXVECTOR3{}), first) << "known files still answer";
}

// A play looks at the disk every time: a source whose file went away stays silent, and plays
// again once the file is back.
TEST_F(SoundTest, ASourceWhoseFileWentAwayStaysSilent)
{
    const int32_t index = Sound.PlayFile("Sound\\Blip.wav", false, D3DXVECTOR3{});
    ASSERT_EQ(index, 0);
    for (bool present : {false, true, false}) {
        // Stopping first keeps a sound left from the previous play from being taken for the new
        // one.
        SoundOf(index).Stop();
        if (present)
            Scratch.Write("Sound/Blip.wav", TestSupport::ToneWave(0.05f, 22050, 1, 880));
        else
            std::filesystem::remove(Scratch.Path() / "Sound" / "Blip.wav");
        Sound.Play(index);
        EXPECT_EQ(SoundOf(index).IsPlaying(), present);
    }
}

TEST_F(SoundTest, MapSourcesKeepTheirOwnSoundsWhenOneFileIsMissing)
{
    ASSERT_TRUE(Sound.LoadFromText("{?SOUNDS\n"
                                   "Sound=first;Vol=100;File=Sound\\Tone.wav;\n"
                                   "Sound=lost;Vol=100;File=Sound\\Gone.wav;\n"
                                   "Sound=third;Vol=100;File=Sound\\Blip.wav;\n"
                                   "END}\n"));
    Sound.CreateBuffers();
    // A missing file takes no slot in Buffers, so the indices part ways: source 2 has sound 1.
    // Playing source 2 must therefore start Buffers[1].
    EXPECT_EQ(Sound.Infos[0]->BufferIndex, 0);
    EXPECT_EQ(Sound.Infos[1]->BufferIndex, -1);
    EXPECT_EQ(Sound.Infos[2]->BufferIndex, 1);
    Sound.Play(2);
    EXPECT_TRUE(Sound.Buffers[1]->IsPlaying());
    EXPECT_FALSE(Sound.Buffers[0]->IsPlaying());
    // Index 1 is a source without a sound, and -1 and 3 lie outside the list; each must be ignored
    // without touching another sound.
    for (int32_t index : {1, -1, 3}) {
        Sound.Play(index);
        Sound.SetPosition(index, D3DXVECTOR3{});
    }
    EXPECT_FALSE(Sound.Buffers[0]->IsPlaying());
    Sound.CreateBuffers();
    EXPECT_EQ(Sound.Buffers.size(), 2u) << "sources that have a sound keep it";
    Sound.Clear();
    EXPECT_EQ(Sound.Count(), 0);
    EXPECT_TRUE(Sound.Buffers.empty());
}

// While active, an in-range position update restarts an ended sound, looping; one at the
// maximum distance or beyond stops it and keeps it active.
TEST_F(SoundTest, PositionUpdatesRestartOrStopAnActiveSound)
{
    const int32_t blip = Sound.PlayFile("Sound\\Blip.wav", false, D3DXVECTOR3{});
    TDXSoundLoop3D& sound = SoundOf(blip);
    // The sound has run out by itself, which leaves Active set. Only that flag lets the next
    // position update start it again.
    ASSERT_TRUE(WaitUntil([&] { return !sound.IsPlaying(); }));
    EXPECT_TRUE(sound.Active);
    Sound.SetPosition(blip, D3DXVECTOR3{100, 0, 0});
    EXPECT_TRUE(sound.IsPlaying());
    // The wait is three times the blip's 50 ms, so a sound still playing must be looping.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_TRUE(sound.IsPlaying()) << "looping now";
    // The limit itself is out of range: 10000 stops the sound and 9999 starts it again.
    Sound.SetPosition(blip, D3DXVECTOR3{0, 10000, 0});
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_TRUE(sound.Active);
    Sound.SetPosition(blip, D3DXVECTOR3{0, 0, 9999});
    EXPECT_TRUE(sound.IsPlaying());
    // StopAll clears Active, unlike a stop by distance, so later position updates no longer revive
    // the sound.
    Sound.StopAll();
    EXPECT_FALSE(sound.Active);
    Sound.SetPosition(blip, D3DXVECTOR3{});
    EXPECT_FALSE(sound.IsPlaying()) << "a stopped sound stays stopped";
}

TEST_F(SoundTest, TheSoundsSectionAndItsItemLines)
{
    // The load reports failure but keeps the source it had read. That is why "b" stands at index 1
    // below.
    EXPECT_FALSE(Sound.LoadFromText("{?SOUNDS\nSound=a;File=x.wav;\n")) << "no END} line";
    EXPECT_TRUE(Sound.LoadFromText("{?SOUNDS\n"
                                   "Sound=b;Pos=(100000,-200000,300000);Rot=(0,100000,0);Scale=(1,2,3);Vol=70;"
                                   "File=Sound\\b.wav;Colour=red;\n"
                                   "\n"
                                   "File=unnamed.wav;\n"
                                   "no equals here\n"
                                   "Sound=skipped;\n"
                                   "END}\n"));
    // The three are "a" from the first load, "b" and the unnamed file. The blank line, the line
    // without an equals sign and the item without a file add nothing.
    ASSERT_EQ(Sound.Count(), 3);
    const TKarst3D_SoundInfo& b = *Sound.Infos[1];
    EXPECT_EQ(b.Name, "b");
    // Coordinates are stored as whole numbers scaled by 100000, so -200000 reads as -2.
    ExpectVector(b.Position, 1, -2, 3, "Position");
    ExpectVector(b.Pos, 0, 0, 0, "sources keep their own position");
    ExpectVector(b.Rot, 0, 1, 0, "Rot");
    EXPECT_EQ(b.Volume, 70);
    EXPECT_EQ(b.File, "Sound\\b.wav");
    EXPECT_EQ(Sound.Infos[2]->Name.rfind("$SoundCreateFromFile", 0), 0u);
    // Saving writes the known keys back in scaled form; the unknown "Colour" is dropped.
    EXPECT_EQ(b.SaveToString(),
              "Sound=b;Pos=(100000,-200000,300000);Rot=(0,100000,0);Scale=(1,2,3);Vol=70;File=Sound\\b.wav;");
    // An unreadable number throws, unlike an unknown key or a missing volume.
    EXPECT_THROW(Sound.LoadFromText("{?SOUNDS\nSound=c;Vol=loud;\nEND}\n"), Platform::EConvertError);
}

TEST_F(SoundTest, LookupsTakeTheLastExactMatchAndIDsAreFresh)
{
    for (const char* name : {"x", "y", "x"})
        Sound.Add(name);
    EXPECT_EQ(Sound.IndexOfName("x"), 2);
    EXPECT_EQ(Sound.IndexOfName("X"), -1);
    EXPECT_EQ(Sound.IndexOfID(Sound.Infos[1]->ID), 1);
    EXPECT_EQ(Sound.IndexOfFile("nothing"), -1);
    EXPECT_EQ(Sound.AddSound("z", "Sound\\Missing.wav", D3DXVECTOR3{}, 50), -1);
    EXPECT_TRUE(Logged("LOG> Couldnt add soundinfo: File not found(Sound\\Missing.wav)"));
    // AddSound returns an ID, not an index, so it goes through IndexOfID. The failed add before it
    // left no entry, which makes this one index 3.
    const int32_t id = Sound.AddSound("z", "Sound\\Tone.wav", D3DXVECTOR3{1, 2, 3}, 50);
    EXPECT_EQ(Sound.IndexOfID(id), 3);
    ExpectVector(Sound.Infos[3]->Position, 1, 2, 3, "Position");
    // Adding a source only records it; its sound is made by a later CreateBuffers.
    EXPECT_EQ(Sound.Infos[3]->BufferIndex, -1);
    for (int i = 0; i < 50; ++i) {
        const int32_t fresh = Sound.NewID();
        EXPECT_TRUE(fresh >= 0 && fresh < 999999);
        EXPECT_EQ(Sound.IndexOfID(fresh), -1);
    }
}

// A sound played by name stands at the listener (both speakers alike); a source placed to
// the right is heard from the right.
const TestSupport::Scenario kPlacedSounds("Karst3DSound.PlacedSounds", [] {
    // The folder reaches the scenario through the environment, set by the test before it asks for
    // the recording.
    const char* folder = std::getenv("MORVALE_SOUNDS");
    TKarst3D_Sound sound(nullptr, folder != nullptr ? folder : "");
    if (!sound.Enabled || sound.PlayFile("Tone.wav", false, D3DXVECTOR3{}) != 0)
        return 1;
    // The 0.3 s tone ends within this wait, so the second sound starts at about 0.4 s and the two
    // never overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (sound.AddSound("right", "Right.wav", D3DXVECTOR3{1000, 0, 0}, 100) == -1)
        return 2;
    // The new source has no sound until this call, so it must come before Play. Play takes the
    // index, 1, and not the ID that AddSound returned.
    sound.CreateBuffers();
    sound.Play(1);
    // The sound object must outlive the second tone, or the recording would be cut short.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return 0;
});

TEST_F(SoundTest, PlayedSoundsAreHeardWhereTheyStand)
{
    Scratch.Write("Heard/Tone.wav", TestSupport::ToneWave(0.3f, 22050, 1, 440, 16000));
    Scratch.Write("Heard/Right.wav", TestSupport::ToneWave(0.3f, 22050, 1, 660, 16000));
    setenv("MORVALE_SOUNDS", (Scratch.Str() + "Heard/").c_str(), 1);
    const std::string recording = Scratch.Str() + "played.wav";
    ASSERT_EQ(TestSupport::RecordScenario("Karst3DSound.PlacedSounds", recording), 0);
    unsetenv("MORVALE_SOUNDS");
    const TestSupport::SoundRecording played = TestSupport::ReadRecording(recording);
    // The second tone should end at about 0.4 + 0.3 = 0.7 s; a shorter recording would not hold
    // both.
    ASSERT_GT(played.Seconds(), 0.7);
    // The window lies inside the first tone, clear of its start and end. Channel 0 is left and
    // channel 1 right.
    const double left = played.Level(0, 0.05, 0.25), right = played.Level(1, 0.05, 0.25);
    // Without a minimum level, two silent channels would pass as equal.
    EXPECT_GT(left, 1000.0);
    EXPECT_NEAR(left, right, left * 0.05) << "at the listener";
    // The second tone sounds from about 0.4 to 0.7 s, so this window leaves room for a late start.
    const double placedLeft = played.Level(0, 0.5, 0.65), placedRight = played.Level(1, 0.5, 0.65);
    EXPECT_GT(placedRight, 1000.0);
    EXPECT_GT(placedRight, 2 * placedLeft) << "to the right";
}
}
