// The script list and its scripts; see the header for the lifetime rules.
#include "Karst3DScripts.h"

#include "Karst3DCallTrace.h"
#include "Karst3DInterpreter.h"
#include "Karst3DLog.h"
#include "Karst3DScriptDefs.h"
#include "PlatformConvert.h"
#include "PlatformFiles.h"

namespace
{
// Counts a script run under way in its list for as long as it lives.
class NestedRun
{
public:
    // With kMaxNesting at 16, a run starts while Nesting is 0 to 15 and the seventeenth level is
    // refused. A script without a list is allowed and not counted.
    explicit NestedRun(TKarst3D_ScriptList* list)
        : List(list), Allowed(list == nullptr || list->Nesting < TKarst3D_ScriptList::kMaxNesting)
    {
        if (Allowed && List != nullptr)
            ++List->Nesting;
    }
    ~NestedRun()
    {
        // Only a run that was counted is taken off again; a refused one never raised Nesting.
        if (Allowed && List != nullptr)
            --List->Nesting;
    }
    NestedRun(const NestedRun&) = delete;
    NestedRun& operator=(const NestedRun&) = delete;

private:
    TKarst3D_ScriptList* List;

public:
    // The caller must test this before running anything; the object itself stops nothing.
    const bool Allowed;
};

// RUN must take one real and return an integer to be called every frame.
bool IsRunFunction(const TKarst3D_RoutineHeader& header)
{
    // A RUN of another shape is no error: the script still compiles, but HasRun stays false and
    // Run never calls it.
    return header.IsFunction && header.Params.size() == 1 && !header.Params[0].IsVar &&
           (header.Params[0].Type == stSingle || header.Params[0].Type == stDouble) &&
           (header.Result == stInteger || header.Result == stInt64);
}
}

// ---- one script ----

TKarst3D_Script::TKarst3D_Script(const std::string& name, int32_t id, Platform::TComponent* /*owner*/,
                                 const std::string& basePath)
    : Name(name), ID(id), BasePath(basePath), ScriptComponent(std::make_unique<TKarst3D_Interpreter>()),
      Defs(std::make_unique<TKarst3D_ScriptDefs>())
{
    // The callback keeps a bare this, which stays valid because the script owns the interpreter
    // and cannot be copied.
    ScriptComponent->OnCompile = [this](TKarst3D_Interpreter& component) { DoCompile(component); };
}

// Defined here because the header only declares TKarst3D_ScriptDefs, and the unique_ptr needs the
// full type to destroy it.
TKarst3D_Script::~TKarst3D_Script() = default;

void TKarst3D_Script::DoCompile(TKarst3D_Interpreter& component) { Defs->RegisterFunctions(component, Name); }

void TKarst3D_Script::SetSource(const std::string& text) { ScriptComponent->SetSource(text); }

bool TKarst3D_Script::LoadFromFile(const std::string& fileName, bool main)
{
    std::shared_ptr<TKarst3D_Script> self = weak_from_this().lock(); // alive until this returns
    std::string path = Platform::ResolveBelow(BasePath, fileName);
    if (!Platform::FileExists(path))
        return false;
    // Set once the file is known to exist, so a missing file leaves the kind alone.
    Kind = main ? skMain : skLevel;
    std::optional<std::string> text = Platform::ReadFile(path);
    if (!text)
        return false;
    ScriptComponent->SetSource(std::move(*text));
    WriteLog("Script loaded: " + fileName);
    if (!Compile()) {
        for (const std::string& message : ScriptComponent->Messages())
            WriteLog("Error in script: " + message);
        return false;
    }
    if (!Execute())
        return false;
    // If the main body got this script deleted, Execute still returned True; Start then does
    // nothing and the load counts as successful.
    Start();
    return true;
}

// The guard comes first: a running script keeps its program and its RUN.
bool TKarst3D_Script::Compile()
{
    if (IsDeleted || ScriptComponent->IsRunning())
        return false;
    // Cleared before compiling, so a failure leaves no handle from the previous program. State is
    // kept then, but without HasRun Run does nothing.
    HasRun = false;
    RunMethod = -1;
    if (!ScriptComponent->Compile())
        return false;
    State = ssCompiled;
    int32_t run = ScriptComponent->FindFunction("RUN");
    if (run >= 0 && IsRunFunction(ScriptComponent->FunctionHeader(run))) {
        RunMethod = run;
        HasRun = true;
    }
    return true;
}

bool TKarst3D_Script::Execute()
{
    // True here means there was nothing to do. Execute leaves a successful script in ssCompiled,
    // so it is the caller's Start that keeps the main body from running again.
    if (IsDeleted || ScriptComponent->IsRunning() || State != ssCompiled)
        return true;
    // The main body may delete its own script; this reference keeps the object for the code after
    // RunMain.
    std::shared_ptr<TKarst3D_Script> self = weak_from_this().lock();
    NestedRun nested(List);
    if (!nested.Allowed) {
        RuntimeError("scripts nested too deeply");
        return false;
    }
    // Any outcome but rrError counts as success, including a stop requested because the script was
    // deleted.
    if (ScriptComponent->RunMain() != rrError)
        return true;
    RuntimeError(ScriptComponent->LastError().Text);
    return false;
}

void TKarst3D_Script::RuntimeError(const std::string& text)
{
    // In this state Execute, Start and Run all do nothing until a successful Compile.
    State = ssError;
    Karst3DLogForm().Error("Runtime error in script \"" + Name + "\"");
    const TKarst3D_ScriptError& e = ScriptComponent->LastError();
    WriteLog("Script \"" + Name + "\", line " + std::to_string(e.Line) + ", col " + std::to_string(e.Column) + ": " +
             text);
    ScriptComponent->ResetGlobals(); // only a new compile runs it again: its memory goes now
}

void TKarst3D_Script::Start()
{
    // A finished script can be started again: its RUN is called once more, without its main body.
    // New and failed scripts stay as they are.
    if (!IsDeleted && (State == ssCompiled || State == ssFinished))
        State = ssRunning;
}

void TKarst3D_Script::Stop()
{
    // Only ends the calls from Update; code already under way is not interrupted.
    if (State == ssRunning)
        State = ssFinished;
}

void TKarst3D_Script::Run(float dt)
{
    // A compiled script is accepted too, so Run works without Start and the result of RUN then
    // sets the state. A call arriving while the script runs is dropped.
    if (IsDeleted || !HasRun || (State != ssCompiled && State != ssRunning) || ScriptComponent->IsRunning())
        return;
    std::shared_ptr<TKarst3D_Script> self = weak_from_this().lock();
    TKarst3D_ScriptValue argument;
    argument.Real = dt;
    TKarst3D_ScriptValue result;
    NestedRun nested(List);
    if (!nested.Allowed) {
        RuntimeError("scripts nested too deeply");
        return;
    }
    TKarst3D_RunResult outcome = ScriptComponent->Call(RunMethod, {&argument, 1}, &result);
    // RUN may have deleted its own script. Returning here keeps the state MarkDeleted left, and a
    // stopped call has no result to read.
    if (IsDeleted || outcome == rrStopped)
        return;
    if (outcome == rrError) {
        RuntimeError(ScriptComponent->LastError().Text);
        return;
    }
    // A result of 1 keeps the script running; 0 or -1 finishes it.
    State = result.Integer > 0 ? ssRunning : ssFinished;
}

// The flag blocks Compile, Execute, Start and Run from now on. Code under way is only asked to
// stop, so the object must outlive this call, which the self references above see to.
void TKarst3D_Script::MarkDeleted()
{
    Stop();
    IsDeleted = true;
    if (ScriptComponent->IsRunning())
        ScriptComponent->RequestStop();
}

// ---- the list ----

TKarst3D_ScriptList::TKarst3D_ScriptList(Platform::TComponent* owner, const std::string& basePath)
    : Owner(owner), BasePath(basePath)
{}

TKarst3D_ScriptList::~TKarst3D_ScriptList()
{
    for (const auto& script : Scripts) {
        script->MarkDeleted();
        // A script held elsewhere, such as by a snapshot in StartAll, can outlive the list;
        // without the pointer its later runs are simply not counted.
        script->List = nullptr;
    }
}

int32_t TKarst3D_ScriptList::IndexOfID(int32_t id) const
{
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (Scripts[static_cast<size_t>(i)]->ID == id)
            return i;
    return -1;
}

int32_t TKarst3D_ScriptList::NewID() const { return IDs.DrawFreeID(); }

int32_t TKarst3D_ScriptList::Add(const std::string& name)
{
    if (Count() >= MaxScripts)
        return TKarst3D_IDRefusals("scripts", MaxScripts, lkListSize).Check(-1);
    // NewID only draws a number; it counts as taken from IDs.Add below.
    const int32_t id = NewID();
    if (TKarst3D_IDRefusals("scripts", IDs.GetBound()).Check(id) < 0)
        return -1;
    Scripts.push_back(std::make_shared<TKarst3D_Script>(name, id, Owner, BasePath));
    // Must be set before the script first runs, or its runs would escape the nesting limit.
    Scripts.back()->List = this;
    Scripts.back()->ScriptComponent->SetBudget(ScriptBudget);
    IDs.Add(Scripts.back()->GetID(), Scripts.back().get());
    return Count() - 1;
}

TKarst3D_Script* TKarst3D_ScriptList::Get(int32_t index) const
{
    // The pointer is borrowed: it carries no reference and does not keep a deleted script alive.
    return index >= 0 && index < Count() ? Scripts[static_cast<size_t>(index)].get() : nullptr;
}

int32_t TKarst3D_ScriptList::LoadFromText(const std::string& sectionText)
{
    TraceCall("Scripts.LoadFromText");
    std::vector<std::string> lines = Platform::SplitLines(sectionText);
    const int32_t count = static_cast<int32_t>(lines.size());
    if (count < 3) {
        Karst3DLogForm().CriticalError("Error loading script data");
        return -1;
    }
    int32_t index = -1;
    std::string source;
    for (int32_t i = 2; i <= count - 3; ++i) {
        if (i == 2) {
            index = Add(lines[1]);
            if (index < 0)
                return -1;
            Scripts.back()->Kind = Platform::LowerCase(lines[2]) == "levelscript" ? skLevel : skOther;
        } else {
            source += lines[static_cast<size_t>(i)] + "\n";
        }
    }
    // Only stored here; compiling waits for StartAll.
    if (index >= 0)
        Scripts[static_cast<size_t>(index)]->SetSource(source);
    return index;
}

void TKarst3D_ScriptList::StartAll()
{
    TraceCall("Scripts.StartAll");
    // A main body may load maps and scripts or clear the list: walk what was there.
    std::vector<std::shared_ptr<TKarst3D_Script>> snapshot = Scripts;
    for (const auto& script : snapshot) {
        // The snapshot keeps scripts alive that an earlier main body deleted, so they are skipped
        // by their flag. Running scripts carry on across a map load, while finished and failed
        // ones are compiled afresh.
        if (script->Deleted() || script->State == ssRunning || script->Kind == skMain ||
            script->ScriptComponent->IsRunning())
            continue;
        if (!script->Compile()) {
            // A script whose file was missing has no source, and stays as silent as its load was.
            const std::vector<std::string>& messages = script->ScriptComponent->Messages();
            if (!script->ScriptComponent->GetSource().empty() && !messages.empty())
                Karst3DLogForm().Error("Error in script \"" + script->Name + "\": " + messages.front());
            continue;
        }
        // Scripts of kind skOther stop at compiled.
        if (script->Kind == skLevel && script->Execute())
            script->Start();
    }
}

// The frame runs the scripts that were in the list when it began, each still running when
// its turn comes: a RUN that loads a map adds scripts that start from the next frame, and
// only the first load goes ahead, so a script that loads its own map every frame costs one
// load per frame, however many copies of it run.
void TKarst3D_ScriptList::Update(float dt)
{
    TraceCall("Scripts.Update");
    UpdateUnderWay underWay(*this);
    // Moved out of the member so that an Update nested inside a RUN fills its own vector instead
    // of the one being walked here.
    std::vector<std::shared_ptr<TKarst3D_Script>> frame = std::move(FrameScripts);
    frame.assign(Scripts.begin(), Scripts.end());
    for (const auto& script : frame)
        if (script->State == ssRunning)
            script->Run(dt);
    // Drops the references now, or deleted scripts would live on until the next frame.
    frame.clear();
    FrameScripts = std::move(frame); // kept for its capacity
}

bool TKarst3D_ScriptList::MayLoadMap(const std::string& mapName)
{
    if (!Updating)
        return true;
    if (!MapLoadedInUpdate) {
        // The permission itself uses up the frame's load, whatever becomes of it. Of three
        // requests in one frame, the first gets True, the second False with an error line, the
        // third False in silence.
        MapLoadedInUpdate = true;
        return true;
    }
    if (!MapRefusedInUpdate)
        Karst3DLogForm().Error("Map " + mapName + " not loaded: a map was already loaded from a script this frame");
    MapRefusedInUpdate = true;
    return false;
}

// The outermost Update starts the frame's count of map loads afresh.
TKarst3D_ScriptList::UpdateUnderWay::UpdateUnderWay(TKarst3D_ScriptList& list) : List(list), Outer(!list.Updating)
{
    // A nested Update keeps the outer one's flags, so it cannot win a second map load.
    if (!Outer)
        return;
    List.Updating = true;
    List.MapLoadedInUpdate = false;
    List.MapRefusedInUpdate = false;
}

TKarst3D_ScriptList::UpdateUnderWay::~UpdateUnderWay()
{
    if (Outer)
        List.Updating = false;
}

void TKarst3D_ScriptList::Delete(int32_t index)
{
    if (index < 0 || index >= Count())
        return;
    // Holds the script past the erase, which may drop the list's reference while the script is
    // still running. Indexes above this one move down by one.
    std::shared_ptr<TKarst3D_Script> script = Scripts[static_cast<size_t>(index)];
    script->MarkDeleted();
    IDs.Remove(script->GetID(), script.get());
    Scripts.erase(Scripts.begin() + index);
}

void TKarst3D_ScriptList::Clear(bool all)
{
    TraceCall("Scripts.Clear");
    // Runs backwards because Delete shifts the later scripts down; going forwards would skip the
    // one after each deletion.
    for (int32_t i = Count() - 1; i >= 0; --i)
        if (all || Scripts[static_cast<size_t>(i)]->Kind != skMain)
            Delete(i);
}
