// The texture kinds: the ".ntx" reader and frame animation, "{?TEXTURE" sections, blur,
// cube maps, render targets and their ".rtx" animation; pixel tests on the GL device.
#include "Karst3DEngine.h"
#include "D3D9.h"
#include "Karst3DLog.h"
#include "Karst3DRTAnimation.h"
#include "Karst3DShader.h"
#include "Karst3DTextures.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"
#include "PlatformMessageBox.h"
#include "TestSupport.h"
#include "TextureTestSupport.h"

#include <SDL2/SDL.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// The whole line has to match, including its "LOG> " or "ERROR> " prefix.
int CountLines(const std::string& line)
{
    const auto& lines = Karst3DLogForm().Lines();
    return int(std::count(lines.begin(), lines.end(), line));
}

// The default is transparent black, which TexelAt returns when the lock fails. The texels expected
// in these tests have a non-zero alpha, so a failed lock cannot pass for a right answer.
struct Rgba
{
    uint8_t R = 0, G = 0, B = 0, A = 0;
    bool operator==(const Rgba&) const = default;
};

// GoogleTest prints failed comparisons through this operator. The casts matter because a uint8_t
// would be written as a character.
std::ostream& operator<<(std::ostream& out, const Rgba& c)
{
    return out << "(" << int(c.R) << ", " << int(c.G) << ", " << int(c.B) << ", " << int(c.A) << ")";
}

// Level 0 texel read straight from the lock (not through the helpers under test).
Rgba TexelAt(IDirect3DTexture9* texture, int x, int y)
{
    D3DLOCKED_RECT locked;
    if (FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return {};
    // Rows are Pitch bytes apart, which may be more than width x 4. A texel is four bytes in the
    // order blue, green, red, alpha, so red is p[2].
    const auto* p = static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4;
    const Rgba c{p[2], p[1], p[0], p[3]};
    texture->UnlockRect(0);
    return c;
}

// The order of the members is also the order of their lifetimes: the caches take the scratch path
// when they are built, and the texture cache goes first at the end, while the shader list and the
// device it was initialised with still exist.
class KindsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Device.Recorder, nullptr);
        Karst3DLogForm().Clear();
        Cache.Initialize(Device.Screen.get(), &Shaders);
    }
    void TearDown() override { Karst3DLogForm().Clear(); }
    // Both caches are switched together, because a material file names a shader as well as images.
    void UseBase(const std::string& base)
    {
        Cache.BasePath = base;
        Shaders.BasePath = base;
    }
    // The cast relies on Add(tkStatic) making a static texture. Tests go on using an earlier
    // reference after adding more slots, so a texture must stay where it is when the cache grows.
    TKarst3D_StaticTexture& NewStatic()
    {
        return static_cast<TKarst3D_StaticTexture&>(*Cache.Get(Cache.Add(tkStatic)));
    }
    // Tests that write texels with the helpers ask this first, so a device fault shows up there
    // and not as a wrong blur or colour.
    bool TexelsWork() { return TexelHelpersWork(Device.Inner.Get()); }

    HeadlessTextureDevice Device;
    TestSupport::ScratchDir Scratch;
    TKarst3D_ShaderList Shaders{Scratch.Str()};
    TKarst3D_Textures Cache{Scratch.Str()};
};

// Update takes seconds, while times are kept in milliseconds. Frames of 100, 200 and 300 cover 0
// to 100, 100 to 300 and 300 to 600, and the start of a range belongs to the new frame. At 450
// another 0.15 s reaches 600, the full length, which wraps to 0 and shows frame 10 again.
TEST(Karst3DMultiTexture, FrameAnimation)
{
    TKarst3D_MultiTexture material;
    material.Animation = {{"a", 10, 100}, {"b", 11, 200}, {"c", 12, 300}};
    const struct
    {
        float Step;
        int32_t Frame;
        float Time;
    } steps[] = {{0.05f, 10, 50}, {0.1f, 11, 150}, {0.15f, 12, 300}, {0.15f, 12, 450}, {0.15f, 10, 0}, {0.1f, 11, 100}};
    for (const auto& step : steps) {
        material.Update(step.Step);
        EXPECT_EQ(material.CurrentFrameTexture, step.Frame) << step.Time;
        EXPECT_FLOAT_EQ(material.AnimationTime, step.Time);
    }
    // Frames that take no time keep the frame shown; no frames change nothing.
    material.Animation = {{"a", 20, 0}, {"b", 21, 0}};
    // The total length is 0 here, so there is no range to wrap the time into. Frame 11 is what the
    // last step of the table left.
    material.Update(1);
    EXPECT_EQ(material.CurrentFrameTexture, 11);
    material.Animation.clear();
    material.Update(1);
    EXPECT_EQ(material.CurrentFrameTexture, 11);
}

TEST_F(KindsTest, MaterialFile)
{
    UseBase(TestSupport::FixtureDir() + "Textures/");
    const int32_t index = Cache.Load("Full.ntx");
    auto& m = static_cast<TKarst3D_MultiTexture&>(*Cache.Get(index));
    EXPECT_TRUE(m.Loaded);
    EXPECT_EQ(m.Name, "Full.ntx");
    EXPECT_EQ(m.BlendMode, 2);
    EXPECT_FALSE(m.ZWrite);
    EXPECT_TRUE(m.AlphaTest);
    EXPECT_FALSE(m.UseAnimation);
    EXPECT_EQ(m.ShaderIndex, -1);
    // A missing shader is not an error for the material: it logs one line, keeps index -1 and
    // loads the rest.
    EXPECT_EQ(CountLines("LOG> Shader file not exists: Shaders\\Missing.nps"), 1);
    // Colour values above 1 are kept as they are, and GetMaterial below hands the same 1.5 on.
    EXPECT_EQ((std::vector<float>{m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a}),
              (std::vector<float>{1.5f, 0.5f, 1, 1}));
    EXPECT_EQ((std::vector<float>{m.Ambient.r, m.Ambient.b, m.Ambient.a}), (std::vector<float>{0, 0.25f, 1}));
    EXPECT_EQ((std::vector<float>{m.Specular.r, m.Specular.a, m.Emissive.g}), (std::vector<float>{1, 0, 0}));
    EXPECT_FLOAT_EQ(m.Power, 2);
    EXPECT_EQ(m.GetMaterial().Diffuse.r, 1.5f);

    // Loading the material also loaded the images it names into the same cache, so they can be
    // found by name afterwards. The index is needed for the stage and animation checks that
    // follow.
    const int32_t red = Cache.IndexOfName("Images\\Red.bmp");
    ASSERT_GE(red, 0);
    EXPECT_TRUE(m.Stages[0].Enabled);
    EXPECT_EQ(m.Stages[0].TextureIndex, red);
    EXPECT_EQ(m.Stages[0].BlendMode, 44); // 300 in a byte
    EXPECT_EQ(m.Stages[0].TextureCoor, 5);
    EXPECT_FLOAT_EQ(m.Stages[0].Mat00, 1);
    EXPECT_FLOAT_EQ(m.Stages[0].Offset, -0.5f);
    EXPECT_EQ(m.Stages[1].TextureIndex, 0); // missing: slot 0
    EXPECT_FALSE(m.Stages[2].Enabled);

    // Animation0 and Animation1 are read; the missing Animation2 ends the list.
    ASSERT_EQ(m.Animation.size(), 2u);
    EXPECT_EQ(m.Animation[0].TextureIndex, red); // the name in other letter case
    EXPECT_EQ(m.Animation[0].TimeToShow, 100);
    EXPECT_EQ(m.Animation[1].TextureIndex, Cache.IndexOfName("Images\\Blue.bmp"));
    EXPECT_EQ(m.Animation[1].TimeToShow, 250);
}

TEST_F(KindsTest, TheGamesMaterialLoadsWithItsImage)
{
    // The material and its image are named from "Data\\" on, so the base path is the parent of the
    // data folder.
    UseBase(TestSupport::GameDataDir() + "../");
    const int32_t index = Cache.Load("Data\\Textures\\Weapons\\Gun.ntx");
    ASSERT_GE(index, 0);
    auto& gun = static_cast<TKarst3D_MultiTexture&>(*Cache.Get(index));
    EXPECT_TRUE(gun.Loaded);
    EXPECT_TRUE(gun.ZWrite);
    EXPECT_EQ(gun.Emissive.g, 1.0f);
    // Follows the stage's index back into the cache, which proves that the stage refers to a
    // loaded image and not only to a valid number.
    const TKarst3D_Texture* image = Cache.Get(gun.Stages[0].TextureIndex);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Name, "Data\\Textures\\Weapons\\Gun.tga");
    EXPECT_TRUE(image->Loaded);
}

// Numbers in a material are whole, so 1.5 is refused, and the message names the file, the section
// and the key. The slot is added before the file is read and stays behind after the exception,
// unloaded and with an empty name. Code that walks the cache must therefore expect unloaded slots.
TEST_F(KindsTest, MalformedMaterialNumberLeavesAnUnloadedSlot)
{
    Scratch.Write("bad.ntx", "[Material]\nPower=1.5\n");
    EXPECT_THAT([this] { Cache.Load("bad.ntx"); },
                testing::ThrowsMessage<Platform::EConvertError>(
                    testing::StrEq("bad.ntx, [Material] Power: '1.5' is not a valid integer value")));
    ASSERT_EQ(Cache.Count(), 1);
    EXPECT_FALSE(Cache.Get(0)->Loaded);
    EXPECT_EQ(Cache.Get(0)->Name, "");
}

TEST_F(KindsTest, InlineTextureSections)
{
    ASSERT_TRUE(TexelsWork()) << "a texel written with SetTexturePixel reads back with GetTexturePixel";
    const std::string text = Platform::ReadFile(TestSupport::FixtureDir() + "Textures/Inline.map").value();
    const std::vector<std::string> lines = Platform::SplitLines(text);
    // Both bounds are inclusive and count from 0. A section has to be passed with its header and
    // end lines, because the reader leaves out the first and the last line it is given.
    auto section = [&](size_t from, size_t to) {
        std::string s;
        for (size_t i = from; i <= to; ++i)
            s += lines[i] + "\n";
        return s;
    };
    TKarst3D_StaticTexture& checker = NewStatic();
    checker.LoadFromText(section(1, 10));
    ASSERT_TRUE(checker.Loaded);
    EXPECT_EQ(checker.Name, "Inline\\Checker");
    // Every code of a row is read, the last one included; what lies outside is skipped.
    EXPECT_EQ(TexelAt(checker.Texture.Get(), 0, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(TexelAt(checker.Texture.Get(), 1, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(TexelAt(checker.Texture.Get(), 0, 1), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(TexelAt(checker.Texture.Get(), 1, 1), (Rgba{255, 255, 255, 255}));

    TKarst3D_StaticTexture& alpha = NewStatic();
    alpha.LoadFromText(section(11, 18));
    ASSERT_TRUE(alpha.Loaded);
    // This section's colour carries its own alpha of 128, while the texels after it come out
    // opaque.
    EXPECT_EQ(TexelAt(alpha.Texture.Get(), 0, 0), (Rgba{255, 0, 0, 128}));
    EXPECT_EQ(TexelAt(alpha.Texture.Get(), 1, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(TexelAt(alpha.Texture.Get(), 2, 0), (Rgba{0, 255, 0, 255}));

    // The lower mip level is the average of level 0.
    ASSERT_EQ(checker.Texture->GetLevelCount(), 2u);
    // Level 1 of a 2 x 2 texture is a single texel, so it lies at the start of the locked bits.
    // White, black, red and white average to (255 + 0 + 255 + 255) / 4 = 191.25 in red, stored as
    // 191, and to 510 / 4 = 127.5 in green and blue, stored as 128.
    D3DLOCKED_RECT locked;
    ASSERT_EQ(checker.Texture->LockRect(1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* texel = static_cast<const uint8_t*>(locked.pBits);
    EXPECT_EQ((Rgba{texel[2], texel[1], texel[0], texel[3]}), (Rgba{191, 128, 128, 255}));
    checker.Texture->UnlockRect(1);
}

TEST_F(KindsTest, InlineTextureFailures)
{
    // Data before the size: the creation fails and the rows are ignored.
    TKarst3D_StaticTexture& early = NewStatic();
    // The texture is created when the "data=" line is reached. Width and height are still unset at
    // that point, and the values that follow come too late to start a second attempt.
    early.LoadFromText("{?TEXTURE\nname=x\ndata=\nwidth=2\nheight=2\ncol=WW\nEND}\n");
    EXPECT_FALSE(early.Loaded);
    EXPECT_FALSE(early.Texture);
    // Bad numbers and pixel codes are conversion errors.
    EXPECT_THROW(NewStatic().LoadFromText("{?TEXTURE\nwidth=two\nEND}\n"), Platform::EConvertError);
    // "FF00" is too short for a hex colour, and in the next case "G" is not a hex digit. Both are
    // refused where the row is read, after the texture was created.
    EXPECT_THROW(NewStatic().LoadFromText("{?TEXTURE\nwidth=2\nheight=1\ndata=\ncol=FF00\nEND}\n"),
                 Platform::EConvertError);
    EXPECT_THROW(NewStatic().LoadFromText("{?TEXTURE\nwidth=2\nheight=1\ndata=\ncol=GG0000\nEND}\n"),
                 Platform::EConvertError);
    // Too short to have a body; the header and end lines themselves are never read.
    TKarst3D_StaticTexture& empty = NewStatic();
    empty.LoadFromText("width=2\nheight=2\ndata=\n");
    EXPECT_FALSE(empty.Loaded);
    // Above 1024 on either side is an error of the section; nothing is created.
    for (const char* size : {"width=2000000000\nheight=2000000000", "width=1025\nheight=1", "width=1\nheight=1025"}) {
        // The limit applies to each side and not to the area, so 1025 x 1 is refused although it
        // is small. The check has to come before any multiplication, as 2000000000 x 2000000000
        // does not fit in 32 or even 61 bits of a size.
        TKarst3D_StaticTexture& huge = NewStatic();
        EXPECT_THROW(huge.LoadFromText(std::string("{?TEXTURE\n") + size + "\ndata=\ncol=W\nEND}\n"), std::length_error)
            << size;
        EXPECT_FALSE(huge.Loaded);
        EXPECT_FALSE(huge.Texture);
    }
    // 1024 itself is allowed. A section without pixel rows still gives a loaded texture.
    TKarst3D_StaticTexture& largest = NewStatic();
    largest.LoadFromText("{?TEXTURE\nwidth=1024\nheight=1024\ndata=\nEND}\n");
    EXPECT_TRUE(largest.Loaded);
}

TEST_F(KindsTest, TheMapReaderHandsTextureSectionsToNewSlots)
{
    TKarst3D_Engine engine(nullptr, Scratch.Str());
    engine.Initialize(nullptr, 64, 64, 32);
    // From here on the engine creates textures on the fixture's device. The pointer is set back to
    // null at the end of the test, before the engine is destroyed.
    engine.Screen->Device = Device.Recorder.get();
    const std::string text = Platform::ReadFile(TestSupport::FixtureDir() + "Textures/Inline.map").value();
    // The engine may have textures of its own after Initialize, so the checks count from here and
    // not from 0.
    const int32_t before = engine.Textures->Count();
    EXPECT_TRUE(engine.LoadMapFromText(text, "inline.map"));
    EXPECT_EQ(engine.Textures->Count(), before + 2);
    EXPECT_EQ(engine.Textures->IndexOfName("inline\\checker"), before);
    EXPECT_TRUE(engine.Textures->Get(before + 1)->Loaded);
    // A texture section too large for an inline texture fails the map like a bad number.
    Platform::ScopedRecordingMessageBoxes boxes;
    // 8192 is above the limit of 1024, and the exception from the section does not leave
    // LoadMapFromText: the caller gets false and one message box is shown. The boxes are recorded
    // so that the test does not wait for a click.
    EXPECT_FALSE(engine.LoadMapFromText("Karst3D v0.9 (DX9.2006)\n{?TEXTURE\nname=big\nwidth=8192\nheight=8192\n"
                                        "data=\nEND}\n",
                                        "big.map"));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "Critical error: Error in map file!");
    // The application object is shared by the process, so a request to terminate must not stay
    // behind for later tests.
    Platform::Application::Instance().ClearTerminate();
    engine.Screen->Device = nullptr;
}

// The "render" event draws its quad with the renderer the engine gave its texture cache.
TEST_F(KindsTest, TheRenderEventDrawsWithTheEnginesRenderer)
{
    TKarst3D_Engine engine(nullptr, Scratch.Str());
    engine.Initialize(nullptr, 64, 64, 32);
    // The "render" line stands there twice, and each one becomes an event of its own. Two quads of
    // two triangles make the four polygons expected below.
    Scratch.Write("monitor.rtx", "width=16\nheight=16\nrender=yes\nrender=yes\n");
    const int32_t monitor = engine.Textures->Load("monitor.rtx");
    auto* target = dynamic_cast<TKarst3D_RenderTarget*>(engine.Textures->Get(monitor));
    ASSERT_NE(target, nullptr);
    // Without a texture the animation is skipped, and the count below would fail for a reason that
    // has nothing to do with the renderer.
    ASSERT_TRUE(target->Texture);
    const int32_t before = engine.Render->GetPolyCount();
    engine.Textures->Update(0.1f);
    EXPECT_EQ(engine.Render->GetPolyCount(), before + 4) << "two quads of two triangles";

    // A cache without a renderer plays the other events and draws nothing.
    Scratch.Write("blank.rtx", "width=16\nheight=16\nrender=yes\n");
    const int32_t blank = Cache.Load("blank.rtx");
    ASSERT_TRUE(dynamic_cast<TKarst3D_RenderTarget&>(*Cache.Get(blank)).Texture);
    // Nothing is checked after this call; the test passes when it returns without a renderer to
    // draw with.
    Cache.Update(0.1f);
}

TEST_F(KindsTest, BlurWorksInPlace)
{
    ASSERT_TRUE(TexelsWork()) << "a texel written with SetTexturePixel reads back with GetTexturePixel";
    TKarst3D_StaticTexture& texture = NewStatic();
    ASSERT_TRUE(texture.CreateEmpty(Device.Screen.get(), 4, 4, "blur"));
    // The contents of the texture are set in full first, so the sums below depend only on the two
    // bright texels.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            SetTexturePixel(texture.Texture.Get(), x, y, 0, 0, 0, 255);
    SetTexturePixel(texture.Texture.Get(), 2, 1, 250, 0, 0, 255);
    SetTexturePixel(texture.Texture.Get(), 1, 3, 7, 0, 0, 255);
    // Each inner texel becomes the sum of itself and its four direct neighbours divided by 5, with
    // the fraction dropped: 57 / 5 gives 11 and 71 / 5 gives 14. The border is read but not
    // written, so (2,0) stays 0 beside the 250 and (1,3) keeps its 7. Swapping the loops or
    // blurring from a copy would change these numbers.
    texture.Blur();
    // In the order x outer, y inner, with the left and upper neighbours already blurred:
    // (1,1) = 250/5, (1,2) = (7 + 50)/5, (2,1) = (250 + 50)/5, (2,2) = (11 + 60)/5.
    EXPECT_EQ(TexelAt(texture.Texture.Get(), 1, 1), (Rgba{50, 0, 0, 255}));
    EXPECT_EQ(TexelAt(texture.Texture.Get(), 1, 2), (Rgba{11, 0, 0, 255}));
    EXPECT_EQ(TexelAt(texture.Texture.Get(), 2, 1), (Rgba{60, 0, 0, 255}));
    EXPECT_EQ(TexelAt(texture.Texture.Get(), 2, 2), (Rgba{14, 0, 0, 255}));
    EXPECT_EQ(TexelAt(texture.Texture.Get(), 2, 0), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(TexelAt(texture.Texture.Get(), 1, 3), (Rgba{7, 0, 0, 255}));

    // A texture two texels wide has no inner column, so the blur must leave it as it is and not
    // reach outside.
    TKarst3D_StaticTexture& thin = NewStatic();
    ASSERT_TRUE(thin.CreateEmpty(Device.Screen.get(), 2, 8, "thin"));
    SetTexturePixel(thin.Texture.Get(), 1, 4, 200, 0, 0, 255);
    thin.Blur();
    EXPECT_EQ(TexelAt(thin.Texture.Get(), 1, 4), (Rgba{200, 0, 0, 255}));
}

TEST_F(KindsTest, CubeMapFaces)
{
    UseBase(TestSupport::FixtureDir() + "Textures/");
    const int32_t index = Cache.Load("Sky.ctx");
    auto& cube = static_cast<TKarst3D_CubeTexture&>(*Cache.Get(index));
    EXPECT_TRUE(cube.Loaded);
    EXPECT_EQ(cube.Size, 4);
    ASSERT_TRUE(cube.CubeTexture);
    // Faces 0 to 2 are copied; 3 names a material, 4 nothing, 5 a missing file.
    EXPECT_EQ(CountLines("LOG> Copied surface!!"), 3);
    // The face keeps the name it was given even though a material has no surface to copy. The
    // material is still loaded into the cache, as the next line shows.
    EXPECT_EQ(cube.FaceNames[3], "Full.ntx");
    EXPECT_EQ(Cache.Get(Cache.IndexOfName("Full.ntx"))->Kind, tkMaterial);
    // Unbinding first makes sure that the bind below is a change and reaches the device. The
    // recorder is then cleared, so exactly one texture call is expected.
    Cache.SetTexture(-1);
    Device.Recorder->Calls.clear();
    Cache.SetTexture(index);
    EXPECT_EQ(Device.Recorder->Of("TEX"), (std::vector<DeviceCall>{TEX(0, cube.CubeTexture.Get())}));

    Cache.Get(index)->Unload();
    EXPECT_FALSE(cube.Loaded);
    EXPECT_EQ(cube.Size, 0);

    // Size 0: loaded, but there is nothing to bind.
    Scratch.Write("empty.ctx", "[Cube]\nTexture0=x.bmp\n");
    UseBase(Scratch.Str());
    const int32_t empty = Cache.Load("empty.ctx");
    EXPECT_TRUE(Cache.Get(empty)->Loaded);
    Device.Recorder->Calls.clear();
    Cache.SetTexture(empty);
    EXPECT_EQ(Device.Recorder->Of("TEX"), (std::vector<DeviceCall>{TEX(0, nullptr)}));
}

TEST_F(KindsTest, RenderTargetSizes)
{
    auto& target = static_cast<TKarst3D_RenderTarget&>(*Cache.Get(Cache.Add(tkRenderTarget)));
    EXPECT_TRUE(target.Loaded);
    EXPECT_EQ(target.Screen, Device.Screen.get());
    // A size that cannot be created drops the old texture, logs an error and clears Loaded. The
    // state is not final: the valid size further down brings the target back.
    target.SetSize(0, 0);
    EXPECT_FALSE(target.Loaded);
    EXPECT_FALSE(target.Texture);
    EXPECT_EQ(CountLines("ERROR> Failed to create render target texture"), 1);
    // Callers must check this result, since there is nothing to draw into without a texture.
    EXPECT_FALSE(target.BeginRender());
    target.SetSize(-5, 16);
    EXPECT_FALSE(target.Loaded);
    target.SetSize(32, 16);
    EXPECT_TRUE(target.Loaded);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(target.Texture->GetLevelDesc(0, &desc), D3D_OK);
    // Masked, because the usage may hold other flags too.
    EXPECT_EQ(desc.Usage & D3DUSAGE_RENDERTARGET, D3DUSAGE_RENDERTARGET);
    // Resources in the default pool do not survive a device reset, which is why the cache has
    // ReleaseVolatile and RestoreVolatile.
    EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
    target.Clear(); // not rendering: nothing
    EXPECT_TRUE(Device.Recorder->Of("CLEAR").empty());

    // An ".rtx" without a size: loaded, no texture, frames skipped.
    Scratch.Write("still.rtx", "clear=r=100000;\n");
    const int32_t still = Cache.Load("still.rtx");
    auto& script = static_cast<TKarst3D_RenderTarget&>(*Cache.Get(still));
    EXPECT_TRUE(script.Loaded);
    EXPECT_FALSE(script.Texture);
    ASSERT_NE(script.Animation, nullptr);
    // The event is kept although there is no texture to clear yet; only its playing is skipped.
    EXPECT_EQ(script.Animation->Events.size(), 1u);
    Cache.Update(0.1f);
    EXPECT_TRUE(Device.Recorder->Of("CLEAR").empty());

    Scratch.Write("broken.rtx", "clear=r=1;\n\nwidth=wide\n");
    EXPECT_THAT([this] { Cache.Load("broken.rtx"); },
                testing::ThrowsMessage<Platform::EConvertError>(
                    testing::StrEq("broken.rtx, line 3 (width): 'wide' is not a valid integer value")));
    // The slot of the failed script is the newest one, and it remains in the cache unloaded.
    EXPECT_FALSE(Cache.Get(Cache.Count() - 1)->Loaded);
}

TEST(Karst3DRenderTargetAnimation, ScriptReader)
{
    // No screen is given: the reader stores the size in the target without needing a device.
    TKarst3D_RenderTarget target(nullptr, nullptr);
    TKarst3D_RenderTargetAnimation animation(&target);
    // Size lines go to the target, where the later width of 128 replaces the 10. The remaining
    // keys add one event each, in the order of the text, which gives six. Lines that are blank or
    // have no equals sign are skipped.
    animation.LoadFromText("width=10\nheight=64\n\nno equals\nwidth=128\n"
                           "clear=r=100000;g=0;b=50000;a=100000\n"
                           "PAN=u=100000;V=50000;\n"
                           "blend=3\nrender=yes\nrotate=Speed=200000;\nwave=AmpU=1;AmpV=2;SpeedU=3;SpeedV=4;x=5;\n");
    EXPECT_EQ(target.Width, 128);
    EXPECT_EQ(target.Height, 64);
    ASSERT_EQ(animation.Events.size(), 6u);
    auto* clear = dynamic_cast<TKarst3D_RTAniEventClear*>(animation.Events[0].get());
    ASSERT_NE(clear, nullptr);
    EXPECT_EQ(clear->Red, 1.0f);
    EXPECT_EQ(clear->Blue, 0.5f);
    EXPECT_EQ(clear->Alpha, 0.0f); // the last pair has no ";"
    // The event name is matched in any letter case, since "PAN" works, but the names of its
    // parameters are not.
    auto* pan = dynamic_cast<TKarst3D_RTAniEventPan*>(animation.Events[1].get());
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->SpeedU, 0.0f); // names are compared exactly: "u" is not "U"
    EXPECT_EQ(pan->SpeedV, 0.5f);
    EXPECT_EQ(dynamic_cast<TKarst3D_RTAniEventBlendMode&>(*animation.Events[2]).Mode, 3);
    EXPECT_NE(dynamic_cast<TKarst3D_RTAniEventRender*>(animation.Events[3].get()), nullptr);
    EXPECT_EQ(dynamic_cast<TKarst3D_RTAniEventRotate&>(*animation.Events[4]).Speed, 2.0f);
    // Values are divided by 100000 here as well, so 1 becomes 0.00001. The unknown "x" is ignored.
    auto& wave = dynamic_cast<TKarst3D_RTAniEventWave&>(*animation.Events[5]);
    EXPECT_EQ((std::vector<float>{wave.AmpU, wave.AmpV, wave.SpeedU, wave.SpeedV}),
              (std::vector<float>{0.00001f, 0.00002f, 0.00003f, 0.00004f}));

    // What the events write reads back the same.
    TKarst3D_RenderTargetAnimation again(&target);
    // Goes through text once more and compares the saved lines, not the fields. Saving ends each
    // pair with ";", so no pair is lost on the second read; the alpha dropped above is saved as 0.
    std::string saved;
    for (const auto& event : animation.Events)
        saved += event->SaveToString() + "\n";
    again.LoadFromText(saved);
    ASSERT_EQ(again.Events.size(), 6u);
    for (size_t i = 0; i < again.Events.size(); ++i)
        EXPECT_EQ(again.Events[i]->SaveToString(), animation.Events[i]->SaveToString());
    EXPECT_EQ(animation.Events[0]->SaveToString(), "Clear=r=100000;g=0;b=50000;a=0;");

    EXPECT_THROW(again.LoadFromText("clear=r=1.5;"), Platform::EConvertError);
    EXPECT_THROW(again.LoadFromText("blend=x"), Platform::EConvertError);
}

TEST(Karst3DRenderTargetAnimation, QuadCoordinates)
{
    TKarst3D_UVQuad quad;
    TKarst3D_RenderTargetAnimation animation(nullptr);
    const TKarst3D_UVQuad defaults = animation.Quad;
    // The corners run (1,0), (1,1), (0,0), (0,1) in U and V. The arrays of the later checks use
    // the same order.
    EXPECT_EQ((std::vector<float>(defaults.U, defaults.U + 4)), (std::vector<float>{1, 1, 0, 0}));
    EXPECT_EQ((std::vector<float>(defaults.V, defaults.V + 4)), (std::vector<float>{0, 1, 0, 1}));
    EXPECT_EQ(defaults.Corners[1].y, -0.5f);

    TKarst3D_RTAniEventPan pan(nullptr);
    pan.SpeedU = 0.5f;
    quad = defaults;
    // Two steps of one second at 0.5 per second shift U by 1 in total, so 1 becomes 2 and 0
    // becomes 1. V has no speed and stays.
    pan.Apply(quad, 1);
    pan.Apply(quad, 1);
    EXPECT_FLOAT_EQ(quad.U[0], 2.0f);
    EXPECT_FLOAT_EQ(quad.U[2], 1.0f);
    EXPECT_FLOAT_EQ(quad.V[1], 1.0f);

    TKarst3D_RTAniEventRotate still(nullptr);
    // The panned quad has U + V sums of 2, 3, 1 and 2, and afterwards each sum is 1. The rotation
    // writes the coordinates anew from its angle and does not turn the ones it finds, so a pan
    // placed before it in a script has no effect.
    still.Apply(quad, 3);
    EXPECT_EQ(still.Angle, 0.0f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(quad.U[k] + quad.V[k], 1.0f);
    TKarst3D_RTAniEventRotate turn(nullptr);
    // One second at this speed is a quarter turn. Each corner then lies 1 away from the centre 0.5
    // on both axes, at 1.5 or -0.5, and the small tolerance covers the rounding of the sine and
    // cosine.
    turn.Speed = float(M_PI / 2);
    turn.Apply(quad, 1);
    const float u[] = {1.5f, 1.5f, -0.5f, -0.5f}, v[] = {-0.5f, 1.5f, -0.5f, 1.5f};
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(quad.U[k], u[k], 1e-6) << k;
        EXPECT_NEAR(quad.V[k], v[k], 1e-6) << k;
    }

    TKarst3D_RTAniEventWave flat(nullptr);
    // A speed without an amplitude gives no wave. The quad still holds the rotated coordinates at
    // this point, so getting the defaults back shows that the wave also starts from them and not
    // from the current values.
    flat.SpeedU = 3;
    flat.Apply(quad, 0.7f);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quad.U[k], defaults.U[k]);
        EXPECT_EQ(quad.V[k], defaults.V[k]);
    }
}

// A real device on an offscreen window: render targets and materials drawn and read back.
class KindsPixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        // Comes before the window is created, because SDL fixes a window's GL attributes at its
        // creation.
        D3D9PrepareWindow(false);
        Window = SDL_CreateWindow("textures", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(Window, nullptr) << SDL_GetError();
        // Direct3DCreate9 returns an object with one reference already held. Attach takes that one
        // over without adding another, so Reset frees the object.
        D3D = ComPtr<IDirect3D9>::Attach(Direct3DCreate9(D3D_SDK_VERSION));
        ASSERT_TRUE(D3D);
        D3DPRESENT_PARAMETERS params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_X8R8G8B8;
        params.hDeviceWindow = Window;
        params.EnableAutoDepthStencil = TRUE;
        params.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(D3D->CreateDevice(0, D3DDEVTYPE_HAL, Window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params,
                                    Dev.ReleaseAndGetAddressOf()),
                  D3D_OK);
        Screen = std::make_unique<TVexelScreen>(nullptr);
        Screen->Device = Dev.Get();
        Cache.Initialize(Screen.get(), &Shaders);
    }
    // The order matters: the textures are released while their device still lives, then the screen
    // lets go of the device, and the window goes last because the device draws to it. The null
    // checks are needed since TearDown also runs when an assertion stopped SetUp halfway.
    void TearDown() override
    {
        Cache.Clear();
        if (Screen)
            Screen->Device = nullptr;
        Dev.Reset();
        D3D.Reset();
        if (Window)
            SDL_DestroyWindow(Window);
        Karst3DLogForm().Clear();
    }
    // Pixel (x, y) of a surface the GPU holds, as A8R8G8B8.
    uint32_t ReadPixel(IDirect3DSurface9* surface, int x, int y)
    {
        // A render target in the default pool cannot be locked, so it is first copied to a system
        // memory surface of the same size.
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        ComPtr<IDirect3DSurface9> copy;
        EXPECT_EQ(Dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   copy.ReleaseAndGetAddressOf(), nullptr),
                  D3D_OK);
        EXPECT_EQ(Dev->GetRenderTargetData(surface, copy.Get()), D3D_OK);
        D3DLOCKED_RECT locked;
        // 0 is transparent black, which none of the expected colours equals, so a failed lock
        // still fails the test.
        if (FAILED(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            return 0;
        uint32_t value = 0;
        // The bytes blue, green, red, alpha read as one little-endian number give 0xAARRGGBB, the
        // form used in the expectations.
        std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        copy->UnlockRect();
        return value;
    }
    uint32_t BackBufferPixel(int x, int y)
    {
        ComPtr<IDirect3DSurface9> back;
        Dev->GetRenderTarget(0, back.ReleaseAndGetAddressOf());
        // The back buffer has no alpha channel, so its top byte means nothing and is set to
        // opaque.
        return ReadPixel(back.Get(), x, y) | 0xFF000000u;
    }

    SDL_Window* Window = nullptr;
    ComPtr<IDirect3D9> D3D;
    ComPtr<IDirect3DDevice9> Dev;
    std::unique_ptr<TVexelScreen> Screen;
    TestSupport::ScratchDir Scratch;
    TKarst3D_ShaderList Shaders{Scratch.Str()};
    TKarst3D_Textures Cache{Scratch.Str()};
};

TEST_F(KindsPixelTest, ScriptedRenderTargetIsClearedRedEveryFrame)
{
    Scratch.Write("red.rtx", "width=128\nheight=64\nclear=r=100000;g=0;b=0;a=100000;\n");
    auto& target = static_cast<TKarst3D_RenderTarget&>(*Cache.Get(Cache.Load("red.rtx")));
    ASSERT_TRUE(target.Texture);
    D3DSURFACE_DESC desc;
    target.Texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 128u);
    EXPECT_EQ(desc.Height, 64u);
    ComPtr<IDirect3DSurface9> back, level;
    // Kept from before the update, to be compared by pointer with the target that is bound
    // afterwards.
    Dev->GetRenderTarget(0, back.ReleaseAndGetAddressOf());
    Cache.Update(0.016f);
    target.Texture->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf());
    // (127, 63) is the far corner and lies outside the 64 pixel width of the window. It is red
    // only if the viewport was enlarged to the target for the clear.
    EXPECT_EQ(ReadPixel(level.Get(), 127, 63), 0xFFFF0000u);
    EXPECT_EQ(ReadPixel(level.Get(), 0, 0), 0xFFFF0000u);
    // The screen's target is back, with its whole viewport.
    ComPtr<IDirect3DSurface9> after;
    Dev->GetRenderTarget(0, after.ReleaseAndGetAddressOf());
    EXPECT_EQ(after.Get(), back.Get());
    D3DVIEWPORT9 viewport;
    Dev->GetViewport(&viewport);
    // The width is 64 again and not the 128 of the target, so later drawing on the screen is not
    // stretched.
    EXPECT_EQ(viewport.Width, 64u);

    // After a reset the target is made anew, empty, and the script fills it again.
    Cache.ReleaseVolatile();
    Cache.RestoreVolatile();
    ASSERT_TRUE(target.Texture);
    // Blue is a colour the script does not produce. Reading it back proves that the new texture
    // can be drawn to, and the red after the next update proves that the script ran and used its
    // own colour.
    target.ClearColor = {0, 0, 1, 1};
    // Clear works only between BeginRender and EndRender; outside that pair it does nothing.
    ASSERT_TRUE(target.BeginRender());
    target.Clear();
    target.EndRender();
    // The surface has to be fetched again, because the earlier one belongs to the texture from
    // before the reset.
    target.Texture->GetSurfaceLevel(0, level.ReleaseAndGetAddressOf());
    EXPECT_EQ(ReadPixel(level.Get(), 5, 5), 0xFF0000FFu);
    Cache.Update(0.016f);
    EXPECT_EQ(ReadPixel(level.Get(), 5, 5), 0xFFFF0000u);
}

TEST_F(KindsPixelTest, CubeFacesHoldTheirImages)
{
    Scratch.Write("r.bmp", SolidBmp(4, 4, 255, 0, 0));
    Scratch.Write("g.bmp", SolidBmp(4, 4, 0, 255, 0));
    Scratch.Write("m.ntx", "[Global]\n");
    // The number in the key is the face index in Direct3D order, so Texture0 is +X and Texture1 is
    // -X. Texture3 names a material, which has no image to copy, hence two copies and not three.
    Scratch.Write("sky.ctx", "[Cube]\nSize=4\nTexture0=r.bmp\nTexture1=g.bmp\nTexture3=m.ntx\n");
    auto& cube = static_cast<TKarst3D_CubeTexture&>(*Cache.Get(Cache.Load("sky.ctx")));
    ASSERT_TRUE(cube.CubeTexture);
    auto face = [&](D3DCUBEMAP_FACES f) {
        ComPtr<IDirect3DSurface9> surface;
        cube.CubeTexture->GetCubeMapSurface(f, 0, surface.ReleaseAndGetAddressOf());
        // Only the colour is compared; alpha is forced to opaque.
        return ReadPixel(surface.Get(), 1, 1) | 0xFF000000u;
    };
    EXPECT_EQ(face(D3DCUBEMAP_FACE_POSITIVE_X), 0xFFFF0000u);
    EXPECT_EQ(face(D3DCUBEMAP_FACE_NEGATIVE_X), 0xFF00FF00u);
    EXPECT_EQ(CountLines("LOG> Copied surface!!"), 2);
}

TEST_F(KindsPixelTest, TwoStageMaterialOnAQuad)
{
    Scratch.Write("base.bmp", SolidBmp(4, 4, 200, 100, 50));
    Scratch.Write("detail.bmp", SolidBmp(4, 4, 128, 255, 64));
    Scratch.Write("two.ntx", "[Global]\nBlendMode=-1\nZWrite=0\n"
                             "[Stage0]\nEnabled=1\nTexture=base.bmp\nBlendMode=1\n"
                             "[Stage1]\nEnabled=1\nTexture=detail.bmp\nBlendMode=2\n");
    const int32_t material = Cache.Load("two.ntx");
    Dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // Culling and the depth test are off, so neither the winding of the triangles nor the depth
    // buffer, which is not cleared here, can hide the quad.
    Dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    Dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1, 0);
    // Starts from no texture, so that binding the material sets up its stages in full.
    Cache.SetTexture(-1);
    Cache.SetTexture(material);
    // The order of the fields must match the vertex format set below: position with rhw, colour,
    // then one pair of texture coordinates.
    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR color;
        float u, v;
    };
    // White leaves the base colour unchanged in stage 0, so the result depends on the two images
    // alone.
    const D3DCOLOR diffuse = 0xFFFFFFFFu;
    // With rhw the positions are already in pixels, so 0 to 64 covers the whole window and the
    // centre pixel lies well inside.
    const Vertex quad[6] = {{0, 0, 0.5f, 1, diffuse, 0, 0},   {64, 0, 0.5f, 1, diffuse, 1, 0},
                            {0, 64, 0.5f, 1, diffuse, 0, 1},  {64, 0, 0.5f, 1, diffuse, 1, 0},
                            {64, 64, 0.5f, 1, diffuse, 1, 1}, {0, 64, 0.5f, 1, diffuse, 0, 1}};
    Dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    Dev->BeginScene();
    Dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, quad, sizeof(Vertex));
    Dev->EndScene();
    // Stage 0: base x diffuse; stage 1: 2 x (that x detail), clamped per channel.
    auto expected = [](int base, int detail) { return std::min(255, 2 * (base * detail / 255)); };
    const uint32_t pixel = BackBufferPixel(32, 32);
    // In whole numbers red is 2 x (200 x 128 / 255) = 200, green 2 x 100 = 200 and blue 2 x 12 =
    // 24. The exact blue is about 25.1, so the tolerance of 3 absorbs the rounding; the clamp is
    // not reached with these colours.
    EXPECT_NEAR(int((pixel >> 16) & 0xFF), expected(200, 128), 3);
    EXPECT_NEAR(int((pixel >> 8) & 0xFF), expected(100, 255), 3);
    EXPECT_NEAR(int(pixel & 0xFF), expected(50, 64), 3);
}
}

namespace
{
TEST(Karst3DTextureColours, ClearColourPacking)
{
    EXPECT_EQ(ColourValueToARGB({1.5f, -0.2f, 0.5f, 1.0f}), 0xFFFF0080u);
    EXPECT_EQ(ColourValueToARGB({0.498f, 0.0f, 1.0f, 0.0f}), 0x007F00FFu);
}
}
