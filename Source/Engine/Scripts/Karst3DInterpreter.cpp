// The interpreter's public face: source, host routines, compile, runs and calls, and the
// argument view that host routines read and write.
#include "Karst3DCompilerInternal.h"
#include "PlatformConvert.h"

#include <stdexcept>

using namespace Karst3DScript;

// ---- host calls ----

Cell& TKarst3D_ScriptCall::Arg(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= Sig.Params.size())
        throw std::out_of_range("argument " + std::to_string(index) + " of " + Sig.Name);
    // Slot 0 of the window holds the result, so argument 0 sits at Window[1]. For a by-reference
    // parameter the slot holds a pointer to the variable, and following it here lets the getters
    // and setters treat both kinds alike.
    Cell& cell = Window[1 + index];
    return Sig.Params[static_cast<size_t>(index)].ByRef() ? *cell.Ref : cell;
}

// Goes through Int64 and keeps the low 32 bits, so 4294967301 reads as 5.
int32_t TKarst3D_ScriptCall::Integer(int index) const { return static_cast<int32_t>(Int64(index)); }

int64_t TKarst3D_ScriptCall::Int64(int index) const
{
    // Arg comes first because it checks the index; the next line uses the same index on Sig.Params
    // unchecked.
    const Cell& c = Arg(index);
    // A real is cut toward zero: 2.9 gives 2 and -2.9 gives -2.
    return Sig.Params[static_cast<size_t>(index)].Type->IsReal() ? static_cast<int64_t>(c.F) : c.I;
}

float TKarst3D_ScriptCall::Single(int index) const { return static_cast<float>(Double(index)); }

double TKarst3D_ScriptCall::Double(int index) const
{
    const Cell& c = Arg(index);
    return Sig.Params[static_cast<size_t>(index)].Type->IsReal() ? c.F : static_cast<double>(c.I);
}

bool TKarst3D_ScriptCall::Boolean(int index) const { return Arg(index).I != 0; }

std::string_view TKarst3D_ScriptCall::String(int index) const
{
    if (Sig.Params[static_cast<size_t>(index)].Type->Kind != tkString)
        throw std::invalid_argument("argument " + std::to_string(index) + " of " + Sig.Name + " is not a string");
    return View(Arg(index));
}

void TKarst3D_ScriptCall::SetInteger(int index, int64_t value)
{
    // For a value parameter this is the window's own cell, so the write changes no variable of the
    // caller.
    Cell& c = Arg(index);
    const TType* t = Sig.Params[static_cast<size_t>(index)].Type;
    if (t->IsReal())
        SetSingle(index, static_cast<double>(value));
    else
        c.I = t->Kind == tkInt64 || t->Kind == tkEnum ? value : NarrowValue(value, NarrowOf(t));
}

void TKarst3D_ScriptCall::SetSingle(int index, double value)
{
    Cell& c = Arg(index);
    const TType* t = Sig.Params[static_cast<size_t>(index)].Type;
    if (!t->IsReal())
        throw std::invalid_argument("argument " + std::to_string(index) + " of " + Sig.Name + " is not a real");
    // Cells hold both real types as double. The trip through float keeps a Single at its
    // precision: 0.1 is stored as about 0.100000001.
    c.F = t->Kind == tkSingle ? static_cast<double>(static_cast<float>(value)) : value;
}

void TKarst3D_ScriptCall::SetBoolean(int index, bool value) { SetInteger(index, value ? 1 : 0); }

void TKarst3D_ScriptCall::ReturnInteger(int64_t value)
{
    const TType* t = Sig.Result;
    // A null Result marks a procedure, which has no value to set.
    if (t == nullptr || !t->IsOrdinal())
        throw std::invalid_argument(Sig.Name + " does not return an ordinal");
    Window[0].I = t->Kind == tkInt64 || t->Kind == tkEnum ? value : NarrowValue(value, NarrowOf(t));
}

void TKarst3D_ScriptCall::ReturnReal(double value)
{
    const TType* t = Sig.Result;
    if (t == nullptr || !t->IsReal())
        throw std::invalid_argument(Sig.Name + " does not return a real");
    Window[0].F = t->Kind == tkSingle ? static_cast<double>(static_cast<float>(value)) : value;
}

void TKarst3D_ScriptCall::ReturnBoolean(bool value) { ReturnInteger(value ? 1 : 0); }

void TKarst3D_ScriptCall::ReturnString(std::string_view value)
{
    if (Sig.Result == nullptr || Sig.Result->Kind != tkString)
        throw std::invalid_argument(Sig.Name + " does not return a string");
    SetString(Window[0], value);
}

// ---- the interpreter ----

namespace
{
TKarst3D_RoutineHeader PublicHeader(const Signature& sig)
{
    TKarst3D_RoutineHeader header;
    header.Name = sig.Name;
    header.IsFunction = sig.IsFunction;
    header.Result = PublicType(sig.Result);
    // Var and out parameters both come out as IsVar, since only ByRef is asked.
    for (const ParamInfo& p : sig.Params)
        header.Params.push_back({p.Name, PublicType(p.Type), p.ByRef()});
    return header;
}
}

// Defaulted here because the header only forward-declares Program and Machine, and unique_ptr
// needs the complete types to destroy them.
TKarst3D_Interpreter::TKarst3D_Interpreter() = default;

TKarst3D_Interpreter::~TKarst3D_Interpreter()
{
    VM.reset(); // its globals refer to the program's constants
    Code.reset();
}

void TKarst3D_Interpreter::SetSource(std::string text) { Source = std::move(text); }

void TKarst3D_Interpreter::RegisterRoutine(std::string_view declaration, TKarst3D_HostRoutine routine)
{
    // Only queued: the declaration is parsed in Compile, so a malformed one shows up there and not
    // at registration.
    Pending.push_back({std::string(declaration), std::move(routine)});
}

bool TKarst3D_Interpreter::Compile()
{
    // Tested before anything is touched, because a host routine may call this while the Machine it
    // would destroy is still executing.
    if (Running)
        return false;
    // Must run before Pending is taken below, or routines registered by the callback would miss
    // this compile.
    if (OnCompile)
        OnCompile(*this);
    std::vector<PendingRoutine> routines = std::move(Pending);
    // A moved-from vector has unspecified contents, so it is emptied explicitly. Each registration
    // serves one compile; the next needs its routines registered again.
    Pending.clear();
    VM.reset();
    Code.reset();
    CompileMessages.clear();
    AccountScope uncounted(nullptr); // what the program holds is not the run's
    auto program = std::make_unique<Program>();
    try {
        Compiler compiler(Source, *program);
        compiler.MakeSystemScope();
        for (PendingRoutine& r : routines) {
            Signature sig;
            // Host headers are parsed before CompileAll, with the system scope in place. The
            // exception passes both handlers below, leaving the object uncompiled and the queued
            // routines used up.
            if (!compiler.HeaderOnlyText(r.Declaration, sig, true))
                throw std::invalid_argument("host routine header does not parse: " + r.Declaration);
            HostEntry& host = program->Hosts.emplace_back(HostEntry{std::move(sig), std::move(r.Routine), {}});
            // Records the positions of string parameters, counted from 0: for (a: Integer; s:
            // string) the list is {1}.
            for (size_t i = 0; i < host.Sig.Params.size(); ++i)
                if (host.Sig.Params[i].Type->Kind == tkString)
                    host.TextParams.push_back(static_cast<int32_t>(i));
        }
        // A second pass, so each signature handed over lies in a list that has stopped growing.
        // The index i becomes the host's number.
        for (size_t i = 0; i < program->Hosts.size(); ++i)
            compiler.AddHost(program->Hosts[i].Sig, static_cast<int32_t>(i));
        compiler.CompileAll();
    } catch (const CompileError& e) {
        CompileMessages.push_back("line " + std::to_string(e.Line) + ", col " + std::to_string(e.Column) + ": " +
                                  e.Text);
        return false;
    } catch (const std::bad_alloc&) {
        CompileMessages.push_back("line 0, col 0: out of memory");
        return false;
    }
    // The program is published only after a full compile; on failure Code stays null and
    // Compiled() is false. Code is set before the Machine, which is built on it.
    Code = std::move(program);
    VM = std::make_unique<Machine>(*Code);
    return true;
}

TKarst3D_RunResult TKarst3D_Interpreter::RunMain()
{
    if (!Code) {
        Error = {"script not compiled", 0, 0};
        return rrError;
    }
    return Enter(Code->Main, {}, nullptr);
}

int32_t TKarst3D_Interpreter::FindFunction(std::string_view name) const
{
    if (!Code)
        return -1;
    // The handle is an index into Functions, so it must be looked up again after a new Compile,
    // while ResetGlobals leaves it good.
    for (size_t i = 0; i < Code->Functions.size(); ++i)
        if (Code->Functions[i]->Exported && Platform::SameText(Code->Functions[i]->Sig.Name, name))
            return static_cast<int32_t>(i);
    return -1;
}

TKarst3D_RoutineHeader TKarst3D_Interpreter::FunctionHeader(int32_t handle) const
{
    if (!Code || handle < 0 || static_cast<size_t>(handle) >= Code->Functions.size() ||
        !Code->Functions[static_cast<size_t>(handle)]->Exported)
        return {};
    return PublicHeader(Code->Functions[static_cast<size_t>(handle)]->Sig);
}

TKarst3D_RunResult TKarst3D_Interpreter::Call(int32_t handle, std::span<const TKarst3D_ScriptValue> args,
                                              TKarst3D_ScriptValue* result)
{
    if (!Code || handle < 0 || static_cast<size_t>(handle) >= Code->Functions.size() ||
        !Code->Functions[static_cast<size_t>(handle)]->Exported) {
        Error = {"no such routine", 0, 0};
        return rrError;
    }
    return Enter(handle, args, result);
}

bool TKarst3D_Interpreter::ResetGlobals()
{
    if (Running || !Code)
        return false;
    // A new Machine over the same Code gives fresh globals without compiling again.
    VM.reset();
    VM = std::make_unique<Machine>(*Code);
    return true;
}

void TKarst3D_Interpreter::RequestStop()
{
    // A request made outside a run is dropped and does not carry over to the next one.
    if (Running && VM)
        VM->RequestStop();
}

// Arguments go into the machine's window as the parameter types want them; string
// arguments live in blocks of their own for the call.
TKarst3D_RunResult TKarst3D_Interpreter::Enter(int32_t function, std::span<const TKarst3D_ScriptValue> args,
                                               TKarst3D_ScriptValue* result)
{
    // Refused before the window is written, since a nested call would overwrite slots the active
    // run is using.
    if (Running) {
        Error = {"script is already running", 0, 0};
        return rrError;
    }
    const Function& fn = *Code->Functions[static_cast<size_t>(function)];
    bool main = function == Code->Main;
    if (!main) {
        // TKarst3D_ScriptValue can carry only a number or a text, so aggregate results and
        // by-reference parameters are turned away. The error gives the routine's own position.
        bool callable =
            args.size() == fn.Sig.Params.size() && (fn.Sig.Result == nullptr || !fn.Sig.Result->IsAggregate());
        for (const ParamInfo& p : fn.Sig.Params)
            callable = callable && !p.ByRef() && (p.Type->IsOrdinal() || p.Type->IsReal() || p.Type->Kind == tkString);
        if (!callable) {
            Error = {"routine " + fn.Sig.Name + " cannot be called with these arguments", fn.Line, fn.Column};
            return rrError;
        }
    }
    AccountScope account(&VM->Memory());
    Cell* window = VM->Window();
    // Clears what an earlier call left in the result slot.
    window[0].I = 0;
    // The callee takes its own references to string arguments; these are the call's.
    std::vector<Cell> strings;
    for (size_t i = 0; i < args.size(); ++i) {
        const TType* t = fn.Sig.Params[i].Type;
        Cell& c = window[1 + i];
        c.I = 0;
        if (t->Kind == tkString) {
            strings.emplace_back().P = nullptr;
            SetString(strings.back(), args[i].Text);
            // Copies the cell, not its address, so later growth of the strings vector does no
            // harm.
            c = strings.back();
        } else if (t->Kind == tkSingle)
            c.F = static_cast<double>(static_cast<float>(args[i].Real));
        else if (t->Kind == tkDouble)
            c.F = args[i].Real;
        else
            c.I = t->Kind == tkInt64 ? args[i].Integer : NarrowValue(args[i].Integer, NarrowOf(t));
    }
    Running = true;
    Error = {};
    TKarst3D_RunResult outcome = VM->Run(function, Budget, Error);
    Running = false;
    // After an error or a stop the caller's result is left untouched.
    if (outcome == rrOk && result != nullptr && fn.Sig.Result != nullptr) {
        const TType* t = fn.Sig.Result;
        *result = {};
        if (t->Kind == tkString)
            result->Text = std::string(View(window[0]));
        else if (t->IsReal())
            result->Real = window[0].F;
        else
            result->Integer = window[0].I;
    }
    // Comes after the text has been copied out above, and also runs when the caller passed no
    // result, so the string is given up either way.
    if (outcome == rrOk && fn.Sig.Result != nullptr && fn.Sig.Result->Kind == tkString)
        Release(window[0]);
    // Runs for every outcome, as the call's own references must go even when the script failed.
    for (Cell& c : strings)
        Release(c);
    return outcome;
}

bool TKarst3D_Interpreter::ParseHeader(std::string_view declaration, TKarst3D_RoutineHeader& header)
{
    // A throwaway program with empty source; header is written only when the parse succeeds.
    Program program;
    Compiler compiler("", program);
    compiler.MakeSystemScope();
    Signature sig;
    if (!compiler.HeaderOnlyText(declaration, sig, true))
        return false;
    header = PublicHeader(sig);
    return true;
}
