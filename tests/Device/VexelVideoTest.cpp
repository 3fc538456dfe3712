// The video component on the headless device, with the committed broadcast clip (640 x 360,
// 25 frames a second, 100 frames): colour bars on top, a bar along the bottom edge that
// fills from the left over the clip (frame n fills 6.4 (n + 1) pixels), on a clock the
// tests move by hand.
#include "VexelVideo.h"

#include "Engine/Karst3DHeadlessScreen.h"
#include "PlatformMessageBox.h"
#include "TestSupport.h"
#include "VexelMedia.h"
#include "VexelRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// Sample points inside the clip: two columns within the colour bars at height 72, and a row six
// lines above the bottom edge that runs through the progress bar.
constexpr int kRedBarX = 440, kWhiteBarX = 40, kBarsY = 72, kProgressY = 354;

class VexelVideoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the test framework skip the test body, so no test runs
        // without a device.
        ASSERT_TRUE(Headless.Dev);
        Video.SetVexelScreen(&Screen);
        // Reads Now at each call, so a test moves the video's time by assigning the member.
        Video.Clock = [this] { return Now; };
    }

    void OpenClip() { Video.Open(TestSupport::GameDataDir() + "Video\\Broadcast.mpg"); }
    // The texel of level 0 of the current texture.
    uint32_t Texel(int x, int y) const
    {
        D3DLOCKED_RECT locked{};
        if (!Video.Texture || FAILED(Video.Texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return 0xDEADBEEF;
        // Pitch is the length of a row in bytes and may exceed the width, so the row offset is
        // Pitch / 4 texels of 32 bits and not the texture's width.
        uint32_t texel = static_cast<const uint32_t*>(locked.pBits)[y * (locked.Pitch / 4) + x];
        Video.Texture->UnlockRect(0);
        return texel;
    }
    // The frame the texture shows, read off the bar along the bottom.
    int ShownFrame() const
    {
        // Counts lit columns by their blue byte and turns the fill rule round. Frame 50 fills
        // 326.4 pixels; 326 / 6.4 is 50.9, which rounds to 51 and gives 50. An empty bar gives -1.
        int filled = 0;
        while (filled < 640 && (Texel(filled, kProgressY) & 0xFF) > 128)
            ++filled;
        return static_cast<int>(std::lround(filled / 6.4)) - 1;
    }
    // Updates until the picture stops changing (frames are caught up a few at a time).
    void UpdateAt(double seconds)
    {
        // Updates the fixture's Video and no other, so a test with a second video has to update
        // that one itself.
        Now = seconds;
        for (int i = 0; i < 5; ++i)
            Video.Update();
    }

    // Declared before Video and so destroyed after it, which keeps the device and the screen alive
    // for as long as the video may hold a texture.
    HeadlessScreen Headless;
    TVexelScreen& Screen = Headless.Screen;
    TVexelVideo Video{nullptr};
    double Now = 100;
};

TEST(VexelVideoUnits, NextPowerOfTwo)
{
    // Zero and negative sizes give 1, an exact power stays as it is, and one more than a power
    // goes to the next: 513 to 1024.
    const std::pair<int32_t, uint32_t> table[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {512, 512}, {513, 1024}};
    for (const auto& [n, expected] : table)
        EXPECT_EQ(NextPowerOfTwo(n), expected) << n;
}

TEST_F(VexelVideoTest, TheFrameSitsAtTheTopLeftOfAPowerOfTwoTexture)
{
    EXPECT_EQ(Video.TextureScaleU, 1.0f);
    OpenClip();
    EXPECT_TRUE(Video.Opened);
    EXPECT_FALSE(Video.Playing);
    EXPECT_EQ(Video.VideoWidth, 640);
    EXPECT_EQ(Video.VideoHeight, 360);
    // The scales are the part of the texture the picture covers: 640 / 1024 = 0.625 and 360 / 512
    // = 0.703125.
    EXPECT_FLOAT_EQ(Video.TextureScaleU, 0.625f);
    EXPECT_FLOAT_EQ(Video.TextureScaleV, 0.703125f);
    Video.Play();
    Video.Update();
    ASSERT_TRUE(Video.Texture);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(Video.Texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 1024u);
    EXPECT_EQ(desc.Height, 512u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
    // 1024 halves to 1 in ten steps, which makes eleven levels with the first.
    EXPECT_EQ(Video.Texture->GetLevelCount(), 11u) << "a full mip chain";
    // The top byte is masked off here because an X8R8G8B8 texture gives it no meaning.
    EXPECT_GT(Texel(kWhiteBarX, kBarsY) & 0xFFFFFF, 0xE0E0E0u);
    EXPECT_EQ(Texel(800, 100) & 0xFFFFFF, 0u) << "padding to the right";
    EXPECT_EQ(Texel(100, 400) & 0xFFFFFF, 0u) << "padding below";
}

// Frames follow the clock since Play, not the number of binds; a stopped video holds.
TEST_F(VexelVideoTest, FramesFollowTheTimePlayedNotTheBinds)
{
    OpenClip();
    Video.Play();
    UpdateAt(100);
    EXPECT_EQ(ShownFrame(), 0);
    IDirect3DTexture9* first = Video.Texture.Get();
    // A frame lasts 0.04 s, so 0.02 s is still within the first one.
    UpdateAt(100.02);
    EXPECT_EQ(ShownFrame(), 0) << "many binds within one frame's time";
    EXPECT_EQ(Video.Texture.Get(), first) << "the same picture keeps its texture";
    UpdateAt(102);
    EXPECT_EQ(ShownFrame(), 50);
    Video.Stop();
    UpdateAt(150);
    EXPECT_EQ(ShownFrame(), 50) << "stopped";
    // Resumed at 150 with 50 frames played. One second adds 25, giving 75; the 48 seconds spent
    // stopped do not count.
    Video.Play();
    UpdateAt(151);
    EXPECT_EQ(ShownFrame(), 75) << "goes on from where it stopped";
}

// A picture written into a texture made for an earlier one equals, level by level, the
// texture the utility library makes for it.
TEST_F(VexelVideoTest, ARenewedTextureMatchesAFreshOne)
{
    TVexelVideo fresh(nullptr);
    fresh.SetVexelScreen(&Screen);
    fresh.Clock = [this] { return Now; };
    for (TVexelVideo* video : {&Video, &fresh}) {
        video->Open(TestSupport::GameDataDir() + "Video\\Broadcast.mpg");
        video->Play();
    }
    // Video makes its texture at the first time and rewrites it at the later ones. The other video
    // has its first update at 101.52, after 1.52 * 25 = 38 frames, so its texture is made new for
    // the same picture.
    for (double at : {100.0, 100.5, 101.0, 101.52})
        UpdateAt(at);
    fresh.Update();
    fresh.Update();
    ASSERT_TRUE(Video.Texture && fresh.Texture);
    ASSERT_EQ(Video.Texture->GetLevelCount(), fresh.Texture->GetLevelCount());
    for (UINT level = 0; level < Video.Texture->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        Video.Texture->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT renewed, made;
        ASSERT_EQ(Video.Texture->LockRect(level, &renewed, nullptr, D3DLOCK_READONLY), D3D_OK);
        ASSERT_EQ(fresh.Texture->LockRect(level, &made, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Compared row by row, because the two pitches may differ and the bytes past Width * 4 are
        // not part of the picture. The result is the number of rows that differ.
        int differing = 0;
        for (UINT y = 0; y < desc.Height; ++y)
            differing += std::memcmp(static_cast<uint8_t*>(renewed.pBits) + y * UINT(renewed.Pitch),
                                     static_cast<uint8_t*>(made.pBits) + y * UINT(made.Pitch), desc.Width * 4) != 0;
        Video.Texture->UnlockRect(level);
        fresh.Texture->UnlockRect(level);
        EXPECT_EQ(differing, 0) << "level " << level;
    }
}

TEST_F(VexelVideoTest, AtTheEndALoopedVideoStartsAgainAndAnUnloopedOneStops)
{
    OpenClip();
    Video.Play();
    UpdateAt(100);
    // 3.99 s * 25 = 99.75, which is still frame 99, the last of the hundred.
    UpdateAt(103.99);
    EXPECT_EQ(ShownFrame(), 99);
    UpdateAt(110);
    EXPECT_EQ(ShownFrame(), 99) << "the last frame stays";
    EXPECT_FALSE(Video.Playing);

    OpenClip();
    Video.Looped = true;
    Video.Play();
    UpdateAt(200);
    UpdateAt(203.99);
    EXPECT_EQ(ShownFrame(), 99);
    // Half a second past the end. Two single updates are used because the first meets the end and
    // the second starts the clip again.
    Now = 204.5;
    Video.Update();
    Video.Update();
    EXPECT_EQ(ShownFrame(), 0) << "the bind after the end";
    EXPECT_TRUE(Video.Playing);
    // One second after the restart at 204.5 gives frame 25. The half second by which the end was
    // overrun is not carried into the new round.
    UpdateAt(205.5);
    EXPECT_EQ(ShownFrame(), 25) << "timed from the new start";
}

// The key is the transparent colour in the framework's layout (red in the low byte) with
// full alpha: texels of exactly that colour become transparent black.
TEST_F(VexelVideoTest, ATransparentColourKeysOutItsTexels)
{
    OpenClip();
    Video.Play();
    Video.Update();
    // The key has to match exactly, so it is taken from the decoded picture instead of assuming
    // pure red.
    const uint32_t red = Texel(kRedBarX, kBarsY) & 0xFFFFFF;
    EXPECT_GT(red >> 16, 0xF0u);
    EXPECT_LT(red & 0xFFFF, 0x1010u);
    Video.Transparent = true;
    // The texture holds red in bits 16 to 23 and the key wants it in the low byte, so red and blue
    // change places: 0xFE0102 becomes 0x0201FE.
    Video.TransparentColor = (red >> 16) | (red & 0xFF00) | ((red & 0xFF) << 16);
    // The clock has not moved, so the change of key alone must make the video write its picture
    // again, in a format with alpha.
    Video.Update();
    D3DSURFACE_DESC desc;
    ASSERT_EQ(Video.Texture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(Texel(kRedBarX, kBarsY), 0u);
    EXPECT_EQ(Texel(kWhiteBarX, kBarsY) >> 24, 0xFFu);
    // With a key the padding is fully transparent too, not opaque black.
    EXPECT_EQ(Texel(800, 100), 0u);
    Video.Transparent = false;
    Video.Update();
    EXPECT_EQ(Texel(kRedBarX, kBarsY), 0xFF000000u | red);
}

TEST_F(VexelVideoTest, AFileThatIsNoVideoRaisesOutOfOpen)
{
    TestSupport::ScratchDir scratch;
    scratch.Write("Intro.avi", "not a video");
    EXPECT_THROW(Video.Open(scratch.Str() + "Intro.avi"), EVexelMediaError);
    EXPECT_THROW(Video.Open(scratch.Str() + "Missing.mpg"), EVexelMediaError);
    EXPECT_FALSE(Video.Opened);
    // After a failed Open, Play must not start anything and Update must not make a texture.
    Video.Play();
    Video.Update();
    EXPECT_FALSE(Video.Playing);
    EXPECT_FALSE(Video.Texture);
}

// The box comes once per video; later binds try again silently and succeed once they can.
TEST_F(VexelVideoTest, ATextureThatCannotBeMadeShowsOneBoxThenStopsAndRetries)
{
    Platform::ScopedRecordingMessageBoxes boxes;
    OpenClip();
    // Without a screen there is no device to make a texture on, which forces the failure.
    Video.SetVexelScreen(nullptr);
    Video.Play();
    for (int i = 0; i < 5; ++i)
        Video.Update();
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Caption, "Error");
    EXPECT_EQ(boxes.Shown[0].Text, "Error creating video texture");
    EXPECT_EQ(boxes.Shown[0].Kind, Platform::MessageBoxKind::mkError);
    EXPECT_FALSE(Video.Playing);
    EXPECT_FALSE(Video.Texture);
    Video.SetVexelScreen(&Screen);
    // Play is not called again: one update makes the texture although the failure has stopped the
    // video.
    Video.Update();
    EXPECT_TRUE(Video.Texture);
    EXPECT_EQ(boxes.Shown.size(), 1u);
}

TEST_F(VexelVideoTest, TheRectangleMovesWithItsSizeAndColoursWaitForASetter)
{
    Video.SetX(10);
    Video.SetWidth(100);
    // Moving X keeps the width, so the right-hand corners 1 and 2 go to 30 + 100 = 130.
    Video.SetX(30);
    EXPECT_EQ(Video.GetWidth(), 100);
    EXPECT_FLOAT_EQ(Video.Corners[1].X, 130);
    EXPECT_FLOAT_EQ(Video.Corners[2].X, 130);
    Video.SetY(5);
    Video.SetHeight(20);
    // The same holds downwards: -5 + 20 puts the lower edge at 15.
    Video.SetY(-5);
    EXPECT_EQ(Video.GetHeight(), 20);
    EXPECT_FLOAT_EQ(Video.Corners[3].Y, 15);
    EXPECT_EQ(Video.GetRed(), 255);
    EXPECT_EQ(Video.VertexColors[0], 0u) << "the constructor sets no colour";
    // The getters report 255 from the start, but the vertex colours stay 0 until a setter writes
    // them. Setting red then fills all four with the other components at 255, hence 0xFF10FFFF.
    Video.SetRed(0x10);
    for (uint32_t colour : Video.VertexColors)
        EXPECT_EQ(colour, 0xFF10FFFFu);
}

TEST_F(VexelVideoTest, TheScreenQuadTakesTheDeviceWithItsDefaultsAndFlipsItsCoordinates)
{
    Video.Initialize();
    TVexelRenderer& quad = *Video.Renderer;
    EXPECT_EQ(quad.Device.Get(), Headless.Dev.Get());
    const float corners[4][2] = {{0, 0}, {100.5f, 0}, {100.5f, 100.5f}, {0, 100.5f}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(quad.Vertices[k].X, corners[k][0]) << k;
        EXPECT_FLOAT_EQ(quad.Vertices[k].Y, corners[k][1]) << k;
        EXPECT_FLOAT_EQ(quad.Vertices[k].U, uv[k][0]) << k;
        EXPECT_FLOAT_EQ(quad.Vertices[k].V, uv[k][1]) << k;
        EXPECT_EQ(quad.Vertices[k].Color, 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(quad.Vertices[k].RHW, 1);
    }
    // SetMirror stores a flag and leaves the vertices alone, whereas SetFlip below rewrites them
    // at once. The mirror is taken back first so that the flip is seen by itself.
    quad.SetMirror(true);
    EXPECT_FLOAT_EQ(quad.Vertices[0].U, 0) << "a mirror waits for the next coordinates";
    quad.SetMirror(false);
    quad.SetFlip(true);
    // A flip swaps the upper and lower pairs: vertices 0 to 3 take the pairs 3, 2, 1 and 0.
    const float flipped[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(quad.Vertices[k].U, flipped[k][0]) << k;
        EXPECT_FLOAT_EQ(quad.Vertices[k].V, flipped[k][1]) << k;
    }
    quad.SetMirror(true);
    quad.SetTexCoords(0, 0, 1, 0, 1, 1, 0, 1);
    EXPECT_FLOAT_EQ(quad.Vertices[0].U, 1);
    EXPECT_FLOAT_EQ(quad.Vertices[0].V, 1) << "flipped and mirrored: vertex 0 takes pair 2";
    // Finalize drops the device but keeps the renderer object, so the reference taken above may
    // still be read.
    Video.Finalize();
    EXPECT_FALSE(quad.Device) << "the quad lets go of the device before a reset";
}
}
