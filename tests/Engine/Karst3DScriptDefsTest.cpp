// The 42 script routines: their declaration texts as the interpreter reads them, and what
// scripts see of the engine through them (the log, var parameters, the GUI, loading, indices).
#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DGUIComponents.h"
#include "Karst3DGeometry.h"
#include "Karst3DInterpreter.h"
#include "Karst3DMeshList.h"
#include "Karst3DMeshInfo.h"
#include "Karst3DParticles.h"
#include "Karst3DScriptDefs.h"
#include "Karst3DSound.h"
#include "PlatformFiles.h"
#include "Scripts/ScriptTestSupport.h"

#include <filesystem>

using Lines = std::vector<std::string>;

namespace
{
std::string TypeText(TKarst3D_ScriptType t)
{
    static const char* const kNames[] = {"", "integer", "int64", "single", "double", "boolean", "char", "string", "?"};
    return kNames[t];
}

// "function Name(string, var integer): boolean"
std::string Describe(const TKarst3D_RoutineHeader& h)
{
    std::string text = std::string(h.IsFunction ? "function " : "procedure ") + h.Name + "(";
    for (size_t i = 0; i < h.Params.size(); ++i)
        text += (i ? ", " : "") + std::string(h.Params[i].IsVar ? "var " : "") + TypeText(h.Params[i].Type);
    text += ")";
    if (h.IsFunction)
        text += ": " + TypeText(h.Result);
    return text;
}

const char* const kExpected[TKarst3D_ScriptDefs::kRoutineCount] = {
    "procedure Log(string)",
    "function EngineLoadMap(string): boolean",
    "procedure EngineClear()",
    "function EngineLoadScript(string): boolean",
    "function EngineLoadMainScript(string): boolean",
    "procedure CameraGetPosition(var single, var single, var single)",
    "procedure CameraSetPosition(single, single, single)",
    "procedure CameraGetRotation(var single, var single, var single)",
    "procedure CameraSetRotation(single, single, single)",
    "procedure CameraGetFOV(var single)",
    "procedure CameraSetFOV(single)",
    "procedure InputBind(string, integer)",
    "function InputGetAction(string, var integer): boolean",
    "function InputMakeKey(integer): integer",
    "procedure InputToLog()",
    "procedure InputToDelete(string)",
    "procedure InputClear()",
    "function MeshInfoGetIndex(string): integer",
    "procedure MeshInfoGetPos(integer, var single, var single, var single)",
    "procedure MeshInfoSetPos(integer, single, single, single)",
    "procedure MeshInfoGetRot(integer, var single, var single, var single)",
    "procedure MeshInfoSetRot(integer, single, single, single)",
    "function EmitterGetIndex(string): integer",
    "procedure EmitterGetPos(integer, var single, var single, var single)",
    "procedure EmitterSetPos(integer, single, single, single)",
    "function DummyGetIndex(string): integer",
    "procedure DummyGetPos(integer, var single, var single, var single)",
    "procedure DummySetPos(integer, single, single, single)",
    "procedure DummyGetRot(integer, var single, var single, var single)",
    "procedure DummySetRot(integer, single, single, single)",
    "procedure GUIAddWindow(string, string, single, single, single, single, boolean)",
    "procedure GUIAddButton(string, string, string, single, single, single, single)",
    "function GUIGetStatus(string, string): integer",
    "procedure GUIDeleteWindow(string)",
    "procedure GUISetText(string, string, string)",
    "function GUIGetText(string, string): string",
    "procedure GUISetVisible(string, string, boolean)",
    "function GUIGetVisible(string, string): boolean",
    "function SoundGetIndex(string): integer",
    "procedure SoundPlayIndex(integer)",
    "procedure SoundPlayFile(string, boolean)",
    "procedure SystemTerminate()",
};
}

TEST(Karst3DScriptDefs, DeclarationTable)
{
    const auto& texts = TKarst3D_ScriptDefs::Declarations();
    for (size_t i = 0; i < texts.size(); ++i) {
        TKarst3D_RoutineHeader header;
        ASSERT_TRUE(TKarst3D_Interpreter::ParseHeader(texts[i], header)) << texts[i];
        EXPECT_EQ(Describe(header), kExpected[i]) << texts[i];
    }
    // The texts keep the quirks scripts were written against.
    EXPECT_STREQ(texts[2], "procedure EngineClear");
    EXPECT_STREQ(texts[15], "procedure InputToDelete(Binding : string);;");
    EXPECT_STREQ(texts[35], "function  GUIGetText(Window, Component: string): String;");
    // Parameter names come from the texts, grouped names included.
    TKarst3D_RoutineHeader window;
    TKarst3D_Interpreter::ParseHeader(texts[30], window);
    EXPECT_EQ(window.Params[6].Name, "Dragable");
}

TEST_F(ScriptTest, LogNamesTheScript)
{
    Level("intro", "begin Log('hello') end.");
    EXPECT_TRUE(Logged("LOG> (Script intro): hello"));
}

// A routine call costs the budget by the work it does: a loop of Log calls ends with "script
// took too long" after at most one line per thousand instructions of the budget, and a
// longer text costs more again. Lines are counted until the run ends.
TEST_F(ScriptTest, LogInALoopCostsTheBudgetByItsLines)
{
    struct Case
    {
        const char* Text; // an expression
        int64_t Budget;   // 0: the default
        size_t MostLines;
    };
    const Case cases[] = {
        {"'...'", 0, 200'000},
        {"'...'", 10'000'000, 10'000},
        {"StringOfChar('x', 65536)", 10'000'000, 160},
    };
    for (const Case& c : cases) {
        Karst3DLogForm().Clear();
        int32_t index = Scripts().LoadFromText(
            Section("flood", "LevelScript", std::string("begin\n  while True do Log(") + c.Text + ");\nend."));
        ASSERT_GE(index, 0);
        if (c.Budget > 0)
            Scripts().Get(index)->ScriptComponent->SetBudget(c.Budget);
        Scripts().StartAll();
        EXPECT_EQ(Scripts().Get(index)->GetState(), ssError) << c.Text;
        EXPECT_TRUE(Logged("LOG> Script \"flood\", line 2, col 17: script took too long")) << c.Text;
        // The log keeps only its newest lines: count what was added.
        const uint64_t lines = Karst3DLogForm().LinesAdded();
        EXPECT_GT(lines, c.MostLines / 2) << c.Text;
        EXPECT_LE(lines, c.MostLines) << c.Text;
        Scripts().Clear(true);
    }
    Karst3DLogForm().Clear();
}

TEST_F(ScriptTest, VarParametersAreWrittenBack)
{
    TKarst3D_MeshList& meshes = *Engine->Geometry->GetMeshList();
    meshes.GetMeshInfo(meshes.NewMeshInfoSlot())->Name = "Crate";
    Engine->Particles->Add("Sparks");
    TKarst3D_DummyActor* dummy = Engine->Dummies->Get(Engine->Dummies->Add("Spot", 0));
    Level("v", "var x, y, z, f: Single; a: Integer; b: Boolean;\n"
               "procedure Say; begin Log(FloatToStr(x) + ' ' + FloatToStr(y) + ' ' + FloatToStr(z)) end;\n"
               "begin CameraSetPosition(1, 2, 3); CameraGetPosition(x, y, z); Say;\n"
               "  CameraSetFOV(60); CameraGetFOV(f); Log(FloatToStr(f));\n"
               "  a := 42; b := InputGetAction('nobind', a); Log(IntToStr(a) + BoolToStr(b));\n"
               "  InputBind('Fire', 57); b := InputGetAction('Fire', a); Log(IntToStr(a) + BoolToStr(b));\n"
               "  MeshInfoSetPos(MeshInfoGetIndex('Crate'), 0.5, -1, 2); MeshInfoGetPos(0, x, y, z); Say;\n"
               "  EmitterSetPos(EmitterGetIndex('Sparks'), 4, 5, 6); EmitterGetPos(0, x, y, z); Say;\n"
               "  DummySetRot(DummyGetIndex('Spot'), 0.25, 0, 1); DummyGetRot(0, x, y, z); Say;\n"
               "end.");
    EXPECT_EQ(Said(), (Lines{"1 2 3", "60", "42False", "0False", "0.5 -1 2", "4 5 6", "0.25 0 1"}));
    EXPECT_EQ(Engine->Camera->Position.z, 3);
    EXPECT_EQ(meshes.GetMeshInfo(0)->Pos.x, 0.5f);
    EXPECT_EQ(dummy->Rot.x, 0.25f);
}

TEST_F(ScriptTest, VarArgumentsMustBeVariablesOfTheDeclaredType)
{
    const char* const sources[] = {
        "var x, y, z: Double; begin CameraGetPosition(x, y, z) end.",
        "var i: Integer; x, y: Single; begin CameraGetPosition(i, x, y) end.",
        "begin CameraGetFOV(60.0) end.",
    };
    for (const char* source : sources) {
        Level("bad", source);
        ASSERT_EQ(Scripts().Get(0)->GetState(), ssNew) << source;
        TKarst3D_Interpreter& component = *Scripts().Get(0)->ScriptComponent;
        ASSERT_EQ(component.Messages().size(), 1u);
        EXPECT_NE(component.Messages()[0].find("'Camera"), std::string::npos) << component.Messages()[0];
        Scripts().Clear(true);
    }
}

TEST_F(ScriptTest, GUIRoutines)
{
    Level("gui", "begin GUIAddWindow('Intro', 'panel.tga', 10, 10, 50, 30, False);\n"
                 "  GUIAddButton('Intro', 'Btn', 'button.tga', 5, 5, 20, 10);\n"
                 "  GUISetText('Intro', 'Btn', 'Go');\n"
                 "  Log(GUIGetText('Intro', 'Btn') + '[' + GUIGetText('Nope', 'x') + ']' + "
                 "BoolToStr(GUIGetVisible('Nope', 'x')));\n"
                 "  GUISetVisible('Intro', 'Btn', False); Log(BoolToStr(GUIGetVisible('Intro', 'Btn')));\n"
                 "end.");
    EXPECT_EQ(Said(), (Lines{"Go[]False", "False"}));
    TKarst3D_GUIPanel* window = Engine->GUI->FindWindow("Intro");
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(window->ChildCount(), 1);
    TKarst3D_GUIComponent* button = window->Child(0);
    EXPECT_EQ(button->TextureNormal, "button.tga");
    EXPECT_EQ(button->TextureHover, "button.tga");
    button->OnClick(button, 3); // what a click on it does

    Level("poll", "begin Log(IntToStr(GUIGetStatus('Other', 'Btn'))); GUIDeleteWindow('Intro'); end.");
    Engine->GUI->Render();
    Level("later", "begin Log(IntToStr(GUIGetStatus('Intro', 'Btn'))) end.");
    EXPECT_EQ(Said(), (Lines{"Go[]False", "False", "3", "-1"}));
    EXPECT_EQ(Engine->GUI->FindWindow("Intro"), nullptr);
}

TEST_F(ScriptTest, LoadingRoutines)
{
    Data.Write("Maps/Extra.map",
               "Karst3D v0.9 (DX9.2006)\n" + Section("extra", "LevelScript", "begin Log('extra map') end."));
    Data.Write("Keep.pas", "begin Log('kept') end.");
    Level("loader",
          "begin Log(BoolToStr(EngineLoadScript('missing.pas'))); Log(BoolToStr(EngineLoadMainScript('keep.pas')));\n"
          "  Log(BoolToStr(EngineLoadMap('maps\\extra.map'))); Log(BoolToStr(EngineLoadMap('none.map'))); end.");
    EXPECT_EQ(Said(), (Lines{"False", "kept", "True", "extra map", "True", "False"}));
    ASSERT_EQ(Scripts().Count(), 4); // nothing was cleared by the map load
    EXPECT_EQ(Scripts().Get(1)->GetName(), "missing.pas");
    EXPECT_EQ(Scripts().Get(1)->GetState(), ssNew);
    EXPECT_EQ(Scripts().Get(2)->Kind, skMain);
    EXPECT_EQ(Scripts().Get(3)->GetName(), "extra");
}

TEST_F(ScriptTest, IndexRoutinesIgnoreIndicesOutsideTheirLists)
{
    Level("guard", "var x, y, z: Single; a: Integer;\n"
                   "begin x := 7; y := 8; z := 9;\n"
                   "  DummyGetPos(-1, x, y, z); MeshInfoGetRot(9999, x, y, z); EmitterGetPos(0, x, y, z);\n"
                   "  MeshInfoSetPos(9999, 0, 0, 0); DummySetRot(-5, 1, 1, 1); EmitterSetPos(MaxInt, 1, 1, 1);\n"
                   "  SoundPlayIndex(-1); SoundPlayIndex(12);\n"
                   "  Log(FloatToStr(x) + FloatToStr(y) + FloatToStr(z));\n"
                   "  Log(IntToStr(MeshInfoGetIndex('none') + DummyGetIndex('none') + EmitterGetIndex('none') + "
                   "SoundGetIndex('none')));\n"
                   "end.");
    EXPECT_EQ(Said(), (Lines{"789", "-4"}));
}

TEST_F(ScriptTest, SoundRoutinesAndQuit)
{
    std::optional<std::string> wave = Platform::ReadFile(TestSupport::GameDataDir() + "Sound/gun01.wav");
    ASSERT_TRUE(wave);
    Data.Write("Sound/Bell.wav", *wave);
    Data.Write("Sound/Shot.wav", *wave);
    Engine->Sound->LoadFromText("{?SOUNDS\nSound=bell;Pos=(900000000,0,0);Vol=70;File=Sound\\Bell.wav;\nEND}\n");
    Engine->Sound->CreateBuffers();
    Level("end", "var i: Integer;\n"
                 "begin i := SoundGetIndex('bell'); SoundPlayIndex(i); SoundPlayIndex(i + 5);\n"
                 "  SoundPlayFile('Sound\\Shot.wav', True); SoundPlayFile('Sound\\None.wav', False);\n"
                 "  SystemTerminate; Log(IntToStr(i) + IntToStr(SoundGetIndex('none'))); end.");
    EXPECT_EQ(Said(), (Lines{"0-1"})); // the quit is taken at the next turn of the loop
    EXPECT_TRUE(Platform::Application::Instance().Terminated());
    ASSERT_TRUE(Engine->Sound->Device != nullptr);
    // The bell plays where the listener stands, once.
    TDXSoundLoop3D& bell = *Engine->Sound->Buffers[static_cast<size_t>(Engine->Sound->Infos[0]->BufferIndex)];
    EXPECT_TRUE(bell.IsPlaying());
    // The file plays from a source of its own, once whatever Looped says.
    int32_t played = Engine->Sound->IndexOfFile("Sound\\Shot.wav");
    ASSERT_EQ(played, 1);
    EXPECT_FALSE(Engine->Sound->Infos[1]->Looped);
    EXPECT_TRUE(Engine->Sound->Buffers[static_cast<size_t>(Engine->Sound->Infos[1]->BufferIndex)]->IsPlaying());
    EXPECT_TRUE(Logged("ERROR> Error loading sound: Sound\\None.wav not found."));
}

// A map's scripts reach no file outside the data folder: not by "..", not through a link, not
// a system file; a name that climbs and comes back works, and so does a Data folder that is
// itself a link, as the build makes it.
TEST_F(ScriptTest, RoutinesOpenNoFileOutsideTheDataFolder)
{
    TestSupport::ScratchDir outside;
    TestSupport::ScratchDir linked;
    const std::string out = "..\\" + outside.Path().filename().string() + "\\";
    const std::string passwd = "..\\..\\..\\..\\..\\..\\..\\..\\etc\\passwd";
    std::optional<std::string> wave = Platform::ReadFile(TestSupport::GameDataDir() + "Sound/gun01.wav");
    ASSERT_TRUE(wave);
    outside.Write("evil.map",
                  "Karst3D v0.9 (DX9.2006)\n" + Section("evil", "LevelScript", "begin Log('evil map') end."));
    outside.Write("evil.pas", "begin Log('evil script') end.");
    outside.Write("evil.wav", *wave);
    std::filesystem::create_symlink(outside.Path() / "evil.map", Data.Path() / "Linked.map");
    std::filesystem::create_directory_symlink(linked.Path(), Data.Path() / "Data");
    linked.Write("Scripts/b.pas", "begin Log('linked') end.");
    std::filesystem::create_symlink(outside.Path() / "evil.pas", linked.Path() / "Scripts/evil.pas");
    Data.Write("Scripts/a.pas", "begin Log('inside') end.");
    Level("loader", "begin\n"
                    "  Log(BoolToStr(EngineLoadMap('" +
                        out +
                        "evil.map')));\n"
                        "  Log(BoolToStr(EngineLoadScript('" +
                        out +
                        "evil.pas')));\n"
                        "  Log(BoolToStr(EngineLoadScript('" +
                        passwd +
                        "')));\n"
                        "  SoundPlayFile('" +
                        out +
                        "evil.wav', False);\n"
                        "  Log(BoolToStr(EngineLoadMap('Linked.map')));\n"
                        "  Log(BoolToStr(EngineLoadMainScript('Data\\Scripts\\evil.pas')));\n"
                        "  Log(BoolToStr(EngineLoadScript('Scripts\\..\\Scripts\\a.pas')));\n"
                        "  Log(BoolToStr(EngineLoadScript('data\\scripts\\..\\..\\Data\\Scripts\\B.pas')));\n"
                        "end.");
    EXPECT_EQ(Said(), (Lines{"False", "False", "False", "False", "False", "inside", "True", "linked", "True"}));
    for (const std::string& name : {out + "evil.map", out + "evil.pas", passwd, out + "evil.wav",
                                    std::string("Linked.map"), std::string("Data\\Scripts\\evil.pas")})
        EXPECT_TRUE(Logged("ERROR> Refused a file outside the data folder: " + name)) << name;
    EXPECT_EQ(Engine->Sound->Count(), 0);
}
