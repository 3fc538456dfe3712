// The video texture kind with the committed broadcast clip: through the cache on the
// headless device, drawn for real with the software rasteriser, and in a map
// (Fixtures/Engine/Video.map) whose wall shows the clip.
#include "EngineScope.h"
#include "Karst3DHeadlessScreen.h"
#include "Karst3DGeometry.h"
#include "Karst3DLog.h"
#include "Karst3DTextures.h"
#include "Platform/D3D9/D3D9TestFixture.h"
#include "PlatformFiles.h"
#include "PlatformForm.h"
#include "TestSupport.h"
#include "TextureTestSupport.h"
#include "VexelVideo.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
constexpr const char* kClip = "Data\\Video\\Broadcast.mpg";

// A scratch data folder that holds the game's Data/.
class DataFolder
{
public:
    DataFolder()
    {
        std::string data = TestSupport::GameDataDir();
        data.pop_back();
        std::filesystem::create_directory_symlink(data, Scratch.Path() / "Data");
    }
    std::string Str() const { return Scratch.Str(); }
    TestSupport::ScratchDir Scratch;
};

TEST(VideoTextureKind, LoadsLoopedAndPlayingAndUnloadItDestroysTheComponent)
{
    Karst3DLogForm().Clear();
    Karst3DLogForm().DebugEnabled = true;
    DataFolder data;
    Platform::TForm form(nullptr);
    auto* screen = new TVexelScreen(&form);
    HeadlessTextureDevice device;
    screen->Device = device.Inner.Get();
    {
        TKarst3D_VideoTexture video(nullptr, screen);
        ASSERT_NE(video.Video, nullptr);
        EXPECT_EQ(video.Video->GetOwner(), &form) << "the screen's owner owns it, so the screen's hooks reach it";
        EXPECT_EQ(video.Video->GetVexelScreen(), screen);
        EXPECT_TRUE(video.LoadFromFile(data.Str(), "data\\VIDEO\\broadcast.mpg", screen));
        EXPECT_TRUE(video.Loaded);
        EXPECT_TRUE(video.Video->Looped && video.Video->Playing);
        EXPECT_EQ(video.FlatTexture(), nullptr) << "no frame yet";
        video.Advance();
        EXPECT_NE(video.FlatTexture(), nullptr);
        EXPECT_EQ(form.ComponentCount(), 2);
        video.Unload();
        EXPECT_EQ(video.Video, nullptr);
        EXPECT_EQ(form.ComponentCount(), 1);
        EXPECT_EQ(video.FlatTexture(), nullptr);
        video.Advance();

        TKarst3D_VideoTexture broken(nullptr, screen);
        EXPECT_FALSE(broken.LoadFromFile(data.Str(), "Data\\Sound\\gun01.wav", screen));
        EXPECT_EQ(broken.Name, "Data\\Sound\\gun01.wav");
    }
    EXPECT_EQ(form.ComponentCount(), 1) << "a texture that is not unloaded still takes its component along";
    const auto& lines = Karst3DLogForm().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG> Video texture loaded: data\\VIDEO\\broadcast.mpg"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG> Unable to load video texture Data\\Sound\\gun01.wav"),
              lines.end());
    screen->Device = nullptr;
    Karst3DLogForm().DebugEnabled = false;
    Karst3DLogForm().Clear();
}

// A bind hands the device the texture made at the bind before, then advances the video.
TEST(VideoTextureKind, ABindShowsThePreviousPictureAndMakesTheNext)
{
    DataFolder data;
    HeadlessTextureDevice device;
    TKarst3D_Textures cache(data.Str());
    cache.Initialize(device.Screen.get(), nullptr);
    const int32_t video = cache.Load(kClip);
    ASSERT_EQ(cache.Get(video)->Kind, tkVideo);
    ASSERT_TRUE(cache.Get(video)->Loaded);
    cache.SetTexture(-1); // the cache starts as if slot 0 were bound
    device.Recorder->Calls.clear();
    cache.SetTexture(video);
    IDirect3DTexture9* first = cache.Get(video)->FlatTexture();
    ASSERT_NE(first, nullptr);
    cache.SetTexture(video);
    EXPECT_EQ(cache.Get(video)->FlatTexture(), first) << "the same index again binds nothing";
    cache.SetTexture(-1);
    cache.SetTexture(video);
    const std::vector<DeviceCall> binds = device.Recorder->Of("TEX");
    ASSERT_EQ(binds.size(), 3u);
    EXPECT_EQ(binds[0], TEX(0, nullptr)) << "nothing made before the first bind";
    EXPECT_EQ(binds.back(), TEX(0, first));
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
}

class VideoTexturePixels : public D3D9Device
{};

// The first frame drawn over the whole texture: the colour bars across its top, the
// padding to the right of the picture black.
TEST_F(VideoTexturePixels, TheClipIsDrawnAtTheTopLeftOfItsTexture)
{
    Create(64, 64);
    DataFolder data;
    TVexelScreen screen(nullptr);
    screen.Device = Dev.Get();
    {
        TKarst3D_Textures cache(data.Str());
        cache.Initialize(&screen, nullptr);
        const int32_t video = cache.Load(kClip);
        for (int32_t bind : {-1, video, -1, video})
            cache.SetTexture(bind);
        PlainStates();
        Dev->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        Dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080u, 1, 0);
        Dev->BeginScene();
        DrawScreenQuad(0, 0, 64, 64, 0xFFFFFFFFu);
        Dev->EndScene();
        const std::vector<uint32_t> pixels = ReadBack();
        EXPECT_TRUE(ColorNear(Pixel(pixels, 2, 4), 0xFFFFFFFFu, 24)) << "white";
        EXPECT_TRUE(ColorNear(Pixel(pixels, 8, 4), 0xFFFFFF00u, 24)) << "yellow";
        EXPECT_TRUE(ColorNear(Pixel(pixels, 16, 4), 0xFF00FF00u, 24)) << "green";
        EXPECT_TRUE(ColorNear(Pixel(pixels, 28, 4), 0xFFFF0000u, 24)) << "red";
        EXPECT_TRUE(ColorNear(Pixel(pixels, 50, 4), 0xFF000000u, 4)) << "padding";
        EXPECT_TRUE(ColorNear(Pixel(pixels, 8, 60), 0xFF000000u, 4)) << "padding below";
        cache.Clear();
    }
    screen.Device = nullptr;
}

// The test map's wall names the clip: the map load makes it a playing video texture, the
// frames that draw the wall advance it, and the map clear lets it go.
TEST(VideoTextureMap, AWallOfTheMapPlaysTheClip)
{
    Karst3DLogForm().Clear();
    DataFolder data;
    const std::optional<std::string> map = Platform::ReadFile(TestSupport::FixtureDir() + "Engine/Video.map");
    ASSERT_TRUE(map);
    EngineScope engine(data.Str());
    engine->Initialize(nullptr, 64, 64, 32);
    ASSERT_TRUE(engine->LoadMapFromText(*map, "Video.map"));
    const int32_t index = engine->Textures->IndexOfName(kClip);
    ASSERT_GE(index, 0);
    auto* wall = dynamic_cast<TKarst3D_VideoTexture*>(engine->Textures->Get(index));
    ASSERT_NE(wall, nullptr);
    ASSERT_TRUE(wall->Loaded);
    EXPECT_EQ(wall->Video->VideoWidth, 640);
    for (int frame = 0; frame < 3; ++frame) {
        engine->BeginFrame();
        engine->Frame(0.016f);
        engine->EndFrame();
    }
    EXPECT_NE(wall->FlatTexture(), nullptr) << "the frames bound the wall and advanced its video";
    engine->ClearMap();
    EXPECT_EQ(engine->Textures->IndexOfName(kClip), -1);
    Karst3DLogForm().Clear();
}
}
