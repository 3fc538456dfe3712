// The script routines: one adaptor per routine, in the order of the declaration table.
#include "Karst3DScriptDefs.h"

#include "Karst3DCamera.h"
#include "Karst3DDummyActor.h"
#include "Karst3DEngine.h"
#include "Karst3DGUI.h"
#include "Karst3DGeometry.h"
#include "Karst3DInput.h"
#include "Karst3DInterpreter.h"
#include "Karst3DLog.h"
#include "Karst3DMeshList.h"
#include "Karst3DParticles.h"
#include "Karst3DScripts.h"
#include "Karst3DSound.h"
#include "PlatformApplication.h"

namespace
{
using Routine = void (*)(TKarst3D_ScriptDefs& defs, TKarst3D_Engine& engine, TKarst3D_ScriptCall& call);

// What the routines' own work costs the script's budget, in instructions, beyond the call
// and its text (Karst3DInterpreter.h): about what the work takes against a loop's turns,
// so that a loop of routine calls ends in about the time a plain loop would.
constexpr int64_t kLogLineCost = 1000;    // one log line (and one more per byte it keeps)
// Flat price per load, whatever the file's size: equal to 100 log lines before their bytes are
// counted. The map and script loads charge it before they start, while SoundPlayFile adds its list
// search on top.
constexpr int64_t kFileCost = 100'000;    // a file looked up and read: a map, a script, a sound
// Ten times the price of a file load, so a script that clears the map in a loop uses up its budget
// after far fewer turns.
constexpr int64_t kClearCost = 1'000'000; // the engine's map clear (the GUI's fonts made anew)

// Charges the line price for each line plus one instruction per byte: 2 lines with 50 bytes
// between them cost 2 * 1000 + 50 = 2050. A caller that doesn't know its text length passes 0
// bytes and pays for the lines alone.
void ChargeLogLines(TKarst3D_ScriptCall& call, int64_t lines, size_t bytes)
{
    call.Charge(lines * kLogLineCost + static_cast<int64_t>(bytes));
}

// Makes a string of its own from the argument, so routines can build on it or pass it on without
// depending on the call's storage.
std::string Text(const TKarst3D_ScriptCall& call, int index) { return std::string(call.String(index)); }

D3DXVECTOR3 Vector(const TKarst3D_ScriptCall& call, int first)
{
    // Takes three consecutive parameters as x, y, z. With first = 1 it reads parameters 1, 2 and
    // 3, which is the layout of the routines that have an index in front; the camera routines
    // start at 0.
    return {call.Single(first), call.Single(first + 1), call.Single(first + 2)};
}

// Var parameters are written back x, y, z in this order.
void SetVector(TKarst3D_ScriptCall& call, int first, const D3DXVECTOR3& v)
{
    call.SetSingle(first, v.x);
    call.SetSingle(first + 1, v.y);
    call.SetSingle(first + 2, v.z);
}

// Handed out as the base actor type so that the position and rotation helpers below serve meshes,
// emitters and dummies alike. An index out of range gives nullptr, which those helpers accept.
TKarst3D_DefaultActor* MeshInfo(TKarst3D_Engine& engine, int32_t index)
{
    return engine.Geometry->GetMeshList()->GetMeshInfo(index);
}

TKarst3D_DefaultActor* Emitter(TKarst3D_Engine& engine, int32_t index) { return engine.Particles->Get(index); }

TKarst3D_DefaultActor* Dummy(TKarst3D_Engine& engine, int32_t index) { return engine.Dummies->Get(index); }

// Parameter 0 is the actor's index, so the coordinates start at 1. Without an actor the three var
// parameters are not written at all; a script can't tell this from a successful call, so it has to
// check the index first.
void GetPos(TKarst3D_DefaultActor* actor, TKarst3D_ScriptCall& call)
{
    if (actor != nullptr)
        SetVector(call, 1, actor->Pos);
}

// Without an actor the call does nothing and reports nothing, so a script may pass on the -1 of a
// failed name search.
void SetPos(TKarst3D_DefaultActor* actor, const TKarst3D_ScriptCall& call)
{
    if (actor != nullptr)
        actor->Pos = Vector(call, 1);
}

void GetRot(TKarst3D_DefaultActor* actor, TKarst3D_ScriptCall& call)
{
    if (actor != nullptr)
        SetVector(call, 1, actor->Rot);
}

void SetRot(TKarst3D_DefaultActor* actor, const TKarst3D_ScriptCall& call)
{
    if (actor != nullptr)
        actor->Rot = Vector(call, 1);
}

bool LoadScript(TKarst3D_Engine& engine, const std::string& fileName, bool main)
{
    TKarst3D_ScriptList& scripts = *engine.Scripts;
    // The list decides whether the script gets a place; a negative index is a refusal, and then
    // the file is not read.
    const int32_t index = scripts.Add(fileName);
    if (index < 0)
        return false;
    // Holds a share of the script while it loads, so the object outlives the call even if the list
    // changes in the meantime.
    std::shared_ptr<TKarst3D_Script> script = scripts.Scripts[static_cast<size_t>(index)];
    return script->LoadFromFile(fileName, main);
}

TKarst3D_GUIPanel* Window(TKarst3D_Engine& engine, const TKarst3D_ScriptCall& call)
{
    return engine.GUI->FindWindow(Text(call, 0));
}

struct Entry
{
    // Pascal-style text that goes to the interpreter. The adaptor beside it reads its arguments by
    // position, so a change to the parameter order here needs the same change to the indices
    // there.
    const char* Declaration;
    Routine Run;
};

// clang-format off
const Entry kRoutines[TKarst3D_ScriptDefs::kRoutineCount] = {
    {"procedure Log(s : string);", [](TKarst3D_ScriptDefs& d, TKarst3D_Engine&, TKarst3D_ScriptCall& c) {
        // The prefix is part of the line and is charged with it: script "Door" logging "open"
        // makes 8 + 4 + 3 + 4 = 19 bytes, so 1019 instructions.
        const std::string line = "(Script " + d.ScriptName + "): " + Text(c, 0);
        ChargeLogLines(c, 1, line.size());
        WriteLog(line);
    }},
    {"function EngineLoadMap(FileName: string): boolean;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // Asked before the file price is charged, so a refused load costs the script no more than
        // the call itself.
        if (!e.Scripts->MayLoadMap(Text(c, 0))) {
            c.ReturnBoolean(false); // a script loaded a map this frame already
            return;
        }
        c.Charge(kFileCost);
        c.ReturnBoolean(e.LoadMap(Text(c, 0)));
    }},
    {"procedure EngineClear", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.Charge(kClearCost);
        e.ClearMap();
    }},
    {"function EngineLoadScript(FileName: string): boolean;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.Charge(kFileCost);
        c.ReturnBoolean(LoadScript(e, Text(c, 0), false));
    }},
    {"function EngineLoadMainScript(FileName: string): boolean;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // Differs from EngineLoadScript only in the flag that LoadFromFile receives.
        c.Charge(kFileCost);
        c.ReturnBoolean(LoadScript(e, Text(c, 0), true));
    }},
    {"procedure CameraGetPosition(var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetVector(c, 0, e.Camera->Position);
    }},
    {"procedure CameraSetPosition(x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        e.Camera->Position = Vector(c, 0);
    }},
    {"procedure CameraGetRotation(var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetVector(c, 0, e.Camera->Rotation);
    }},
    {"procedure CameraSetRotation(x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        e.Camera->Rotation = Vector(c, 0);
    }},
    {"procedure CameraGetFOV(var FOV : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.SetSingle(0, e.Camera->FOV);
    }},
    {"procedure CameraSetFOV(FOV : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        e.Camera->FOV = c.Single(0);
    }},
    {"procedure InputBind(Action: string; Key: integer);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // Binding an action that already has an entry replaces its code instead of adding a second
        // entry. The index that Bind returns is dropped, since scripts address actions by name.
        e.Input->Bind(Text(c, 0), c.Integer(1));
    }},
    {"function InputGetAction(Action : string; var Axis: integer): boolean;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // Starts from the script's own value because GetAction leaves its outputs alone for an
        // unbound action.
        int32_t value = c.Integer(1);
        bool pressed = false;
        std::string action = Text(c, 0);
        bool down = e.Input->GetAction(action, value, pressed);
        // The result can't show whether the action exists, since False also means bound but not
        // down. The name is therefore looked up again, and Axis is written just for a bound
        // action, even when it is up.
        if (e.Input->IndexOfName(action) >= 0)
            c.SetInteger(1, value);
        c.ReturnBoolean(down);
    }},
    {"function InputMakeKey(AsciiCode: integer): integer;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.ReturnInteger(e.Input->MakeKey(c.Integer(0)));
    }},
    {"procedure InputToLog;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // Priced by the number of bindings plus three further lines: 5 bindings make 8 lines, so
        // 8000 instructions. The bytes are left out of the price.
        ChargeLogLines(c, e.Input->Count() + 3, 0);
        e.Input->LogBindings();
    }},
    {"procedure InputToDelete(Binding : string);;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        e.Input->DeleteByName(Text(c, 0));
    }},
    {"procedure InputClear;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall&) { e.Input->Clear(); }},
    {"function MeshInfoGetIndex(Name : string): integer;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.Charge(e.Geometry->GetMeshList()->MeshInfoCount()); // a search of the list
        // The index is a position in the list, not a lasting handle: after instance 2 is deleted,
        // the one at 5 is found at 4. A script that keeps an index across deletions has to search
        // again.
        c.ReturnInteger(e.Geometry->GetMeshList()->IndexOfMeshInfoName(Text(c, 0)));
    }},
    {"procedure MeshInfoGetPos(Index : integer; var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        GetPos(MeshInfo(e, c.Integer(0)), c);
    }},
    {"procedure MeshInfoSetPos(Index : integer; x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetPos(MeshInfo(e, c.Integer(0)), c);
    }},
    {"procedure MeshInfoGetRot(Index : integer; var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        GetRot(MeshInfo(e, c.Integer(0)), c);
    }},
    {"procedure MeshInfoSetRot(Index : integer; x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetRot(MeshInfo(e, c.Integer(0)), c);
    }},
    {"function EmitterGetIndex(Name : string): integer;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // One instruction per emitter, the same price per entry as the mesh, dummy and sound
        // searches by name.
        c.Charge(e.Particles->Count());
        c.ReturnInteger(e.Particles->IndexOfName(Text(c, 0)));
    }},
    {"procedure EmitterGetPos(Index : integer; var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        GetPos(Emitter(e, c.Integer(0)), c);
    }},
    {"procedure EmitterSetPos(Index : integer; x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetPos(Emitter(e, c.Integer(0)), c);
    }},
    {"function DummyGetIndex(Name : string): integer;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.Charge(e.Dummies->Count());
        c.ReturnInteger(e.Dummies->IndexOfName(Text(c, 0)));
    }},
    {"procedure DummyGetPos(Index : integer; var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        GetPos(Dummy(e, c.Integer(0)), c);
    }},
    {"procedure DummySetPos(Index : integer; x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetPos(Dummy(e, c.Integer(0)), c);
    }},
    {"procedure DummyGetRot(Index : integer; var x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        GetRot(Dummy(e, c.Integer(0)), c);
    }},
    {"procedure DummySetRot(Index : integer; x, y, z : single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        SetRot(Dummy(e, c.Integer(0)), c);
    }},
    {"procedure GUIAddWindow(Name, Texture: string; x, y, Width, Height: single; Dragable: boolean);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        e.GUI->AddWindow(Text(c, 0), Text(c, 1), c.Single(2), c.Single(3), c.Single(4), c.Single(5), c.Boolean(6));
    }},
    {"procedure GUIAddButton(Window, Name, Texture: string; x, y, Width, Height: single);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // The argument order differs from the declaration: the window comes first, then the
        // rectangle from parameters 3 to 6, then the button's name. The script gives one texture,
        // which fills both of the last two arguments.
        e.GUI->AddComponent(ckButton, Text(c, 0), c.Single(3), c.Single(4), c.Single(5), c.Single(6), Text(c, 1), Text(c, 2), Text(c, 2));
    }},
    {"function GUIGetStatus(Window, Component: string): integer;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // With just the component's name passed on, equal names in two windows can't be told apart
        // here.
        c.ReturnInteger(e.GUI->GetStatus(Text(c, 1))); // the window is not used
    }},
    {"procedure GUIDeleteWindow(Window: string);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        e.GUI->DeleteWindow(Text(c, 0));
    }},
    {"procedure GUISetText(Window, Component, Text: string);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        if (TKarst3D_GUIPanel* w = Window(e, c))
            w->SetChildText(Text(c, 1), Text(c, 2));
    }},
    {"function  GUIGetText(Window, Component: string): String;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // For an unknown window no result is set, so the script gets the empty string.
        if (TKarst3D_GUIPanel* w = Window(e, c))
            c.ReturnString(w->GetChildText(Text(c, 1)));
    }},
    {"procedure GUISetVisible(Window, Component: string; Visible: boolean);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        if (TKarst3D_GUIPanel* w = Window(e, c))
            w->SetChildVisible(Text(c, 1), c.Boolean(2));
    }},
    {"function  GUIGetVisible(Window, Component: string): boolean;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // An unknown window reads as False, the same as a hidden component.
        if (TKarst3D_GUIPanel* w = Window(e, c))
            c.ReturnBoolean(w->GetChildVisible(Text(c, 1)));
    }},
    {"function SoundGetIndex(Name : string): integer;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        c.Charge(e.Sound->Count());
        c.ReturnInteger(e.Sound->IndexOfName(Text(c, 0)));
    }},
    {"procedure SoundPlayIndex(Index : integer);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        int32_t index = c.Integer(0);
        // Turns away the -1 of a failed SoundGetIndex as well as indices past the end; with 4
        // sounds, 0 to 3 pass.
        if (index < 0 || index >= e.Sound->Count())
            return;
        // Placed before it is started, so that playback begins at this position and not at one
        // left from earlier use.
        e.Sound->SetPosition(index, D3DXVECTOR3{0, 0, 0}); // where the listener stands
        e.Sound->Play(index);
    }},
    {"procedure SoundPlayFile(FileName: string; Looped: boolean);", [](TKarst3D_ScriptDefs&, TKarst3D_Engine& e, TKarst3D_ScriptCall& c) {
        // With 12 sources this comes to 100,012 instructions. The whole file price is charged
        // whether or not the sound is in the list already.
        c.Charge(kFileCost + e.Sound->Count()); // a file, after a search of the sources by file
        e.Sound->PlayFile(Text(c, 0), false, D3DXVECTOR3{0, 0, 0}); // plays once, whatever Looped says
    }},
    {"procedure SystemTerminate;", [](TKarst3D_ScriptDefs&, TKarst3D_Engine&, TKarst3D_ScriptCall&) {
        Platform::Application::Instance().Terminate(); // as the menu's Quit does
    }},
};
// clang-format on

// What a routine returns without an engine or for a bad index, when not 0 / False / ''.
bool ReturnsIndex(size_t routine)
{
    // These are positions in kRoutines, counted from 0: the GetIndex routines for meshes (17),
    // emitters (22), dummies (25) and sounds (38), and GUIGetStatus (32). A row added or moved
    // above any of them shifts the numbers, and nothing checks this: the routine would then fall
    // back to 0, which scripts take for the first entry.
    return routine == 17 || routine == 22 || routine == 25 || routine == 32 || routine == 38;
}
}

// The texts in table order, gathered on the first call and kept for the rest of the run. The
// reference and the pointers in it stay valid, as they point to string literals.
const std::array<const char*, TKarst3D_ScriptDefs::kRoutineCount>& TKarst3D_ScriptDefs::Declarations()
{
    static const std::array<const char*, kRoutineCount> texts = [] {
        std::array<const char*, kRoutineCount> t{};
        for (size_t i = 0; i < kRoutineCount; ++i)
            t[i] = kRoutines[i].Declaration;
        return t;
    }();
    return texts;
}

void TKarst3D_ScriptDefs::RegisterFunctions(TKarst3D_Interpreter& component, const std::string& scriptName)
{
    // The adaptors read the name from this object when they run, not when they are registered.
    // Registering again under another name therefore changes the log prefix for the earlier
    // registrations too.
    ScriptName = scriptName;
    for (size_t i = 0; i < kRoutineCount; ++i) {
        Routine run = kRoutines[i].Run;
        bool index = ReturnsIndex(i);
        // The lambda keeps a pointer to this object, so the object has to outlive the component's
        // use of the routines. The engine is looked up on each call instead of being captured,
        // which lets registration happen before there is one.
        component.RegisterRoutine(kRoutines[i].Declaration, [this, run, index](TKarst3D_ScriptCall& call) {
            if (index)
                call.ReturnInteger(-1);
            // Runs after the -1 is set, so a routine that finds something overwrites it. Without
            // an engine nothing runs: MeshInfoGetIndex gives -1, EngineLoadMap gives False, and
            // even Log writes nothing.
            if (EngineInstance != nullptr)
                run(*this, *EngineInstance, call);
        });
    }
}
