// The interpreter's inside, shared by its source files only (this folder is on the engine
// library's private include path): values, types, the register code, the compiled
// program, the virtual machine, and the compiler's lexer, symbols and expression trees.
//
// Values live in 8-byte cells. Ordinals (integers, Boolean, Char, enumerations) hold an
// int64 normalised to their type; reals a double (a Single's rounded to 32-bit precision);
// strings and dynamic arrays a pointer to a reference-counted block (null: empty).
// Records, static arrays and sets are runs of cells, copied by value.
#pragma once

#include "Karst3DInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Karst3DScript
{
struct TType;

union Cell
{
    int64_t I;
    double F;
    void* P;
    Cell* Ref;
};
static_assert(sizeof(Cell) == 8);

// ---- Reference-counted blocks: strings and dynamic arrays ----

enum RefKind : uint8_t
{
    rkString = 0,
    rkArray = 1
};

// What the strings and dynamic arrays of one machine take together, in bytes.
struct MemoryAccount
{
    int64_t Held = 0;
};
// Past this a new block fails with "out of memory".
constexpr int64_t kMaxHeldBytes = 256 * 1024 * 1024;

// The account new blocks are charged to while the scope lives (none: not counted, as for
// a compile); scopes nest with the runs of other scripts inside a host routine. Each block
// gives its bytes back to the account it was charged to, whatever scope frees it.
class AccountScope
{
public:
    explicit AccountScope(MemoryAccount* account);
    ~AccountScope();
    AccountScope(const AccountScope&) = delete;
    AccountScope& operator=(const AccountScope&) = delete;

private:
    MemoryAccount* Saved;
};

// Refs below 0: a constant of the program, never counted or freed.
struct RefHeader
{
    int32_t Refs;
    uint8_t Kind;
    MemoryAccount* Account; // charged with the block's bytes; null for none
};

struct alignas(8) StrRep : RefHeader
{
    int32_t Length;
    int32_t Capacity;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
    const char* Data() const { return reinterpret_cast<const char*>(this + 1); }
};

struct alignas(8) ArrRep : RefHeader
{
    int32_t Length;
    const TType* Elem;
    Cell* Data() { return reinterpret_cast<Cell*>(this + 1); }
};

// Longest string and largest dynamic array (in cells) a script may make.
constexpr int64_t kMaxStringLength = 16 * 1024 * 1024;
constexpr int64_t kMaxArrayCells = 8 * 1024 * 1024;

// A run-time error raised inside the machine or a built-in; Fatal ones (stop, budget,
// stack overflow) cannot be caught by the script's try blocks.
struct ScriptFault
{
    std::string Text;
    bool Fatal = false;
    bool Stopped = false; // a stop request: not an error
};
[[noreturn]] void Fail(std::string text);

void AddRef(void* block);
void Release(Cell& cell);
// dst := src for a string or dynamic array cell.
void AssignRef(Cell& dst, void* src);
std::string_view View(const Cell& cell);
StrRep* NewString(int64_t length);
// A constant string block (owned by the program).
StrRep* NewConstString(std::string_view text);
void FreeBlock(RefHeader* block);
// dst := text, reusing dst's block when it is unshared and large enough.
void SetString(Cell& dst, std::string_view text);
// dst := a + b; appends in place when dst holds a unshared.
void ConcatStrings(Cell& dst, std::string_view a, std::string_view b);
// The string's bytes, unshared (copied when shared); null for an empty string.
char* UniqueString(Cell& cell);
void SetStringLength(Cell& cell, int64_t length);
// A fresh array of length elements of type elem, zeroed.
ArrRep* NewArray(const TType* elem, int64_t length);
// The array unshared with the new length; kept elements are copied, new ones zeroed.
void SetArrayLength(Cell& cell, const TType* elem, int64_t length);

// ---- Types ----

enum TypeKind : uint8_t
{
    tkInteger,
    tkInt64,
    tkCardinal,
    tkByte,
    tkWord,
    tkShortInt,
    tkSmallInt,
    tkBoolean,
    tkChar,
    tkEnum,
    tkSingle,
    tkDouble,
    tkString,
    tkArray,
    tkDynArray,
    tkRecord,
    tkSet,
    tkVoid
};

struct ManagedCell
{
    int32_t Offset;
    RefKind Kind;
};

struct Field
{
    std::string Key; // lower case
    std::string Name;
    TType* Type;
    int32_t Offset;
};

struct TType
{
    TypeKind Kind = tkVoid;
    std::string Name;
    int32_t Size = 1;          // cells
    int64_t Low = 0, High = 0; // ordinal range; a static array's index range
    TType* Elem = nullptr;     // array element, set base
    TType* Index = nullptr;    // static array index type
    TType* Base = nullptr;     // an ordinal subrange's or enumeration's host type
    std::vector<Field> Fields;
    std::vector<std::string> EnumNames;
    std::vector<ManagedCell> Managed; // the reference cells inside one value, in order

    bool IsOrdinal() const { return Kind <= tkEnum; }
    bool IsInteger() const { return Kind <= tkSmallInt; }
    bool IsReal() const { return Kind == tkSingle || Kind == tkDouble; }
    bool IsNumeric() const { return IsInteger() || IsReal(); }
    bool IsRef() const { return Kind == tkString || Kind == tkDynArray; }
    bool IsAggregate() const { return Kind == tkArray || Kind == tkRecord || Kind == tkSet; }
    bool HasManaged() const { return !Managed.empty(); }
};

constexpr int32_t kSetCells = 4; // 256 bits

// Copies a value of type t (any size) cell by cell with its references counted.
void CopyValue(Cell* dst, const Cell* src, const TType& t);
// Releases the references inside a value and zeroes the whole value.
void ClearValue(Cell* value, const TType& t);

// ---- Signatures ----

enum ParamMode : uint8_t
{
    pmValue,
    pmConst,
    pmVar,
    pmOut
};

struct ParamInfo
{
    std::string Name;
    TType* Type;
    ParamMode Mode;
    bool ByRef() const { return Mode == pmVar || Mode == pmOut; }
};

struct Signature
{
    std::string Name;
    bool IsFunction = false;
    std::vector<ParamInfo> Params;
    TType* Result = nullptr;
};

// ---- Register code ----

// Operand kinds: S frame slot, G global slot, K constant, I immediate, J code address,
// F function, H host routine, B built-in, T type, X index table entry, N none.
#define K3D_OPCODES(OP)                                                                                                \
    OP(Nop, N, N, N)                                                                                                   \
    OP(Mov, S, S, N)                                                                                                   \
    OP(LoadInt, S, I, N)                                                                                               \
    OP(LoadConst, S, K, N)                                                                                             \
    OP(LoadGlobal, S, G, N)                                                                                            \
    OP(StoreGlobal, G, S, N)                                                                                           \
    OP(Load, S, S, I)                                                                                                  \
    OP(Store, S, I, S)                                                                                                 \
    OP(AddrOf, S, S, N)                                                                                                \
    OP(AddrOfGlobal, S, G, N)                                                                                          \
    OP(AddrOffset, S, I, N)                                                                                            \
    OP(IndexAddr, S, S, X)                                                                                             \
    OP(ArrayAddr, S, S, S)                                                                                             \
    OP(RefMov, S, S, N)                                                                                                \
    OP(RefMoveRaw, S, S, N)                                                                                            \
    OP(RefLoadConst, S, K, N)                                                                                          \
    OP(RefLoadGlobal, S, G, N)                                                                                         \
    OP(RefStoreGlobal, G, S, N)                                                                                        \
    OP(RefLoad, S, S, I)                                                                                               \
    OP(RefStore, S, I, S)                                                                                              \
    OP(RefClear, S, N, N)                                                                                              \
    OP(AddRef, S, N, N)                                                                                                \
    OP(CopyAgg, S, S, T)                                                                                               \
    OP(ClearAgg, S, T, N)                                                                                              \
    OP(AddI, S, S, S)                                                                                                  \
    OP(AddW, S, S, S)                                                                                                  \
    OP(SubI, S, S, S)                                                                                                  \
    OP(SubW, S, S, S)                                                                                                  \
    OP(MulI, S, S, S)                                                                                                  \
    OP(MulW, S, S, S)                                                                                                  \
    OP(DivI, S, S, S)                                                                                                  \
    OP(DivW, S, S, S)                                                                                                  \
    OP(ModI, S, S, S)                                                                                                  \
    OP(ModW, S, S, S)                                                                                                  \
    OP(AndI, S, S, S)                                                                                                  \
    OP(OrI, S, S, S)                                                                                                   \
    OP(XorI, S, S, S)                                                                                                  \
    OP(ShlI, S, S, S)                                                                                                  \
    OP(ShlW, S, S, S)                                                                                                  \
    OP(ShrI, S, S, S)                                                                                                  \
    OP(ShrW, S, S, S)                                                                                                  \
    OP(AddKI, S, S, I)                                                                                                 \
    OP(AddKW, S, S, I)                                                                                                 \
    OP(AndK, S, S, I)                                                                                                  \
    OP(NegI, S, S, N)                                                                                                  \
    OP(NegW, S, S, N)                                                                                                  \
    OP(NotI, S, S, N)                                                                                                  \
    OP(NotW, S, S, N)                                                                                                  \
    OP(NotB, S, S, N)                                                                                                  \
    OP(Narrow, S, S, I)                                                                                                \
    OP(AddF, S, S, S)                                                                                                  \
    OP(SubF, S, S, S)                                                                                                  \
    OP(MulF, S, S, S)                                                                                                  \
    OP(DivF, S, S, S)                                                                                                  \
    OP(AddKF, S, S, K)                                                                                                 \
    OP(MulKF, S, S, K)                                                                                                 \
    OP(NegF, S, S, N)                                                                                                  \
    OP(IntToReal, S, S, N)                                                                                             \
    OP(RoundSingle, S, S, N)                                                                                           \
    OP(Math, S, S, I)                                                                                                  \
    OP(Math2, S, S, S)                                                                                                 \
    OP(EqI, S, S, S)                                                                                                   \
    OP(NeI, S, S, S)                                                                                                   \
    OP(LtI, S, S, S)                                                                                                   \
    OP(LeI, S, S, S)                                                                                                   \
    OP(EqF, S, S, S)                                                                                                   \
    OP(NeF, S, S, S)                                                                                                   \
    OP(LtF, S, S, S)                                                                                                   \
    OP(LeF, S, S, S)                                                                                                   \
    OP(EqS, S, S, S)                                                                                                   \
    OP(NeS, S, S, S)                                                                                                   \
    OP(LtS, S, S, S)                                                                                                   \
    OP(LeS, S, S, S)                                                                                                   \
    OP(DivKI, S, S, I)                                                                                                 \
    OP(DivKW, S, S, I)                                                                                                 \
    OP(ModKI, S, S, I)                                                                                                 \
    OP(ModKW, S, S, I)                                                                                                 \
    OP(Length, S, S, N)                                                                                                \
    OP(SetLength, S, S, T)                                                                                             \
    OP(Concat, S, S, S)                                                                                                \
    OP(CharToStr, S, S, N)                                                                                             \
    OP(StrChar, S, S, S)                                                                                               \
    OP(SetStrChar, S, S, S)                                                                                            \
    OP(SetClear, S, N, N)                                                                                              \
    OP(SetInclude, S, S, N)                                                                                            \
    OP(SetExclude, S, S, N)                                                                                            \
    OP(SetRange, S, S, S)                                                                                              \
    OP(SetUnion, S, S, S)                                                                                              \
    OP(SetDiff, S, S, S)                                                                                               \
    OP(SetInter, S, S, S)                                                                                              \
    OP(SetEq, S, S, S)                                                                                                 \
    OP(SetLe, S, S, S)                                                                                                 \
    OP(InSet, S, S, S)                                                                                                 \
    OP(Jump, J, N, N)                                                                                                  \
    OP(JumpBack, J, N, N)                                                                                              \
    OP(JumpTrue, S, J, N)                                                                                              \
    OP(JumpFalse, S, J, N)                                                                                             \
    OP(JumpTrueBack, S, J, N)                                                                                          \
    OP(JumpFalseBack, S, J, N)                                                                                         \
    OP(JEqI, S, S, J)                                                                                                  \
    OP(JNeI, S, S, J)                                                                                                  \
    OP(JLtI, S, S, J)                                                                                                  \
    OP(JLeI, S, S, J)                                                                                                  \
    OP(JEqKI, S, I, J)                                                                                                 \
    OP(JNeKI, S, I, J)                                                                                                 \
    OP(JLtKI, S, I, J)                                                                                                 \
    OP(JLeKI, S, I, J)                                                                                                 \
    OP(JGtKI, S, I, J)                                                                                                 \
    OP(JGeKI, S, I, J)                                                                                                 \
    OP(JEqF, S, S, J)                                                                                                  \
    OP(JNeF, S, S, J)                                                                                                  \
    OP(JLtF, S, S, J)                                                                                                  \
    OP(JLeF, S, S, J)                                                                                                  \
    OP(JEqIB, S, S, J)                                                                                                 \
    OP(JNeIB, S, S, J)                                                                                                 \
    OP(JLtIB, S, S, J)                                                                                                 \
    OP(JLeIB, S, S, J)                                                                                                 \
    OP(JEqKIB, S, I, J)                                                                                                \
    OP(JNeKIB, S, I, J)                                                                                                \
    OP(JLtKIB, S, I, J)                                                                                                \
    OP(JLeKIB, S, I, J)                                                                                                \
    OP(JGtKIB, S, I, J)                                                                                                \
    OP(JGeKIB, S, I, J)                                                                                                \
    OP(JEqFB, S, S, J)                                                                                                 \
    OP(JNeFB, S, S, J)                                                                                                 \
    OP(JLtFB, S, S, J)                                                                                                 \
    OP(JLeFB, S, S, J)                                                                                                 \
    OP(ForUp, S, S, J)                                                                                                 \
    OP(ForDown, S, S, J)                                                                                               \
    OP(Call, S, F, N)                                                                                                  \
    OP(CallHost, S, H, N)                                                                                              \
    OP(CallBuiltin, S, B, S)                                                                                           \
    OP(Return, N, N, N)                                                                                                \
    OP(ReturnAgg, S, T, N)                                                                                             \
    OP(Try, J, N, N)                                                                                                   \
    OP(EndTry, N, N, N)                                                                                                \
    OP(Raise, S, N, N)                                                                                                 \
    OP(ExceptText, S, N, N)

enum Opcode : uint16_t
{
#define K3D_OP_ENUM(name, a, b, c) op##name,
    K3D_OPCODES(K3D_OP_ENUM)
#undef K3D_OP_ENUM
        opCount
};

enum OperandKind : uint8_t
{
    okN,
    okS,
    okG,
    okK,
    okI,
    okJ,
    okF,
    okH,
    okB,
    okT,
    okX
};

struct OpInfo
{
    const char* Name;
    OperandKind Kinds[3];
};
extern const OpInfo kOpInfo[opCount];

// W: a small extra operand (a loop's weight for the budget, a Math2 function).
struct Instr
{
    uint16_t Op;
    uint16_t W;
    int32_t A, B, C;
};

// Math and Math2 function numbers.
enum MathFn : int32_t
{
    mfSin,
    mfCos,
    mfTan,
    mfArcTan,
    mfArcSin,
    mfArcCos,
    mfSqrt,
    mfExp,
    mfLn,
    mfAbsF,
    mfAbsI,
    mfInt,
    mfFrac,
    mfRound,
    mfTrunc,
    mfFloor,
    mfCeil,
    mfSignF,
    mfSignI
};
enum Math2Fn : uint16_t
{
    m2ArcTan2,
    m2Power,
    m2MinF,
    m2MaxF,
    m2MinI,
    m2MaxI
};

// Narrow kinds: the integer type a value is stored as.
enum NarrowKind : int32_t
{
    nkInt8,
    nkUInt8,
    nkInt16,
    nkUInt16,
    nkInt32,
    nkUInt32,
    nkBool
};

inline NarrowKind NarrowOf(const TType* t)
{
    switch (t->Kind) {
    case tkShortInt: return nkInt8;
    case tkByte:
    case tkChar: return nkUInt8;
    case tkSmallInt: return nkInt16;
    case tkWord: return nkUInt16;
    case tkCardinal: return nkUInt32;
    case tkBoolean: return nkBool;
    default: return nkInt32;
    }
}

inline int64_t NarrowValue(int64_t v, NarrowKind kind)
{
    switch (kind) {
    case nkInt8: return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint64_t>(v)));
    case nkUInt8: return static_cast<uint8_t>(static_cast<uint64_t>(v));
    case nkInt16: return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v)));
    case nkUInt16: return static_cast<uint16_t>(static_cast<uint64_t>(v));
    case nkUInt32: return static_cast<uint32_t>(static_cast<uint64_t>(v));
    case nkBool: return v != 0 ? 1 : 0;
    default: return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
    }
}

struct IndexInfo
{
    int64_t Low;
    int64_t Count;
    int32_t Size;
};

// A managed slot of a frame (or a global), released when the frame ends.
struct Cleanup
{
    int32_t Slot;
    const TType* Type;
    bool IsResult = false;
};

struct Function
{
    Signature Sig;
    int32_t Entry = -1;
    int32_t FrameSize = 1;      // every slot, temporaries included
    int32_t Fixed = 1;          // result, arguments, locals and hidden slots
    int32_t ZeroFrom = 1;       // the first slot zeroed on entry (slot 0 is zeroed too, outside the main body)
    int32_t AggResultSlot = -1; // the Result variable of a function with an aggregate result
    std::vector<Cleanup> Cleanups;
    bool Defined = false;
    bool Exported = false;
    int32_t Line = 0, Column = 0;
};

class Machine;
using BuiltinFn = void (*)(Machine& vm, Cell* dest, Cell* args);

struct HostEntry
{
    Signature Sig;
    TKarst3D_HostRoutine Routine;
    std::vector<int32_t> TextParams; // the string parameters, whose bytes the call costs
};

struct LineEntry
{
    int32_t Pc;
    int32_t Line, Column;
};

class Program
{
public:
    Program() = default;
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TType* NewType(TypeKind kind, std::string name);
    int32_t AddConst(Cell value);
    int32_t AddStringConst(std::string_view text);
    // Where pc is in the source.
    LineEntry Position(int32_t pc) const;

    std::vector<Instr> Code;
    std::vector<Cell> Consts;
    std::vector<std::unique_ptr<Function>> Functions;
    std::vector<HostEntry> Hosts;
    std::vector<IndexInfo> Indexes;
    std::vector<const TType*> TypeRefs; // the types of T operands
    std::vector<LineEntry> Lines;
    std::vector<Cell> GlobalImage; // the globals' initial values
    std::vector<Cleanup> GlobalCleanups;
    int32_t Main = -1;

private:
    std::vector<std::unique_ptr<TType>> Types;
    std::vector<StrRep*> StringConsts;
    std::unordered_map<std::string, int32_t> StringIndex;
};

// ---- Built-ins ----

// Header is the declaration the compiler reads; hidden built-ins (used by intrinsics) have
// none and are found by Key.
struct BuiltinInfo
{
    const char* Header;
    const char* Key;
    BuiltinFn Fn;
};
extern const BuiltinInfo kBuiltins[];
int32_t BuiltinIndex(std::string_view name);
// FloatToStr's text: 15 significant digits, fixed for 1e-5 <= |x| < 1e15, else d.ddE+x.
std::string FormatFloat(double value);

// ---- The virtual machine ----

struct CallRecord
{
    const Instr* ReturnPc;
    Cell* Base; // the caller's frame
    const Function* Fn;
    Cell* Window;     // where the caller expects the result
    Cell* SegmentEnd; // the caller's segment
    size_t Segment;
};

struct TryRecord
{
    int32_t Depth; // call depth of the frame that holds the try
    int32_t Handler;
    Cell* Base;
};

class Machine
{
public:
    explicit Machine(const Program& program);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // Runs a function whose arguments are in Window() (result in its cell 0), or the main
    // body; a fault ends it with error filled in.
    TKarst3D_RunResult Run(int32_t function, int64_t budget, TKarst3D_ScriptError& error);
    // The argument window of a top-level call: the first cells above the main frame.
    Cell* Window();
    void RequestStop() { StopRequested = true; }
    // Takes bulk work (copies, scans, allocations) off the run's budget.
    void Charge(int64_t units);
    // The account of this machine's blocks; it outlives them (the globals go in the destructor).
    MemoryAccount& Memory() { return Held; }

private:
    Cell* NewFrame(Cell* window, int32_t frameSize, int32_t keep);
    void ReleaseFrame(const Function& fn, Cell* base, bool keepResult);
    void CallHost(const Instr& in, Cell* window);

    const Program& Code;
    std::vector<std::unique_ptr<Cell[]>> Segments;
    std::vector<size_t> SegmentSizes;
    size_t Segment = 0; // the segment of the innermost frame
    Cell* SegmentEnd = nullptr;
    Cell* GlobalCells = nullptr;
    std::vector<CallRecord> Calls;
    std::vector<TryRecord> Tries;
    std::string ExceptionText;
    bool StopRequested = false;
    int64_t Remaining = 0; // the run's budget
    ScriptFault Fault;
    MemoryAccount Held;
};

// ---- Compiler ----

struct CompileError
{
    int32_t Line, Column;
    std::string Text;
};

// The public type of a compiled type.
TKarst3D_ScriptType PublicType(const TType* type);
}
