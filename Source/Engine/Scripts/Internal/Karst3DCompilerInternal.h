// The compiler's inside: lexer, symbols and scopes, typed expression trees, and the
// compiler state that parses declarations and statements and emits register code as it
// goes. Names are resolved while parsing; expressions become small typed trees that are
// folded and emitted at once; nothing of a tree outlives its statement.
#pragma once

#include "Karst3DInterpreterInternal.h"

#include <array>

namespace Karst3DScript
{
// ---- Lexer ----

enum TokenKind : uint8_t
{
    tkEnd,
    tkIdent,
    tkIntLit,
    tkRealLit,
    tkStringLit,
    // symbols
    tkPlus,
    tkMinus,
    tkStar,
    tkSlash,
    tkEq,
    tkNe,
    tkLt,
    tkGt,
    tkLe,
    tkGe,
    tkAssign,
    tkLParen,
    tkRParen,
    tkLBracket,
    tkRBracket,
    tkDot,
    tkDotDot,
    tkComma,
    tkSemicolon,
    tkColon,
    tkCaret,
    tkAt,
    // reserved words
    kwAnd,
    kwArray,
    kwAs,
    kwBegin,
    kwCase,
    kwClass,
    kwConst,
    kwConstructor,
    kwDestructor,
    kwDiv,
    kwDo,
    kwDownto,
    kwElse,
    kwEnd,
    kwExcept,
    kwExports,
    kwFile,
    kwFinally,
    kwFor,
    kwFunction,
    kwGoto,
    kwIf,
    kwImplementation,
    kwIn,
    kwInherited,
    kwInitialization,
    kwInterface,
    kwIs,
    kwLabel,
    kwLibrary,
    kwMod,
    kwNil,
    kwNot,
    kwObject,
    kwOf,
    kwOr,
    kwPacked,
    kwProcedure,
    kwProgram,
    kwProperty,
    kwRaise,
    kwRecord,
    kwRepeat,
    kwSet,
    kwShl,
    kwShr,
    kwThen,
    kwTo,
    kwTry,
    kwType,
    kwUnit,
    kwUntil,
    kwUses,
    kwVar,
    kwWhile,
    kwWith,
    kwXor
};

struct Token
{
    TokenKind Kind = tkEnd;
    int32_t Line = 1, Column = 1;
    std::string Text;     // identifier in lower case, or the string literal's bytes
    std::string Spelling; // an identifier as written
    int64_t IntValue = 0;
    double RealValue = 0;
};

class Lexer
{
public:
    explicit Lexer(std::string_view source);
    // The next token; throws CompileError on bad input.
    Token Next();

private:
    [[noreturn]] void Error(int32_t line, int32_t column, const std::string& text) const;
    // A token of that kind at the current position.
    Token Start(TokenKind kind) const;
    void SkipBlanksAndComments();
    Token Number();
    Token StringLiteral();
    Token Word();
    Token Symbol();
    char Peek(size_t ahead = 0) const { return Pos + ahead < Src.size() ? Src[Pos + ahead] : '\0'; }
    void Advance();

    std::string_view Src;
    size_t Pos = 0;
    int32_t Line = 1, Column = 1;
};

const char* TokenName(TokenKind kind);

// ---- Constants ----

struct ConstValue
{
    TType* Type = nullptr;
    int64_t I = 0;
    double F = 0;
    std::string S;
    std::array<uint64_t, 4> Bits{}; // a set
    std::vector<ConstValue> Items;  // a typed constant array's or record's values
};

// ---- Symbols ----

enum SymbolKind : uint8_t
{
    syVar,
    syConst,
    syType,
    syFunction,
    syHost,
    syBuiltin
};

// Built-ins resolved by the compiler (those with an entry in kBuiltins run as calls).
enum IntrinsicId : int32_t
{
    inNone,
    inOrd,
    inChr,
    inInc,
    inDec,
    inSucc,
    inPred,
    inOdd,
    inHigh,
    inLow,
    inLength,
    inSetLength,
    inExit,
    inBreak,
    inContinue,
    inAbs,
    inSqr,
    inSqrt,
    inSin,
    inCos,
    inTan,
    inArcTan,
    inArcTan2,
    inArcSin,
    inArcCos,
    inExp,
    inLn,
    inPi,
    inTrunc,
    inRound,
    inInt,
    inFrac,
    inFloor,
    inCeil,
    inSign,
    inPower,
    inMin,
    inMax,
    inRandom,
    inRandomize,
    inInclude,
    inExclude,
    inFormat,
    inCall // inCall: a kBuiltins entry
};

struct Symbol
{
    SymbolKind Kind;
    std::string Name;
    TType* Type = nullptr;
    // variables
    bool Global = false;
    bool ByRef = false;    // a var or out parameter: the slot holds the variable's address
    bool AggParam = false; // an aggregate value parameter: copied into Slot on entry
    bool ReadOnly = false;
    int32_t Slot = 0;
    // constants
    ConstValue Value;
    // routines
    int32_t Index = -1; // function, host routine, or built-in / intrinsic number
    int32_t Intrinsic = inNone;
};

using Scope = std::unordered_map<std::string, Symbol*>;

// ---- Expression trees ----

enum ExprKind : uint8_t
{
    exConst,
    exVar,
    exField,
    exIndex,
    exArrayIndex,
    exStrIndex,
    exCall,
    exHostCall,
    exBuiltinCall,
    exIntrinsic,
    exUnary,
    exBinary,
    exConvert,
    exSetCons
};

// Convert kinds: how exConvert turns A into its type.
enum ConvertKind : uint8_t
{
    cvIntToReal,
    cvToSingle,
    cvNarrow,
    cvCharToStr,
    cvNone
};

struct Expr
{
    ExprKind Kind;
    int32_t Depth = 1; // of the tree below this node
    uint8_t Op = 0;    // token of a unary or binary operator; ConvertKind of a convert
    TType* Type = nullptr;
    int32_t Line = 0, Column = 0;
    Expr* A = nullptr; // operand, base or object
    Expr* B = nullptr; // second operand or index
    std::vector<Expr*> Args;
    Symbol* Sym = nullptr;
    ConstValue Value;             // exConst
    int32_t Offset = 0;           // exField's cell offset
    int32_t Id = 0;               // intrinsic, built-in or function number
    std::vector<bool> RangeItems; // exSetCons: whether item i is a range (Args[2i], Args[2i+1])
};

// A place in memory: a frame slot, a global slot, or an address held in a slot plus offset.
struct Place
{
    enum Kind : uint8_t
    {
        plSlot,
        plGlobal,
        plPointer
    } Where = plSlot;
    int32_t Slot = 0;   // slot, global slot, or the slot holding the address
    int32_t Offset = 0; // plPointer only
};

struct Label
{
    int32_t Pc = -1;
    std::vector<int32_t> Patches; // instruction indices whose jump operand waits for Pc
};

// ---- The compiler ----

constexpr int32_t kTempBase = 1 << 29;               // operands from here on are temporaries, relocated later
constexpr int32_t kMaxNesting = 100;                 // statements, parentheses and types inside each other
constexpr int32_t kMaxExprDepth = 400;               // operators in one expression tree, one above the other
constexpr size_t kMaxManagedCells = 4 * 1024 * 1024; // strings and arrays inside all types together

enum JumpKind : uint8_t
{
    jkExit,
    jkBreak,
    jkContinue
};

struct LoopContext
{
    Label* BreakLabel;
    Label* ContinueLabel;
    size_t TryDepth; // Trys.size() when the loop began
};

// An open try block: its record is on the machine's try stack while its body runs.
struct TryContext
{
    int32_t ActionSlot;          // what to do at the block's end: 0 go on, 1 re-raise, 2 + i jump i
    Label* FinallyLabel;         // where jumps out of the body go (the finally code, or a stub)
    std::vector<JumpKind> Jumps; // the jumps out of the body
};

class Compiler
{
public:
    Compiler(std::string_view source, Program& program);
    // The system scope: types, constants, intrinsics and built-in routines.
    void MakeSystemScope();
    // A host routine in the system scope (a later one of the same name wins).
    void AddHost(const Signature& sig, int32_t index);
    // Parses a routine header alone; hostRules: var parameters must be scalars.
    bool HeaderOnlyText(std::string_view text, Signature& sig, bool hostRules);
    // Parses and compiles the whole source; throws CompileError.
    void CompileAll();

private:
    // Counts how deep parsing has gone; too deep is a compile error, not a native stack overflow.
    class NestingGuard
    {
    public:
        explicit NestingGuard(Compiler& c) : C(c)
        {
            if (++C.Nesting > kMaxNesting)
                C.Error("nesting too deep");
        }
        ~NestingGuard() { --C.Nesting; }
        NestingGuard(const NestingGuard&) = delete;
        NestingGuard& operator=(const NestingGuard&) = delete;

    private:
        Compiler& C;
    };

    // ---- tokens ----
    void Next();
    bool Accept(TokenKind kind);
    void Expect(TokenKind kind);
    std::string ExpectIdent();
    // "a, b, c": the names with the tokens where they stand.
    std::vector<std::pair<std::string, Token>> NameList();
    [[noreturn]] void Error(const std::string& text) const;
    [[noreturn]] void ErrorAt(int32_t line, int32_t column, const std::string& text) const;
    bool IsIdent(const char* word) const { return Tok.Kind == tkIdent && Tok.Text == word; }

    // ---- scopes and types (Karst3DInterpreter_Decl.cpp) ----
    Symbol* NewSymbol(SymbolKind kind, const std::string& name);
    void Declare(Symbol* symbol, int32_t line, int32_t column);
    Symbol* Lookup(const std::string& key) const;
    TType* OrdinalType(TypeKind kind, const std::string& name, int64_t low, int64_t high);
    TType* ParseType();
    TType* ParseArrayType();
    TType* ParseRecordType();
    TType* ParseEnumType();
    TType* ParseSetType();
    TType* ParseSubrange();
    TType* MakeArray(TType* index, TType* elem);
    TType* MakeSubrange(const ConstValue& low, const ConstValue& high);
    void FinishManaged(TType* type);
    void ParseProgram();
    void ParseDeclarations(bool global);
    void ParseConstSection(bool global);
    void ParseTypeSection();
    void ParseVarSection(bool global);
    void ParseRoutine();
    void ParseParams(Signature& sig);
    bool SameSignature(const Signature& a, const Signature& b) const;
    ConstValue ParseConstExpr();
    ConstValue ParseTypedConst(TType* type);
    int32_t AllocGlobal(TType* type);
    void StoreInitial(int32_t slot, TType* type, const ConstValue& value);

    // ---- statements (Karst3DInterpreter_Stmt.cpp) ----
    void CompileBody(Function& fn, Symbol* resultSym, const std::vector<Symbol*>& params);
    void Statement();
    void CompoundStatement();
    void StatementList(TokenKind end1, TokenKind end2 = tkEnd, TokenKind end3 = tkEnd);
    void AssignOrCall();
    void IfStatement();
    void WhileStatement();
    void RepeatStatement();
    void ForStatement();
    void CaseStatement();
    void TryStatement();
    void RaiseStatement();
    void ExitStatement(Expr* value);
    void JumpOut(JumpKind kind);
    void FinishJumps(const TryContext& ctx);
    Expr* BooleanCondition();
    TType* ExceptionType();

    // ---- expressions (Karst3DInterpreter_Expr.cpp) ----
    Expr* NewExpr(ExprKind kind, TType* type);
    // Sets the node's depth from its operands; too deep is "expression too complex".
    Expr* Measured(Expr* e);
    Expr* Expression();
    Expr* SimpleExpression();
    Expr* Term();
    Expr* Factor();
    Expr* Designator(Symbol* symbol, int32_t line, int32_t column);
    Expr* Selectors(Expr* base);
    Expr* SetConstructor();
    Expr* CallRoutine(Symbol* symbol, int32_t line, int32_t column);
    std::vector<Expr*> ArgumentList(bool required);
    Expr* CheckCall(const Signature& sig, std::vector<Expr*>& args, int32_t line, int32_t column);
    Expr* IntrinsicCall(Symbol* symbol, int32_t line, int32_t column);
    Expr* TypeCast(TType* type, int32_t line, int32_t column);
    Expr* Binary(TokenKind op, Expr* a, Expr* b, int32_t line, int32_t column);
    Expr* Unary(TokenKind op, Expr* a, int32_t line, int32_t column);
    Expr* Convert(Expr* e, TType* to, const char* what);
    Expr* Coerce(Expr* e, TType* to, ConvertKind kind);
    bool Assignable(TType* to, TType* from) const;
    bool IsLValue(const Expr* e) const;
    Expr* ConstExpr(const ConstValue& value, int32_t line, int32_t column);
    Expr* Fold(Expr* e);
    TType* ArithType(TType* a, TType* b) const;
    std::string TypeName(const TType* type) const;
    bool ContainsCall(const Expr* e) const;

    // ---- code (Karst3DInterpreter_Gen.cpp) ----
    int32_t Emit(Opcode op, int32_t a = 0, int32_t b = 0, int32_t c = 0, uint16_t w = 0);
    void MarkPosition(int32_t line, int32_t column);
    void Bind(Label& label);
    void JumpTo(Label& label, Opcode op = opJump, int32_t a = 0, int32_t b = 0);
    void EmitBranch(Opcode forward, int32_t a, int32_t b, Label& label);
    uint16_t LoopWeight(int32_t top) const;
    int32_t PushTemps(int32_t count);
    void PopTemps(int32_t mark) { TempTop = mark; }
    int32_t ManagedTemp(const TType* type);
    int32_t AllocFixed(const TType* type, bool managedCleanup);
    void FreeStatementTemps();
    void Relocate(int32_t from, int32_t to, int32_t fixedSize);
    int32_t StringConst(const std::string& text);
    int32_t TypeRef(const TType* type);

    int32_t Value(Expr* e, int32_t target = -1);
    int32_t ValueInto(Expr* e, int32_t target);
    int32_t ConstValueTo(const ConstValue& value, TType* type, int32_t target);
    int32_t OwnedRef(Expr* e);
    Place AddressOf(Expr* e);
    Place AggregateValue(Expr* e);
    int32_t PointerTo(const Place& place, bool fresh);
    int32_t LoadPlace(const Place& place, TType* type, int32_t target);
    void StorePlace(const Place& place, TType* type, int32_t value);
    void StoreValue(Expr* target, Expr* value);
    void CopyAggregate(const Place& to, const Place& from, TType* type);
    void Condition(Expr* e, bool jumpIf, Label& label);
    void CompareJump(Expr* e, bool jumpIf, Label& label);
    int32_t BinaryValue(Expr* e, int32_t target);
    int32_t CompareValue(Expr* e, int32_t target);
    int32_t UnaryValue(Expr* e, int32_t target);
    int32_t ConvertValue(Expr* e, int32_t target);
    int32_t CallValue(Expr* e, int32_t target);
    int32_t IntrinsicValue(Expr* e, int32_t target);
    int32_t FormatValue(Expr* e, int32_t target);
    void CallArguments(const Signature& sig, const std::vector<Expr*>& args, int32_t window);
    int32_t ResultOfCall(Expr* e, int32_t window, int32_t target);
    void IncDec(Expr* e, bool inc);
    void StringIndexStore(Expr* target, Expr* value);

    // ---- state ----
    Program& P;
    Lexer Lex;
    Token Tok;
    std::vector<Scope> Scopes;
    std::deque<Symbol> Symbols;
    std::deque<Expr> Exprs;
    int32_t GlobalCount = 0;
    int32_t Nesting = 0;
    size_t ManagedCells = 0;

    // system types
    TType *TInteger = nullptr, *TInt64 = nullptr, *TCardinal = nullptr, *TByte = nullptr, *TWord = nullptr,
          *TShortInt = nullptr, *TSmallInt = nullptr, *TBoolean = nullptr, *TChar = nullptr, *TSingle = nullptr,
          *TDouble = nullptr, *TString = nullptr, *TVoid = nullptr, *TAnySet = nullptr, *TException = nullptr;
    std::vector<Signature> BuiltinSigs; // by built-in number (hidden built-ins have none)

    // the routine being compiled
    Function* Fn = nullptr;
    bool InMain = false;
    Symbol* ResultSym = nullptr;
    int32_t FixedSize = 0;
    int32_t TempTop = 0, TempMax = 0;
    std::vector<std::pair<const TType*, int32_t>> FreeManaged, UsedManaged;
    std::vector<LoopContext> Loops;
    std::vector<TryContext> Trys;
    std::vector<int32_t> ExceptSlots; // the message slots of the except handlers around this point
    Label* ExitLabel = nullptr;
    int32_t LastLine = -1, LastColumn = -1;
    int32_t ExprLine = 0, ExprColumn = 0;
};
}
