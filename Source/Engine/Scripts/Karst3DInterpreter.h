// The script interpreter: one object per script, no state shared between objects, so a
// script's host routine may load maps that compile and run other scripts.
//
// The language, a subset of Object Pascal: an optional program header and uses clause;
// const (typed too), type, var and routine sections in any order, forward declarations;
// then the main begin..end. Types: Integer (32-bit, wrapping), Int64, Byte, Word,
// ShortInt, SmallInt, Cardinal, Single (held to 32-bit precision, computed in double),
// Double (Real, Extended), Boolean, Char, string (bytes, 1-based, value semantics),
// enumerations, subranges, static and dynamic arrays, records, sets of ordinals 0..255.
// Statements: assignment, calls, if, case, while, repeat, for, try..except / finally,
// raise Exception.Create(text), Exit(value), Break, Continue. Names ignore letter case and
// are all resolved at compile time; calls are checked against their headers.
// Run-time errors (division by zero, index out of range, bad conversions, calls nested
// deeper than kMaxCallDepth, a host routine that throws, strings and dynamic arrays that
// would hold more than 256 MiB together: "out of memory") end the run unless a try block
// takes them; the instruction budget, the call depth and stops always end it.
//
// Owns: the source text, the compiled program, its globals and its stack. Calls: only the
// host routines registered for the compile. Reads: nothing else (no files, no processes).
// Lifetime: the object must outlive any Run or Call on it; a host routine that wants the
// script gone asks for a stop (RequestStop) and the owner frees the object afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Karst3DScript
{
class Program;
class Machine;
union Cell;
struct Signature;
} // the interpreter's inside (Internal/)

// A routine parameter's or result's type, as host routines see it.
enum TKarst3D_ScriptType : uint8_t
{
    stNone = 0,
    stInteger,
    stInt64,
    stSingle,
    stDouble,
    stBoolean,
    stChar,
    stString,
    stOther
};

// One parameter of a routine header.
struct TKarst3D_ScriptParam
{
    std::string Name;
    TKarst3D_ScriptType Type = stNone;
    bool IsVar = false; // var or out: the argument is the caller's variable
    bool operator==(const TKarst3D_ScriptParam&) const = default;
};

// A routine header: "procedure Name(params);" or "function Name(params): Type;".
struct TKarst3D_RoutineHeader
{
    std::string Name;
    bool IsFunction = false;
    std::vector<TKarst3D_ScriptParam> Params;
    TKarst3D_ScriptType Result = stNone;
};

// What a host routine sees of one call: its arguments by position (from 0), the var
// parameters' variables and the result. Strings are views valid during the call. A call
// costs the run's budget kHostCallCost, one instruction per kTextBytesPerUnit bytes of its
// string arguments and string result, and what the routine charges for its own work.
class TKarst3D_ScriptCall
{
public:
    TKarst3D_ScriptCall(Karst3DScript::Cell* window, const Karst3DScript::Signature& signature)
        : Window(window), Sig(signature)
    {}
    int32_t Integer(int index) const;
    int64_t Int64(int index) const;
    float Single(int index) const;
    double Double(int index) const;
    bool Boolean(int index) const;
    std::string_view String(int index) const;
    // Writes a var parameter's variable; the value is rounded to the variable's type.
    void SetInteger(int index, int64_t value);
    void SetSingle(int index, double value);
    void SetBoolean(int index, bool value);
    void ReturnInteger(int64_t value);
    void ReturnReal(double value);
    void ReturnBoolean(bool value);
    void ReturnString(std::string_view value);
    // Adds the routine's own work, in instructions, to what the call costs; taken off the
    // budget when the routine returns.
    void Charge(int64_t units) { Work += units; }
    int64_t Charged() const { return Work; }

private:
    Karst3DScript::Cell& Arg(int index) const;
    Karst3DScript::Cell* Window;
    const Karst3DScript::Signature& Sig;
    int64_t Work = 0;
};

using TKarst3D_HostRoutine = std::function<void(TKarst3D_ScriptCall&)>;

// How a run ended. A stop is not an error.
enum TKarst3D_RunResult : uint8_t
{
    rrOk = 0,
    rrError = 1,
    rrStopped = 2
};

// The last run-time error: its text and where it happened (line and column from 1).
struct TKarst3D_ScriptError
{
    std::string Text;
    int32_t Line = 0, Column = 0;
};

// An argument or result of Call.
struct TKarst3D_ScriptValue
{
    double Real = 0;
    int64_t Integer = 0;
    std::string Text;
};

class TKarst3D_Interpreter
{
public:
    // Per call of Run or Call: past this many instructions (counted at loop turns and
    // calls) the run ends with the error "script took too long".
    static constexpr int64_t kDefaultBudget = 200'000'000;
    // Calls nested deeper than this end the run with "stack overflow".
    static constexpr int32_t kMaxCallDepth = 1000;
    // What a host routine call costs at least, and the bytes of text that cost one more.
    static constexpr int64_t kHostCallCost = 20;
    static constexpr int64_t kTextBytesPerUnit = 16;

    TKarst3D_Interpreter();
    ~TKarst3D_Interpreter();
    TKarst3D_Interpreter(const TKarst3D_Interpreter&) = delete;
    TKarst3D_Interpreter& operator=(const TKarst3D_Interpreter&) = delete;

    // The source lines, joined by line breaks; a leading byte-order mark is skipped.
    void SetSource(std::string text);
    const std::string& GetSource() const { return Source; }
    // Raised at the start of every compile: the place to register the host routines.
    std::function<void(TKarst3D_Interpreter&)> OnCompile;
    // A host routine for the next compile (or the one under way), declared by its header
    // text; the compile uses it and forgets it.
    void RegisterRoutine(std::string_view declaration, TKarst3D_HostRoutine routine);
    // Compiles the source; on success the globals are zero (or their initial values).
    // False with one message ("line L, col C: text") on failure, and the old program is
    // gone; False with no change at all while the interpreter is running. A routine header
    // that does not parse throws std::invalid_argument (a programming error).
    bool Compile();
    const std::vector<std::string>& Messages() const { return CompileMessages; }
    bool Compiled() const { return Code != nullptr; }

    // Runs the main body once.
    TKarst3D_RunResult RunMain();
    // An exported routine (any top-level procedure or function), found in any letter
    // case; -1 when there is none.
    int32_t FindFunction(std::string_view name) const;
    // The header of an exported routine (empty name for a bad handle).
    TKarst3D_RoutineHeader FunctionHeader(int32_t handle) const;
    // Calls an exported routine in this instance with its globals. Arguments are converted
    // to the parameter types (value parameters only); the result goes to result when given.
    TKarst3D_RunResult Call(int32_t handle, std::span<const TKarst3D_ScriptValue> args, TKarst3D_ScriptValue* result);
    // True while RunMain or Call is under way, host routines included.
    bool IsRunning() const { return Running; }
    // Ends the run under way after the host routine that asked returns; no statement of
    // the script runs after that. Outside a run it does nothing.
    void RequestStop();
    const TKarst3D_ScriptError& LastError() const { return Error; }
    // The globals back to their initial values, what they held freed; False (nothing done)
    // while running or before a compile.
    bool ResetGlobals();
    void SetBudget(int64_t instructions) { Budget = instructions; }

    // Parses a routine header as RegisterRoutine does; False when it does not parse.
    static bool ParseHeader(std::string_view declaration, TKarst3D_RoutineHeader& header);

private:
    struct PendingRoutine
    {
        std::string Declaration;
        TKarst3D_HostRoutine Routine;
    };
    TKarst3D_RunResult Enter(int32_t function, std::span<const TKarst3D_ScriptValue> args,
                             TKarst3D_ScriptValue* result);

    std::string Source;
    std::vector<PendingRoutine> Pending;
    std::vector<std::string> CompileMessages;
    std::unique_ptr<Karst3DScript::Program> Code;
    std::unique_ptr<Karst3DScript::Machine> VM;
    TKarst3D_ScriptError Error;
    int64_t Budget = kDefaultBudget;
    bool Running = false;
};
