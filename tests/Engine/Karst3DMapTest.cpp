#include "EngineScope.h"
#include "Karst3DEngine.h"
#include "Karst3DLog.h"
#include "Karst3DMapProperties.h"
#include "Karst3DCallTrace.h"
#include "Karst3DTextures.h"
#include "PlatformApplication.h"
#include "PlatformConvert.h"
#include "PlatformMessageBox.h"
#include "TestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace
{
using Calls = std::vector<std::string>;
const std::string kVersion = "Karst3D v0.9 (DX9.2006)\n";

struct Received
{
    uint8_t Section;
    std::string Text;
    bool operator==(const Received&) const = default;
};

class MapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Karst3DLogForm().Clear();
        Engine.Create(TestSupport::FixtureDir() + "Engine");
        Engine->Initialize(nullptr, 800, 600, 32);
        CallTrace = &Trace;
    }
    void TearDown() override
    {
        CallTrace = nullptr;
        CallTraceFailure.clear();
        Engine.Free();
        Platform::Application::Instance().ClearTerminate();
        Karst3DLogForm().Clear();
    }
    // Every section kind goes to a recorder instead of its module.
    void RecordSections()
    {
        for (uint8_t section = 0; section <= msFog; ++section)
            Engine->SetSectionReader(section, [this, section](const std::string& text) {
                Sections.push_back({section, text});
            });
    }
    bool Logged(const std::string& line) const
    {
        const auto& lines = Karst3DLogForm().Lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    Calls PostLoadSteps() const
    {
        Calls steps;
        for (const std::string& call : Trace)
            if (call != "Dummies.LoadFromText")
                steps.push_back(call);
        return steps;
    }

    Platform::ScopedRecordingMessageBoxes Boxes;
    EngineScope Engine;
    Calls Trace;
    std::vector<Received> Sections;
};
}

TEST_F(MapTest, MinimalMapRunsThePostLoadStepsBySwitch)
{
    EXPECT_TRUE(Engine->LoadMapFromText("Karst3D v0.9 (DX9.2006)", "maps\\tiny.map"));
    EXPECT_TRUE(Logged("LOG> Map file loaded: maps\\tiny.map"));
    EXPECT_EQ(Engine->MapProperties->FileName, "maps\\tiny.map");
    EXPECT_EQ(PostLoadSteps(), (Calls{"Sound.CreateBuffers"}));
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_FALSE(Engine->Loading);

    Trace.clear();
    for (int option = eoScriptsOnLoad; option <= eoPhysicsOnLoad; ++option)
        Engine->SetOption(option, 1);
    EXPECT_TRUE(Engine->LoadMapFromText("Karst3D v0.1 Alpha (DX9.2005)\r\n", "old.map"));
    EXPECT_TRUE(Logged("LOG> Old file version, but still compatible"));
    EXPECT_EQ(PostLoadSteps(), (Calls{"Sound.CreateBuffers", "Lightmapper.Compute", "Scripts.StartAll",
                                      "Physics.BuildStaticWorld", "Music.PlayFile"}));
}

TEST_F(MapTest, LoadsAFileBelowTheDataPath)
{
    EXPECT_TRUE(Engine->LoadMap("minimal.MAP"));
    EXPECT_EQ(Engine->MapProperties->MapName, "Fixture map");
    EXPECT_EQ(Engine->MapProperties->MusicFile, "Music\\Theme.mp3");
    EXPECT_TRUE(Logged("LOG> Map file loaded: minimal.MAP"));
    EXPECT_FALSE(Engine->Loading);
}

TEST_F(MapTest, Rejections)
{
    EXPECT_FALSE(Engine->LoadMap("nosuch.map"));
    EXPECT_EQ(Karst3DLogForm().Lines().back(), "ERROR> Unable to find file nosuch.map");
    EXPECT_FALSE(Engine->LoadMap("")); // the data path itself is a folder
    EXPECT_TRUE(Boxes.Shown.empty());
    EXPECT_FALSE(Engine->Loading);

    struct Case
    {
        const char* Text;
        const char* Box;
    } cases[] = {
        {"", "Critical error: Incomplete file!"},
        {"Karst3D v0.9 (DX9.2006) \n{?FOG\nEND}\n", "Critical error: Incompatible file version!"},
        {"\n", "Critical error: Incompatible file version!"},
        {"\xEF\xBB\xBFKarst3D v0.9 (DX9.2006)\n", "Critical error: Incompatible file version!"},
    };
    for (const Case& c : cases) {
        Boxes.Shown.clear();
        Trace.clear();
        Platform::Application::Instance().ClearTerminate();
        EXPECT_FALSE(Engine->LoadMapFromText(c.Text, "bad.map"));
        ASSERT_EQ(Boxes.Shown.size(), 1u);
        EXPECT_EQ(Boxes.Shown[0].Text, c.Box);
        EXPECT_TRUE(Trace.empty()) << "no post-load step after " << c.Box;
        EXPECT_TRUE(Platform::Application::Instance().Terminated());
        EXPECT_FALSE(Engine->Loading);
    }
}

// A map too large to read (here a sparse file one byte over 256 MiB) is refused at once, as a
// missing one is, with a line that names it and its size.
TEST_F(MapTest, AMapTooLargeToReadIsRefusedAsAMissingOne)
{
    TestSupport::ScratchDir data;
    data.Write("Maps/Huge.map", kVersion);
    std::filesystem::resize_file(data.Path() / "Maps/Huge.map", (uint64_t(256) << 20) + 1);
    Engine.Create(data.Str());
    Engine->Initialize(nullptr, 800, 600, 32);
    Karst3DLogForm().Clear();
    EXPECT_FALSE(Engine->LoadMap("maps\\huge.map"));
    EXPECT_EQ(Karst3DLogForm().Lines(), (TKarst3D_LogLines{"ERROR> Refused a file too large to read: " + data.Str() +
                                                               "Maps/Huge.map (268435457 bytes, at most 268435456)",
                                                           "ERROR> Unable to find file maps\\huge.map"}));
    EXPECT_TRUE(Boxes.Shown.empty());
}

TEST_F(MapTest, Sectioning)
{
    RecordSections();
    const std::string text = kVersion + "END}\n"
                                        "stray line\n"
                                        "{?lights\n"
                                        "{?TRIGGERS\n"
                                        "Trigger=t1;\n"
                                        "{?LIGHTS\n"
                                        "Light=l1;\n"
                                        "{?lights\n"
                                        "END}\n"
                                        "between\n"
                                        "{?MAPINFO\r\n"
                                        "mapname=x\r\n"
                                        "END}\r\n"
                                        "{?FOG\n"
                                        "FogStart=1;\n";
    EXPECT_TRUE(Engine->LoadMapFromText(text, "sections.map"));
    std::vector<Received> expected = {
        {msLights, "{?TRIGGERS\nTrigger=t1;\n{?LIGHTS\nLight=l1;\n{?lights\nEND}\n"},
        {msMapInfo, "{?MAPINFO\nmapname=x\nEND}\n"},
    };
    EXPECT_EQ(Sections, expected);
    EXPECT_EQ(Engine->MapSection, msNone);
    EXPECT_LT(Engine->LoadProgress, 100.0f);
    EXPECT_GT(Engine->LoadProgress, 90.0f);
    // The unclosed fog section is not read, but said so.
    EXPECT_TRUE(Logged("ERROR> Section {?FOG has no END} line and was not read"));
    EXPECT_TRUE(Logged("LOG> Map file loaded: sections.map"));
}

TEST_F(MapTest, ErrorInTheFifthOfTenSections)
{
    int read = 0;
    Engine->SetSectionReader(msObject, [&read](const std::string& text) {
        ++read;
        if (read == 5)
            Platform::StrToInt(text);
    });
    std::string text = kVersion;
    for (int i = 0; i < 10; ++i)
        text += "{?OBJECT\nName=o" + std::to_string(i) + ";\nEND}\n";
    EXPECT_FALSE(Engine->LoadMapFromText(text, "broken.map"));
    EXPECT_EQ(read, 5);
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Critical error: Error in map file!");
    EXPECT_FALSE(Logged("LOG> Map file loaded: broken.map"));
    EXPECT_EQ(PostLoadSteps(), Calls{"Sound.CreateBuffers"});
    EXPECT_EQ(Engine->MapSection, msNone);
    EXPECT_FALSE(Engine->Loading);
}

TEST_F(MapTest, AnyFailureOfAReaderIsAnErrorInTheMapFile)
{
    Engine->SetSectionReader(msFog, [](const std::string&) { throw 42; });
    EXPECT_FALSE(Engine->LoadMapFromText(kVersion + "{?FOG\nEND}\n", "odd.map"));
    ASSERT_EQ(Boxes.Shown.size(), 1u);
    EXPECT_EQ(Boxes.Shown[0].Text, "Critical error: Error in map file!");
    EXPECT_EQ(PostLoadSteps(), Calls{"Sound.CreateBuffers"});
    EXPECT_FALSE(Engine->Loading);
}

TEST_F(MapTest, AThrowingPostLoadStepStillEndsTheLoad)
{
    CallTraceFailure = "Sound.CreateBuffers";
    EXPECT_THROW(Engine->LoadMapFromText(kVersion, "x.map"), std::runtime_error);
    EXPECT_FALSE(Engine->Loading);
}

TEST_F(MapTest, ModuleReadersOfTextureAndDummySections)
{
    std::string text = kVersion + "{?TEXTURE\nName=t;\nEND}\n{?DUMMYS\nDummy=d;\nEND}\n";
    int before = Engine->Textures->Count();
    EXPECT_TRUE(Engine->LoadMapFromText(text, "kinds.map"));
    EXPECT_EQ(Engine->Textures->Count(), before + 1);
    EXPECT_EQ(Engine->Textures->Get(before)->Kind, tkStatic);
    Calls expected = {"Dummies.LoadFromText"};
    EXPECT_EQ(Calls(Trace.begin(), Trace.begin() + 1), expected);
}

TEST(Karst3DMapProperties, MapInfoKeys)
{
    TKarst3D_MapProperties properties;
    properties.LoadFromText("{?MAPINFO\n"
                            "MapName=first\n"
                            "mapdescription=a%nb%nc\n"
                            "MapMusic=Music\\x.mp3\n"
                            "mapauthor=me;and=you\n"
                            "mapcopyrights=(c)\n"
                            "no equals sign here\n"
                            "mapextrainfo= spaced \n"
                            "mapscreenshot=shot.jpg\n"
                            "mapname=second\n"
                            " mapname=ignored\n"
                            "END}\n");
    EXPECT_EQ(properties.MapName, "second");
    EXPECT_EQ(properties.Description, "a\nb\nc\n");
    EXPECT_EQ(properties.MusicFile, "Music\\x.mp3");
    EXPECT_EQ(properties.Author, "me;and=you");
    EXPECT_EQ(properties.Copyrights, "(c)");
    EXPECT_EQ(properties.ExtraInfo, " spaced ");
    EXPECT_EQ(properties.Screenshot, "shot.jpg");
    properties.FileName = "f";
    properties.Clear();
    EXPECT_EQ(properties.FileName + properties.MapName + properties.Description + properties.MusicFile +
                  properties.Author + properties.Copyrights + properties.ExtraInfo + properties.Screenshot,
              "");
    EXPECT_EQ(TKarst3D_MapProperties::DecodeLineBreaks("plain"), "plain\n");
    EXPECT_EQ(TKarst3D_MapProperties::DecodeLineBreaks("%N%n"), "%N\n\n");
}

// Window messages are handled while a map loads: those waiting at its start at the first
// line, later ones once the pump interval (10 ms) has passed since the last pump, however
// many lines come in between.
TEST_F(MapTest, WindowMessagesAreHandledDuringALoad)
{
    Platform::Application& app = Platform::Application::Instance();
    app.ProcessMessages();
    std::vector<int32_t> handledWhileLoading;
    const int listener = app.AddEventListener([&](const SDL_Event& event) {
        if (event.type == app.UserEventType() && Engine->Loading)
            handledWhileLoading.push_back(event.user.code);
    });
    int section = 0;
    Engine->SetSectionReader(msLights, [&](const std::string&) {
        if (++section == 1) {
            app.PostUserEvent(2);
            SDL_Delay(15); // the interval passes, so the next line pumps
        }
    });
    app.PostUserEvent(1);
    std::string text = kVersion + "{?LIGHTS\nEND}\n{?LIGHTS\nEND}\n";
    for (int i = 0; i < 2000; ++i)
        text += "between\n";
    EXPECT_TRUE(Engine->LoadMapFromText(text, "pump.map"));
    app.RemoveEventListener(listener);
    app.ProcessMessages();
    EXPECT_EQ(handledWhileLoading, (std::vector<int32_t>{1, 2}));
}
