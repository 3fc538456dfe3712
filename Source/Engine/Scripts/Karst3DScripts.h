// The script list: the scripts of the maps ("{?SCRIPT" sections) and those loaded by the
// script routines, each with its own interpreter and its 42 engine routines.
//
// Owns: its scripts (shared, see Lifetime). Calls: the interpreter, the script routines
// (Karst3DScriptDefs), the log. Reads: script files below BasePath.
// A script's main body runs once after each successful compile; its function RUN(dt) runs
// once per engine frame (Update) while it returns more than 0.
//
// Lifetime: a script deleted while its code runs (a level script that clears the engine or
// loads a map) leaves the list at once, has its interpreter stopped, and lives until the
// outermost call on it returns; nothing runs on a deleted script, and a running script is
// never compiled again. Scripts of one list run inside each other (a main body that loads
// a map starts its level scripts) at most kMaxNesting deep: a deeper run is a run-time
// error, so a map whose script loads that map again ends instead of exhausting the stack.
//
// Bounds against maps that multiply their scripts: the list holds at most kMaxScripts, and
// a frame's Update, with all it starts, loads at most one map from EngineLoadMap; so a
// script that loads its own map from RUN adds one script a frame until the list is full.
#pragma once

#include "Karst3DIDIndex.h"
#include "Karst3DInterpreter.h"
#include "PlatformComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TKarst3D_ScriptDefs;
class TKarst3D_ScriptList;

// Script states.
enum : uint8_t
{
    ssNew = 0,
    ssCompiled = 1,
    ssError = 2,
    ssRunning = 3,
    ssFinished = 4
};
// Script kinds: a main script survives ClearMap and is never started by StartAll; a level
// script is compiled, run and started after each map load; an other script only compiled.
enum : uint8_t
{
    skMain = 0,
    skLevel = 1,
    skOther = 2
};

class TKarst3D_Script : public std::enable_shared_from_this<TKarst3D_Script>
{
public:
    // Kind other, state new; the interpreter and the routines made.
    TKarst3D_Script(const std::string& name, int32_t id, Platform::TComponent* owner, const std::string& basePath);
    ~TKarst3D_Script();
    TKarst3D_Script(const TKarst3D_Script&) = delete;
    TKarst3D_Script& operator=(const TKarst3D_Script&) = delete;

    // BasePath + fileName ('\' and any letter case allowed): kind main or level, source
    // replaced, "Script loaded: " logged, then compile, run and start. False for a missing
    // file (no log line; one refused outside the data folder has its refusal's), a failed
    // compile ("Error in script: " per message) or a failed run.
    bool LoadFromFile(const std::string& fileName, bool main);
    // The RUN function is looked up on success (state compiled); a failure keeps the state.
    // False, changing nothing, while the script runs or once it is deleted.
    bool Compile();
    // Runs the main body when compiled and not running (else True and nothing happens).
    // A run-time error: state error, the error line, the globals freed, False.
    bool Execute();
    // Compiled or finished becomes running.
    void Start();
    // Running becomes finished.
    void Stop();
    // Calls RUN(dt) when it exists and the state is compiled or running: a result above 0
    // keeps it running, else finished; a run-time error is handled as in Execute.
    void Run(float dt);
    uint8_t GetState() const { return State; }
    int32_t GetID() const { return ID; }
    const std::string& GetName() const { return Name; }
    // Lines joined by line breaks; the next compile reads them.
    void SetSource(const std::string& text);
    // Taken out of the list: stopped, and nothing runs on it any more.
    void MarkDeleted();
    bool Deleted() const { return IsDeleted; }

    std::string Name;
    int32_t ID;
    uint8_t State = ssNew;
    bool HasRun = false;
    int32_t RunMethod = -1; // the interpreter's handle of RUN while HasRun
    std::string BasePath;
    std::unique_ptr<TKarst3D_Interpreter> ScriptComponent;
    std::unique_ptr<TKarst3D_ScriptDefs> Defs;
    uint8_t Kind = skOther;
    TKarst3D_ScriptList* List = nullptr; // the list that made it (counts nested runs)

private:
    void DoCompile(TKarst3D_Interpreter& component);
    void RuntimeError(const std::string& text);

    bool IsDeleted = false;
};

class TKarst3D_ScriptList
{
public:
    static constexpr int32_t kMaxNesting = 16;
    static constexpr int32_t kIDBound = 999999;
    static constexpr int32_t kMaxScripts = 10000;

    // owner: kept for the scripts (nothing is drawn with it); basePath: the engine data path.
    TKarst3D_ScriptList(Platform::TComponent* owner, const std::string& basePath);
    ~TKarst3D_ScriptList();
    TKarst3D_ScriptList(const TKarst3D_ScriptList&) = delete;
    TKarst3D_ScriptList& operator=(const TKarst3D_ScriptList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(Scripts.size()); }
    // The last script with that ID, or -1.
    int32_t IndexOfID(int32_t id) const;
    // A random ID below 999999 from the process-wide generator that no script has (bounded:
    // Karst3DIDIndex.h); -1 when none is free.
    int32_t NewID() const;
    // A new script of kind other in state new; its index, or -1 (nothing added, an error
    // line) when the list holds MaxScripts or every ID is in use.
    int32_t Add(const std::string& name);
    TKarst3D_Script* Get(int32_t index) const;
    // One "{?SCRIPT" section: line 1 the name, line 2 the kind ("levelscript" in any case
    // for a level script), the source lines 3 to count - 3 (the line before "END}" is not
    // source). Under five lines no script; under three the critical error "Error loading
    // script data". The new script's index, or -1.
    int32_t LoadFromText(const std::string& sectionText);
    // After a map load: every script not running and not main compiled; level scripts then
    // run and start. A failed compile writes the error line "Error in script "<name>": "
    // and the compiler's message (none for a script without source: a missing file's).
    // Scripts that the runs add or delete are taken as they come.
    void StartAll();
    // RUN of every script that was in the list when the call began and is running when its
    // turn comes, in index order; scripts added meanwhile wait for the next call.
    void Update(float dt);
    // Asked by EngineLoadMap before it loads mapName: True outside Update and for the first
    // load of an Update; False for every later one, the first of them writing an error line.
    bool MayLoadMap(const std::string& mapName);
    // Stops the script and takes it out; an index out of range does nothing.
    void Delete(int32_t index);
    // Every script but the main ones (every script with all).
    void Clear(bool all);
    // Test seam: IDs drawn below bound instead of kIDBound; the list must be empty.
    void SetIDBound(int32_t bound) { IDs.SetBound(bound); }

    Platform::TComponent* Owner;
    std::string BasePath;
    std::vector<std::shared_ptr<TKarst3D_Script>> Scripts;
    int32_t Nesting = 0; // script runs under way, one inside the other
    // Test seam: the instruction budget of every script Add makes from now on.
    int64_t ScriptBudget = TKarst3D_Interpreter::kDefaultBudget;
    // Test seam: the most scripts the list holds.
    int32_t MaxScripts = kMaxScripts;

private:
    // Marks an Update under way while it lives, however it ends.
    class UpdateUnderWay
    {
    public:
        explicit UpdateUnderWay(TKarst3D_ScriptList& list);
        ~UpdateUnderWay();
        UpdateUnderWay(const UpdateUnderWay&) = delete;
        UpdateUnderWay& operator=(const UpdateUnderWay&) = delete;

    private:
        TKarst3D_ScriptList& List;
        bool Outer;
    };

    bool Updating = false;                                      // an Update is under way
    bool MapLoadedInUpdate = false;                             // EngineLoadMap went ahead in it
    bool MapRefusedInUpdate = false;                            // and refused a later one
    TKarst3D_IDIndex<TKarst3D_Script> IDs{kIDBound};            // of the scripts made by Add
    std::vector<std::shared_ptr<TKarst3D_Script>> FrameScripts; // Update's, kept between frames
};
