// Dummies: the item line, the variables and their two matching rules, the section reader,
// and the sky box and render-target cameras a map's dummies become.
#include "EngineScope.h"
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DLog.h"
#include "Karst3DRender.h"
#include "Karst3DTextures.h"
#include "PlatformConvert.h"
#include "PlatformRandom.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Joins the lines straight to the closing marker, so the caller's text must end in a newline;
// without it "END}" would run on from the last item.
std::string Section(const std::string& lines) { return "{?DUMMYS\n" + lines + "END}\n"; }
}

TEST(Karst3DDummyActor, ASectionOfOneCamera)
{
    TKarst3D_DummyActorList list;
    // Semicolons part the keys and the first "=" ends a key, so the Vars value may hold "=" signs
    // of its own; each "||" closes one variable, which gives two here.
    EXPECT_TRUE(list.LoadFromText(
        Section("Dummy=Cam1;Pos=(0,0,0);Vars=Engine.Class=RenderTargetCamera||Texture=Screen1||;\n")));
    ASSERT_EQ(list.Count(), 1);
    const TKarst3D_DummyActor& cam = *list.Get(0);
    EXPECT_EQ(cam.Name, "Cam1");
    EXPECT_EQ(cam.Pos.x, 0.0f);
    EXPECT_EQ(cam.Scale.x, 25.0f);
    EXPECT_EQ(cam.Scale.z, 25.0f);
    EXPECT_EQ(cam.Type, 0);
    ASSERT_EQ(cam.Vars.size(), 2u);
    EXPECT_EQ(cam.Vars[1].Name, "Texture");
    EXPECT_EQ(cam.Vars[1].Value, "Screen1");
    // A variable called Texture is plain data: it is not the item's own texture key, so no texture
    // index is set.
    EXPECT_EQ(cam.TextureIndex, -1);
    EXPECT_EQ(cam.Colour.a, 255.0f);
}

TEST(Karst3DDummyActor, LookupsMatchDifferently)
{
    // Variables: first match, any case; dummy names: last match, exact case.
    TKarst3D_DummyActorList list;
    // The reference stays valid through the later Add calls because the list holds shared
    // pointers: growth moves the pointers, not the dummies.
    TKarst3D_DummyActor& first = *list.Get(list.Add("X", 0));
    first.AddVar("Engine.Class", "A");
    first.AddVar("ENGINE.CLASS", "B");
    list.Add("Cam1", 0);
    const int32_t later = list.Add("X", 0);
    // The marker text shows that a failed GetVar leaves the caller's string untouched.
    std::string value = "kept";
    EXPECT_TRUE(first.GetVar("engine.class", value));
    EXPECT_EQ(value, "A");
    value = "kept";
    EXPECT_FALSE(first.GetVar("Texture", value));
    EXPECT_EQ(value, "kept");
    // The names stand as X, Cam1, X, so a search for "X" that takes the last match gives 2 and not
    // 0.
    EXPECT_EQ(list.IndexOfName("X"), later);
    EXPECT_EQ(list.IndexOfName("cam1"), -1);
    EXPECT_EQ(list.IndexOfName("Cam1"), 1);
    EXPECT_EQ(list.IndexOfID(list.Get(1)->ID), 1);
    EXPECT_EQ(list.IndexOfID(-5), -1);
}

TEST(Karst3DDummyActor, VariableText)
{
    // A part counts once its "||" closes it, and its name ends at the first "=", so
    // "Texture=a=b||" keeps "a=b" as the value. A part without "=" becomes a value with an empty
    // name, and an empty part still adds an empty pair.
    const struct
    {
        const char* Text;
        std::vector<std::pair<std::string, std::string>> Vars;
    } cases[] = {
        {"A=1||B=2", {{"A", "1"}}}, // the last part lacks its "||"
        {"Texture=a=b||", {{"Texture", "a=b"}}},
        {"noeq||", {{"", "noeq"}}},
        {"||A=||", {{"", ""}, {"A", ""}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        TKarst3D_DummyActor dummy("d", 4); // type 4 starts with "Time" = "10"; the text replaces it
        dummy.SetVarsText(c.Text);
        std::vector<std::pair<std::string, std::string>> vars;
        for (const TKarst3D_DummyVars& var : dummy.Vars)
            vars.emplace_back(var.Name, var.Value);
        EXPECT_EQ(vars, c.Vars) << c.Text;
    }
    TKarst3D_DummyActor written("w", 0);
    written.SetVarsText("Engine.Class=SkyboxInfo||Radius=500||");
    // The written text closes the last variable with "||" too; without it that variable would be
    // lost on the next read.
    EXPECT_EQ(written.GetVarsText(), "Engine.Class=SkyboxInfo||Radius=500||");

    // The default variables of the kinds.
    EXPECT_EQ(TKarst3D_DummyActor("p", 1).Vars[0].Name, "PlayerStart");
    EXPECT_EQ(TKarst3D_DummyActor("p", 2).Vars[0].Value, "0");
    EXPECT_EQ(TKarst3D_DummyActor("t", 4).Vars[0].Value, "10");
    EXPECT_TRUE(TKarst3D_DummyActor("n", 3).Vars.empty());
}

TEST(Karst3DDummyActor, ItemLineKeys)
{
    // The dummy gets a texture list so that its texture key can load the file and store the slot,
    // here 0 in a list that was empty.
    TKarst3D_Textures textures(TestSupport::FixtureDir() + "Textures/");
    TKarst3D_DummyActor dummy("d", 0, &textures);
    // Keys match in any case and an unknown key is passed over. Positions, rotations and scales
    // are whole numbers in units of 1/100000, so -200000 reads as -2. "1.5" loses its point and
    // becomes 15, or 0.00015. The type keeps one byte: 260 - 256 = 4.
    dummy.LoadFromString("dummy=Lamp;pos=(100000,-200000,1.5);ROT=(0,50000,0);scale=(1000000,1000000,1000000);"
                         "type=260;r=12;g=-3;b=300;texture=Images\\Red.bmp;vars=Radius=9||;trailing=ignored");
    EXPECT_EQ(dummy.Name, "Lamp");
    EXPECT_EQ(dummy.Pos.y, -2.0f);
    EXPECT_FLOAT_EQ(dummy.Pos.z, 0.00015f) << "the decimal point is skipped";
    EXPECT_EQ(dummy.Rot.y, 0.5f);
    EXPECT_EQ(dummy.Scale.x, 10.0f);
    EXPECT_EQ(dummy.Type, 4) << "only the low 8 bits";
    // Colour parts are plain numbers and are not clamped to 0..255.
    EXPECT_EQ(dummy.Colour.g, -3.0f);
    EXPECT_EQ(dummy.Colour.b, 300.0f);
    EXPECT_EQ(dummy.Texture, "Images\\Red.bmp");
    EXPECT_EQ(dummy.TextureIndex, 0);
    EXPECT_EQ(textures.Count(), 1);
    ASSERT_EQ(dummy.Vars.size(), 1u);
    EXPECT_EQ(dummy.Vars[0].Value, "9");

    // Saving writes the values as they were read, not the source text: z comes out as 15 and the
    // type as 4.
    EXPECT_EQ(dummy.SaveToString(),
              "Dummy=Lamp;Pos=(100000,-200000,15);Rot=(0,50000,0);Scale=(1000000,1000000,1000000);"
              "Type=4;r=12;g=-3;b=300;type=4;Texture=Images\\Red.bmp;Vars=Radius=9||;");
    // The copy has no texture list, yet its text is the same, because the line carries the
    // texture's name and not its index.
    TKarst3D_DummyActor copy;
    copy.LoadFromString(dummy.SaveToString());
    EXPECT_EQ(copy.SaveToString(), dummy.SaveToString());

    // The colour and type keys want a whole number, so the point that a position skips is an error
    // in "r=1.5". An empty vector component fails as well.
    for (const char* bad : {"type=x;", "r=1.5;", "pos=(1,,2);"})
        EXPECT_THROW(TKarst3D_DummyActor().LoadFromString(bad), Platform::EConvertError) << bad;
}

TEST(Karst3DDummyActor, SectionReading)
{
    // The placeholder name is drawn before the ID; a mid-section line without "=" ends the
    // items, an empty line is skipped, and "END}" still makes the result True.
    Platform::SetRandSeed(41);
    // Foretells the reader's two draws, then the same seed is set again so that the list repeats
    // them. The initializers of one declaration run left to right, which keeps the name's draw
    // ahead of the ID's.
    const int32_t placeholder = Platform::Random(99999), id = Platform::Random(999999);
    Platform::SetRandSeed(41);
    TKarst3D_DummyActorList list;
    EXPECT_TRUE(list.LoadFromText(Section("pos=(0,100000,0);\n\ndummy=B;\nstop here\ndummy=Never;\n")));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0)->Name, "$DummyCreateFromFile" + std::to_string(placeholder));
    EXPECT_EQ(list.Get(0)->ID, id);
    EXPECT_EQ(list.Get(0)->Pos.y, 1.0f);
    EXPECT_EQ(list.Get(1)->Name, "B");

    // Without "END}" the result is False; lines before the header are not items.
    EXPECT_FALSE(list.LoadFromText("dummy=Before;\n{?DUMMYS\ndummy=C;\n"));
    // Loading adds to the list instead of replacing it, and the item read before the text ran out
    // is kept: two dummies plus C make three.
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.IndexOfName("Before"), -1);
}

TEST(Karst3DDummyActor, RemovedDummiesLiveWhileHeld)
{
    TKarst3D_DummyActorList list;
    list.Add("a", 0);
    list.Add("b", 0);
    list.Add("c", 0);
    // One strong and one weak pointer tell the two cases apart: "b" has an owner outside the list,
    // "c" has none.
    std::shared_ptr<TKarst3D_DummyActor> held = list.Dummies[1];
    std::weak_ptr<TKarst3D_DummyActor> dropped = list.Dummies[2];
    // Removing index 1 moves "c" down from 2 to 1; the index 7 is out of range and changes
    // nothing.
    list.Delete(1);
    list.Delete(7);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(1)->Name, "c");
    EXPECT_EQ(held->Name, "b");
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(dropped.expired());
    // With the list empty, the test's own pointer is the last owner of "b".
    EXPECT_EQ(held.use_count(), 1);
}

TEST(Karst3DDummyMap, SkyBoxAndRenderTargetCameraFromAMap)
{
    Karst3DLogForm().Clear();
    TestSupport::ScratchDir scratch;
    EngineScope engine(scratch.Str());
    engine->Initialize(nullptr, 800, 600, 32);
    // The camera's variable name and class are in lower case and still make a camera, so both
    // match in any case. Its Texture variable names the texture that the camera's picture goes to.
    const std::string map = "Karst3D v0.9 (DX9.2006)\n{?DUMMYS\n"
                            "Dummy=Sky;Pos=(0,1000000000,0);Vars=Engine.Class=SkyboxInfo||Radius=800||;\n"
                            "Dummy=Cam;Vars=engine.class=rendertargetcamera||Texture=Monitor||Width=64||Height=32||;\n"
                            "END}\n";
    ASSERT_TRUE(engine->LoadMapFromText(map, "dummies.map"));
    ASSERT_EQ(engine->Dummies->Count(), 2);
    // A weak pointer watches the dummy without keeping it alive, which would spoil the check for
    // expiry below; lock() holds it for one statement.
    std::weak_ptr<TKarst3D_DummyActor> firstSky = engine->Dummies->Dummies[0];
    EXPECT_EQ(engine->Render->SkyboxDummy, firstSky.lock());
    ASSERT_EQ(engine->CameraList->Count(), 1);
    EXPECT_EQ(engine->CameraList->Cameras[0]->Dummy, engine->Dummies->Dummies[1]);
    EXPECT_NE(engine->Textures->IndexOfName("Monitor"), -1);

    // The sky box keeps its dummy past the map clear; the next map's sky box frees it.
    engine->ClearMap();
    EXPECT_EQ(engine->Dummies->Count(), 0);
    ASSERT_FALSE(firstSky.expired());
    EXPECT_EQ(engine->Render->SkyboxDummy->Name, "Sky");
    ASSERT_TRUE(engine->LoadMapFromText(map, "dummies.map"));
    EXPECT_TRUE(firstSky.expired());
    Karst3DLogForm().Clear();
}
