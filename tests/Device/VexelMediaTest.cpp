/*
 * Runs the audio and video decoders on real files: waves written to a scratch folder and one video
 * from the game data. Each decoder is read to its end, rewound and read again, and files that are
 * not plain media must make the constructor throw.
 */
#include "VexelMedia.h"

#include "SoundTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Reads until the decoder returns 0 frames and gives the total. A frame is two samples, so the
// block of 4096 holds 2048 frames; when a list is passed, the samples are added to its end.
size_t FramesIn(TVexelAudioDecoder& decoder, std::vector<int16_t>* samples = nullptr)
{
    std::vector<int16_t> block(4096);
    size_t total = 0;
    while (size_t frames = decoder.Read(block.data(), block.size() / 2)) {
        total += frames;
        if (samples != nullptr)
            samples->insert(samples->end(), block.begin(), block.begin() + long(frames * 2));
    }
    return total;
}

TEST(VexelMedia, AudioComesOutAsStereoAtTheMixingRateFromTheStartAgainAfterARewind)
{
    TestSupport::ScratchDir scratch;
    scratch.Write("Mono.wav", TestSupport::ToneWave(0.5f, 22050, 1));
    scratch.Write("Sub/Stereo8.WAV", TestSupport::ToneWave(0.5f, 11025, 2, 440, 12000, 8));
    // The second name differs from the written file in case and uses a backslash, so the decoder
    // has to resolve such paths itself.
    for (const char* name : {"Mono.wav", "sub\\stereo8.wav"}) {
        TVexelAudioDecoder decoder(scratch.Str() + name);
        EXPECT_NEAR(decoder.Duration(), 0.5, 0.001) << name;
        std::vector<int16_t> samples;
        const size_t frames = FramesIn(decoder);
        // Resampling may add or lose a few frames at the ends, hence the margin of 64.
        EXPECT_NEAR(double(frames), 0.5 * TVexelAudioDecoder::kRate, 64) << name;
        std::vector<int16_t> tail(64);
        EXPECT_EQ(decoder.Read(tail.data(), 32), 0u) << name << ": the end stays the end";
        ASSERT_TRUE(decoder.Rewind()) << name;
        EXPECT_EQ(FramesIn(decoder, &samples), frames) << name;
        int peak = 0;
        for (size_t i = 0; i + 1 < samples.size(); i += 2) {
            EXPECT_EQ(samples[i], samples[i + 1]) << name << ": both channels alike";
            peak = std::max(peak, std::abs(int(samples[i])));
        }
        // Rules out silence, which would pass the check for equal channels.
        EXPECT_GT(peak, 5000) << name;
    }
}

// A media file is never a pointer to more media: lists and playlists that would open
// other files, and names that read as other protocols, do not open.
TEST(VexelMedia, PlaylistsListsAndOtherProtocolsAreRefused)
{
    TestSupport::ScratchDir scratch;
    scratch.Write("inner.wav", TestSupport::ToneWave(0.2f));
    const std::pair<const char*, const char*> pointers[] = {
        {"list.ffconcat", "ffconcat version 1.0\nfile inner.wav\n"},
        {"list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ninner.wav\n#EXT-X-ENDLIST\n"},
        {"list.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 5004 RTP/AVP 0\n"},
        {"notes.wav", "these are not samples"},
    };
    for (const auto& [name, text] : pointers) {
        scratch.Write(name, text);
        EXPECT_THROW(TVexelAudioDecoder(scratch.Str() + name), EVexelMediaError) << name;
        EXPECT_THROW(TVexelVideoDecoder(scratch.Str() + name), EVexelMediaError) << name;
    }
    EXPECT_THROW(TVexelAudioDecoder("concat:" + scratch.Str() + "inner.wav|" + scratch.Str() + "inner.wav"),
                 EVexelMediaError);
    EXPECT_THROW(TVexelAudioDecoder(scratch.Str() + "missing.wav"), EVexelMediaError);
    // The counterpart to the refusals: the file that the lists point to does open by itself.
    EXPECT_NO_THROW(TVexelAudioDecoder(scratch.Str() + "inner.wav"));
    EXPECT_THROW(TVexelVideoDecoder(scratch.Str() + "inner.wav"), EVexelMediaError) << "no video stream";
}

TEST(VexelMedia, VideoFramesComeTimedAndOpaque)
{
    TVexelVideoDecoder decoder(TestSupport::GameDataDir() + "Video\\Broadcast.mpg");
    ASSERT_EQ(decoder.Width(), 640);
    ASSERT_EQ(decoder.Height(), 360);
    // 0.04 seconds a frame is 25 frames a second, so the 100 frames counted below last 4 seconds.
    EXPECT_DOUBLE_EQ(decoder.FrameDuration(), 0.04);
    EXPECT_EQ(decoder.Picture()[3], 255) << "opaque black before the first frame";
    EXPECT_FALSE(decoder.ShowFrame()) << "nothing decoded yet";
    int frames = 0;
    double last = -1;
    // NextFrame moves on and sets the time; the picture is filled separately by ShowFrame, so
    // frames can be passed over without converting them.
    while (decoder.NextFrame()) {
        EXPECT_NEAR(decoder.FrameTime(), frames * 0.04, 1e-9);
        EXPECT_GT(decoder.FrameTime(), last);
        last = decoder.FrameTime();
        ++frames;
    }
    EXPECT_EQ(frames, 100);
    ASSERT_TRUE(decoder.Rewind());
    ASSERT_TRUE(decoder.NextFrame());
    EXPECT_EQ(decoder.FrameTime(), 0) << "the first frame again";
    ASSERT_TRUE(decoder.ShowFrame());
    // The pixel in row 72, column 40, at four bytes per pixel: (72 * 640 + 40) * 4 is byte 184480.
    // The fourth byte is the opacity.
    const uint8_t* white = decoder.Picture() + (72 * 640 + 40) * 4;
    EXPECT_GT(white[0], 230);
    EXPECT_GT(white[2], 230);
    EXPECT_EQ(white[3], 255);
}
}
