// The compiler's declarations: tokens, scopes, the system scope, types, the program
// frame, const / type / var sections, routine headers and bodies, typed constants.
#include "Karst3DCompilerInternal.h"
#include "PlatformConvert.h"

#include <algorithm>
#include <cmath>

namespace Karst3DScript
{
namespace
{
// Limit in cells for one static array, for one record and for the global variables together. It
// also bounds the range of an integer array index, which keeps the size arithmetic far from
// overflow.
constexpr int64_t kMaxStaticCells = 256 * 1024;

// Accepted after a routine header and dropped. They are compared with Tok.Text as it stands, so
// they must be written in lower case.
const char* const kIgnoredDirectives[] = {"stdcall", "cdecl", "register", "pascal", "safecall", "inline"};
}

// No token is read here. MakeSystemScope has to come first, then AddHost for the host routines,
// then CompileAll, which reads the first token.
Compiler::Compiler(std::string_view source, Program& program) : P(program), Lex(source) {}

// ---- tokens ----

void Compiler::Next() { Tok = Lex.Next(); }

// Moves on just when the token matches, so callers can use it for optional parts and for loops
// over separators.
bool Compiler::Accept(TokenKind kind)
{
    if (Tok.Kind != kind)
        return false;
    Next();
    return true;
}

void Compiler::Expect(TokenKind kind)
{
    if (Tok.Kind != kind) {
        // Identifiers are shown as the script spells them, other tokens by their general name.
        std::string found = Tok.Kind == tkIdent ? "'" + Tok.Spelling + "'" : TokenName(Tok.Kind);
        Error(std::string(TokenName(kind)) + " expected but " + found + " found");
    }
    Next();
}

std::string Compiler::ExpectIdent()
{
    if (Tok.Kind != tkIdent)
        Error(std::string("identifier expected but ") + TokenName(Tok.Kind) + " found");
    std::string name = Tok.Spelling;
    Next();
    return name;
}

// The token is saved before ExpectIdent moves on, so a later "redeclared" error can point at the
// exact name in a list such as A, B, C.
std::vector<std::pair<std::string, Token>> Compiler::NameList()
{
    std::vector<std::pair<std::string, Token>> names;
    do {
        Token at = Tok;
        names.emplace_back(ExpectIdent(), at);
    } while (Accept(tkComma));
    return names;
}

// Reports at the current token, so it must be called before moving past the culprit; ErrorAt takes
// a position saved earlier. Both throw, and callers rely on that: several cases in this file end
// in Error without a break.
void Compiler::Error(const std::string& text) const { throw CompileError{Tok.Line, Tok.Column, text}; }

void Compiler::ErrorAt(int32_t line, int32_t column, const std::string& text) const
{
    throw CompileError{line, column, text};
}

// ---- scopes ----

Symbol* Compiler::NewSymbol(SymbolKind kind, const std::string& name)
{
    // Scopes keep the returned pointer, so Symbols must be a container whose elements stay in
    // place as it grows. The symbol cannot be found by name until it is put into a scope.
    Symbols.emplace_back();
    Symbol* s = &Symbols.back();
    s->Kind = kind;
    s->Name = name;
    return s;
}

// Looks for a clash in the innermost scope alone, so a local or a parameter may hide a global, and
// a program may reuse a built-in name. Names differing just in letter case do clash.
void Compiler::Declare(Symbol* symbol, int32_t line, int32_t column)
{
    std::string key = Platform::LowerCase(symbol->Name);
    auto [it, added] = Scopes.back().emplace(key, symbol);
    if (!added)
        ErrorAt(line, column, "identifier redeclared: '" + symbol->Name + "'");
}

// Searches from the innermost scope outwards, so the nearest declaration wins. The key must
// already be in lower case; the result is null for an unknown name.
Symbol* Compiler::Lookup(const std::string& key) const
{
    for (auto scope = Scopes.rbegin(); scope != Scopes.rend(); ++scope) {
        auto it = scope->find(key);
        if (it != scope->end())
            return it->second;
    }
    return nullptr;
}

// Both bounds are inclusive. Subranges, array indexes and set bases are later checked against
// them.
TType* Compiler::OrdinalType(TypeKind kind, const std::string& name, int64_t low, int64_t high)
{
    TType* t = P.NewType(kind, name);
    t->Low = low;
    t->High = high;
    return t;
}

// Fills the outermost scope. The order matters: the type names must be declared before the
// built-in headers are parsed at the end, since ParseType looks them up here.
void Compiler::MakeSystemScope()
{
    Scopes.emplace_back();
    TInteger = OrdinalType(tkInteger, "Integer", INT32_MIN, INT32_MAX);
    TInt64 = OrdinalType(tkInt64, "Int64", INT64_MIN, INT64_MAX);
    TCardinal = OrdinalType(tkCardinal, "Cardinal", 0, UINT32_MAX);
    TByte = OrdinalType(tkByte, "Byte", 0, 255);
    TWord = OrdinalType(tkWord, "Word", 0, 65535);
    TShortInt = OrdinalType(tkShortInt, "ShortInt", -128, 127);
    TSmallInt = OrdinalType(tkSmallInt, "SmallInt", -32768, 32767);
    TBoolean = OrdinalType(tkBoolean, "Boolean", 0, 1);
    TChar = OrdinalType(tkChar, "Char", 0, 255);
    TSingle = P.NewType(tkSingle, "Single");
    TDouble = P.NewType(tkDouble, "Double");
    TString = P.NewType(tkString, "string");
    // Records the string's own managed cell; arrays and records with strings in them build their
    // lists from it.
    FinishManaged(TString);
    TVoid = P.NewType(tkVoid, "untyped");
    TAnySet = P.NewType(tkSet, "set");
    TAnySet->Size = kSetCells;
    TAnySet->Elem = TByte;
    struct Named
    {
        const char* Name;
        TType* Type;
    };
    // Alternative names share one type object. Types are compared by pointer, as in SameSignature,
    // so LongInt and Integer count as the same type.
    const Named types[] = {
        {"Integer", TInteger},   {"LongInt", TInteger}, {"Cardinal", TCardinal}, {"LongWord", TCardinal},
        {"DWord", TCardinal},    {"Byte", TByte},       {"Word", TWord},         {"ShortInt", TShortInt},
        {"SmallInt", TSmallInt}, {"Int64", TInt64},     {"Boolean", TBoolean},   {"Char", TChar},
        {"AnsiChar", TChar},     {"Single", TSingle},   {"Double", TDouble},     {"Real", TDouble},
        {"Extended", TDouble},   {"String", TString},   {"AnsiString", TString}, {"ShortString", TString}};
    for (const Named& n : types) {
        Symbol* s = NewSymbol(syType, n.Name);
        s->Type = n.Type;
        Declare(s, 0, 0);
    }
    auto constant = [this](const char* name, TType* type, int64_t value) {
        Symbol* s = NewSymbol(syConst, name);
        s->Type = type;
        s->Value.Type = type;
        s->Value.I = value;
        Declare(s, 0, 0);
    };
    constant("True", TBoolean, 1);
    constant("False", TBoolean, 0);
    constant("MaxInt", TInteger, INT32_MAX);
    struct Intrinsic
    {
        const char* Name;
        IntrinsicId Id;
    };
    const Intrinsic intrinsics[] = {{"Ord", inOrd},
                                    {"Chr", inChr},
                                    {"Inc", inInc},
                                    {"Dec", inDec},
                                    {"Succ", inSucc},
                                    {"Pred", inPred},
                                    {"Odd", inOdd},
                                    {"High", inHigh},
                                    {"Low", inLow},
                                    {"Length", inLength},
                                    {"SetLength", inSetLength},
                                    {"Exit", inExit},
                                    {"Break", inBreak},
                                    {"Continue", inContinue},
                                    {"Abs", inAbs},
                                    {"Sqr", inSqr},
                                    {"Sqrt", inSqrt},
                                    {"Sin", inSin},
                                    {"Cos", inCos},
                                    {"Tan", inTan},
                                    {"ArcTan", inArcTan},
                                    {"ArcTan2", inArcTan2},
                                    {"ArcSin", inArcSin},
                                    {"ArcCos", inArcCos},
                                    {"Exp", inExp},
                                    {"Ln", inLn},
                                    {"Pi", inPi},
                                    {"Trunc", inTrunc},
                                    {"Round", inRound},
                                    {"Int", inInt},
                                    {"Frac", inFrac},
                                    {"Floor", inFloor},
                                    {"Ceil", inCeil},
                                    {"Sign", inSign},
                                    {"Power", inPower},
                                    {"Min", inMin},
                                    {"Max", inMax},
                                    {"Random", inRandom},
                                    {"Randomize", inRandomize},
                                    {"Include", inInclude},
                                    {"Exclude", inExclude},
                                    {"Format", inFormat}};
    for (const Intrinsic& in : intrinsics) {
        Symbol* s = NewSymbol(syBuiltin, in.Name);
        s->Intrinsic = in.Id;
        Declare(s, 0, 0);
    }
    for (int32_t i = 0; kBuiltins[i].Key != nullptr; ++i) {
        Signature sig;
        // The empty signature keeps BuiltinSigs in step with kBuiltins: one index serves both
        // tables, also for entries that have no header.
        if (kBuiltins[i].Header == nullptr) {
            BuiltinSigs.push_back(std::move(sig));
            continue;
        }
        // The host rules are off because built-ins may do more than host routines; Delete and
        // Insert, for example, take a var string.
        if (!HeaderOnlyText(kBuiltins[i].Header, sig, false))
            throw std::logic_error(std::string("bad built-in header: ") + kBuiltins[i].Header);
        Symbol* s = NewSymbol(syBuiltin, sig.Name);
        s->Intrinsic = inCall;
        s->Index = i;
        BuiltinSigs.push_back(std::move(sig));
        Declare(s, 0, 0);
    }
}

// Needs the system scope to exist. The entry is assigned and not declared, so a host routine also
// replaces a built-in of the same name, while the program's own declarations still hide it.
void Compiler::AddHost(const Signature& sig, int32_t index)
{
    Symbol* s = NewSymbol(syHost, sig.Name);
    s->Index = index;
    Scope& system = Scopes.front();
    system[Platform::LowerCase(sig.Name)] = s; // a later registration of a name wins
}

// ---- types ----

TType* Compiler::ParseType()
{
    NestingGuard guard(*this);
    int32_t line = Tok.Line, column = Tok.Column;
    switch (Tok.Kind) {
    // The word is accepted and has no effect on the layout.
    case kwPacked: Next(); return ParseType();
    case kwArray: return ParseArrayType();
    case kwRecord: return ParseRecordType();
    case kwSet: return ParseSetType();
    case tkLParen: return ParseEnumType();
    case kwFile:
    case kwClass:
    case kwObject:
    case kwInterface:
    case tkCaret: Error(std::string(TokenName(Tok.Kind)) + " types are not supported");
    case tkIdent: {
        // An identifier may name a type or begin a subrange such as First..Last, where First is a
        // constant. Just an unknown name is refused here; a known one of another kind is left to
        // ParseSubrange.
        Symbol* s = Lookup(Tok.Text);
        if (s != nullptr && s->Kind == syType) {
            Next();
            if (s->Type == TString && Accept(tkLBracket)) { // string[n]: a plain string
                ParseConstExpr();
                Expect(tkRBracket);
            }
            return s->Type;
        }
        if (s == nullptr)
            ErrorAt(line, column, "unknown type '" + Tok.Spelling + "'");
        return ParseSubrange();
    }
    default: return ParseSubrange();
    }
}

// Handles what is left once no other form of type matches, such as 1..10 or 'a'..'z'. Without the
// two dots the text was no type at all, so the error points at its start.
TType* Compiler::ParseSubrange()
{
    int32_t line = Tok.Line, column = Tok.Column;
    ConstValue low = ParseConstExpr();
    if (!Accept(tkDotDot))
        ErrorAt(line, column, "type expected");
    ConstValue high = ParseConstExpr();
    if (!low.Type->IsOrdinal() || !high.Type->IsOrdinal())
        ErrorAt(line, column, "ordinal bounds expected");
    // Equal bounds pass: 3..3 is a range of one value.
    if (low.I > high.I)
        ErrorAt(line, column, "lower bound exceeds upper bound");
    return MakeSubrange(low, high);
}

// Integer ranges become Integer or Int64 by their bounds, whatever the type of the constants:
// 0..255 is an Integer kind, 0..3000000000 an Int64 kind. Other ranges keep the root type in Base,
// so 'b'..'c' taken from the range 'a'..'z' still leads straight to Char.
TType* Compiler::MakeSubrange(const ConstValue& low, const ConstValue& high)
{
    TType* base = low.Type->Base != nullptr ? low.Type->Base : low.Type;
    TypeKind kind = base->Kind;
    if (base->IsInteger())
        kind = low.I >= INT32_MIN && high.I <= INT32_MAX ? tkInteger : tkInt64;
    TType* t = OrdinalType(kind, TypeName(low.Type) + " range", low.I, high.I);
    t->Base = base->IsInteger() ? nullptr : base;
    return t;
}

TType* Compiler::MakeArray(TType* index, TType* elem)
{
    // ParseArrayType has already refused Int64 and other wide indexes, so this cannot overflow. In
    // the test below, count is limited before it is multiplied by the element size, for the same
    // reason.
    int64_t count = index->High - index->Low + 1;
    if (count <= 0 || count > kMaxStaticCells || count * elem->Size > kMaxStaticCells)
        Error("array too large");
    TType* t = P.NewType(tkArray, "array of " + TypeName(elem));
    t->Index = index;
    t->Elem = elem;
    t->Low = index->Low;
    t->High = index->High;
    t->Size = static_cast<int32_t>(count * elem->Size);
    FinishManaged(t);
    return t;
}

TType* Compiler::ParseArrayType()
{
    Expect(kwArray);
    // With no bracket after "array" the type is a dynamic array, which needs no bounds and no size
    // check.
    if (Accept(kwOf)) {
        TType* elem = ParseType();
        TType* t = P.NewType(tkDynArray, "array of " + TypeName(elem));
        t->Elem = elem;
        FinishManaged(t);
        return t;
    }
    Expect(tkLBracket);
    std::vector<TType*> indexes;
    do {
        int32_t line = Tok.Line, column = Tok.Column;
        TType* index = ParseType();
        // The kinds are tested before the subtraction, which could overflow for Int64 bounds.
        // Plain Integer as an index fails on its range, while Byte, Char, Boolean, enumerations
        // and short subranges pass.
        if (!index->IsOrdinal() || index->Kind == tkInt64 || index->Kind == tkCardinal ||
            (index->Kind == tkInteger && index->High - index->Low >= kMaxStaticCells))
            ErrorAt(line, column, "array index must be a small ordinal range");
        indexes.push_back(index);
    } while (Accept(tkComma));
    Expect(tkRBracket);
    Expect(kwOf);
    TType* t = ParseType();
    // Built from the last index inwards out, so the last index varies fastest. For array[0..1,
    // 0..2] with one-cell elements, the inner array has 3 cells and the whole 6; element [1, 2]
    // lies at 1 * 3 + 2 = 5.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
        t = MakeArray(*it, t);
    return t;
}

TType* Compiler::ParseRecordType()
{
    Expect(kwRecord);
    TType* t = P.NewType(tkRecord, "record");
    // Size serves as the running offset while fields are added, so it must start at 0. Fields of
    // one, three and one cells get the offsets 0, 1 and 4, and the record ends with 5 cells.
    t->Size = 0;
    while (Tok.Kind != kwEnd) {
        if (Tok.Kind == kwCase)
            Error("variant records are not supported");
        std::vector<std::pair<std::string, Token>> names = NameList();
        Expect(tkColon);
        TType* type = ParseType();
        for (auto& [name, at] : names) {
            std::string key = Platform::LowerCase(name);
            for (const Field& f : t->Fields)
                if (f.Key == key)
                    ErrorAt(at.Line, at.Column, "field redeclared: '" + name + "'");
            if (static_cast<int64_t>(t->Size) + type->Size > kMaxStaticCells)
                Error("record too large");
            t->Fields.push_back({key, name, type, t->Size});
            t->Size += type->Size;
        }
        // The semicolon after the last field is optional: without one the loop ends and "end" must
        // follow.
        if (!Accept(tkSemicolon))
            break;
    }
    Expect(kwEnd);
    // An empty record still takes a cell, so array elements of that type have distinct places and
    // sizes stay above zero.
    if (t->Size == 0)
        t->Size = 1;
    FinishManaged(t);
    return t;
}

TType* Compiler::ParseEnumType()
{
    Expect(tkLParen);
    TType* t = P.NewType(tkEnum, "enumeration");
    // An enumeration is its own root type, which MakeSubrange then passes on to its subranges.
    t->Base = t;
    do {
        int32_t line = Tok.Line, column = Tok.Column;
        std::string name = ExpectIdent();
        Symbol* s = NewSymbol(syConst, name);
        s->Type = t;
        s->Value.Type = t;
        // The ordinal is the number of names before this one: (Red, Green, Blue) gives 0, 1 and 2,
        // and High becomes 2 below. The names are declared in the scope around the type, so two
        // enumerations in one scope cannot share a name.
        s->Value.I = static_cast<int64_t>(t->EnumNames.size());
        t->EnumNames.push_back(name);
        Declare(s, line, column);
        if (t->EnumNames.size() > 65536)
            Error("too many enumeration values");
    } while (Accept(tkComma));
    Expect(tkRParen);
    t->High = static_cast<int64_t>(t->EnumNames.size()) - 1;
    return t;
}

TType* Compiler::ParseSetType()
{
    Expect(kwSet);
    Expect(kwOf);
    int32_t line = Tok.Line, column = Tok.Column;
    TType* base = ParseType();
    // Integer fails because it has negative values; Byte, Char, Boolean and ranges such as 0..31
    // pass.
    if (!base->IsOrdinal() || base->Low < 0 || base->High > 255)
        ErrorAt(line, column, "set base type must be an ordinal from 0 to 255");
    TType* t = P.NewType(tkSet, "set of " + TypeName(base));
    t->Elem = base;
    // The size does not depend on the base: a set of 0..3 takes as many cells as a set of Byte, so
    // sets share one layout.
    t->Size = kSetCells;
    return t;
}

// Lists the cells that hold a string or dynamic array, as offsets from the start of a value,
// flattened through nested arrays and records. Call it once the bounds, element, fields and size
// are final. An array of two records, each a number cell and then a string cell, has element size
// 2 and managed offset 1, which gives 1 and 3. A dynamic array lists just its own cell and not
// those of its elements.
void Compiler::FinishManaged(TType* t)
{
    t->Managed.clear();
    switch (t->Kind) {
    case tkString: t->Managed.push_back({0, rkString}); break;
    case tkDynArray: t->Managed.push_back({0, rkArray}); break;
    case tkArray:
        if (t->Elem->HasManaged())
            for (int64_t i = 0; i <= t->High - t->Low; ++i)
                for (const ManagedCell& m : t->Elem->Managed)
                    t->Managed.push_back({static_cast<int32_t>(i * t->Elem->Size + m.Offset), m.Kind});
        break;
    case tkRecord:
        for (const Field& f : t->Fields)
            for (const ManagedCell& m : f.Type->Managed)
                t->Managed.push_back({f.Offset + m.Offset, m.Kind});
        break;
    default: break;
    }
    // The sum runs over the whole compile, because many types of allowed size could still add up
    // to huge lists.
    ManagedCells += t->Managed.size();
    if (ManagedCells > kMaxManagedCells)
        Error("types too large");
}

std::string Compiler::TypeName(const TType* type) const { return type != nullptr ? type->Name : "untyped"; }

// ---- program ----

void Compiler::CompileAll()
{
    // The program gets a scope of its own above the system scope, so it may declare a name such as
    // Max without a clash.
    Scopes.emplace_back();
    Next();
    ParseProgram();
}

void Compiler::ParseProgram()
{
    if (Tok.Kind == kwUnit || Tok.Kind == kwLibrary)
        Error("units and libraries are not supported");
    if (Accept(kwProgram)) {
        ExpectIdent();
        Expect(tkSemicolon);
    }
    // Unit names, dotted ones included, are read and dropped; nothing is loaded for them.
    if (Accept(kwUses)) {
        do {
            ExpectIdent();
            while (Accept(tkDot))
                ExpectIdent();
        } while (Accept(tkComma));
        Expect(tkSemicolon);
    }
    ParseDeclarations(true);
    // A forward declaration without a body can be detected once the declarations are over. Main is
    // added after this loop, so just the script's own routines are tested.
    for (const auto& fn : P.Functions)
        if (!fn->Defined)
            ErrorAt(fn->Line, fn->Column, "forward routine '" + fn->Sig.Name + "' has no body");
    auto main = std::make_unique<Function>();
    main->Sig.Name = "main";
    main->Line = Tok.Line;
    main->Column = Tok.Column;
    // The index is taken before the push, so it is the position main is about to get.
    P.Main = static_cast<int32_t>(P.Functions.size());
    P.Functions.push_back(std::move(main));
    CompileBody(*P.Functions.back(), nullptr, {});
    Expect(tkDot);
    // Done last, when GlobalCount is final. StoreInitial grows the image just as far as it needs,
    // so globals declared after the last initial value still lack their cells.
    P.GlobalImage.resize(static_cast<size_t>(GlobalCount));
}

// Returns with "begin" still the current token, for CompileBody to take up. Sections may repeat
// and come in any order; global is false inside a routine, where further routines are refused.
void Compiler::ParseDeclarations(bool global)
{
    for (;;) {
        switch (Tok.Kind) {
        case kwConst: ParseConstSection(global); break;
        case kwType: ParseTypeSection(); break;
        case kwVar: ParseVarSection(global); break;
        case kwProcedure:
        case kwFunction:
            if (!global)
                Error("nested routines are not supported");
            ParseRoutine();
            break;
        case kwLabel: Error("labels are not supported");
        case kwBegin: return;
        default: Error(std::string("'begin' expected but ") + TokenName(Tok.Kind) + " found");
        }
    }
}

void Compiler::ParseConstSection(bool global)
{
    Expect(kwConst);
    (void)global;
    do {
        int32_t line = Tok.Line, column = Tok.Column;
        std::string name = ExpectIdent();
        if (Accept(tkColon)) {
            TType* type = ParseType();
            Expect(tkEq);
            ConstValue value = ParseTypedConst(type);
            Symbol* s = nullptr;
            // Records, arrays and sets need storage to be indexed or passed on, so they become
            // read-only globals, even when declared inside a routine. Other typed constants take
            // no storage, as the value sits in the symbol.
            if (type->IsAggregate()) {
                s = NewSymbol(syVar, name);
                s->Global = true;
                s->ReadOnly = true;
                s->Slot = AllocGlobal(type);
                StoreInitial(s->Slot, type, value);
            } else {
                s = NewSymbol(syConst, name);
                s->Value = value;
            }
            s->Type = type;
            Declare(s, line, column);
        } else {
            Expect(tkEq);
            Symbol* s = NewSymbol(syConst, name);
            // The value is parsed before the name is declared, so N = N + 1 inside a routine
            // refers to an outer N.
            s->Value = ParseConstExpr();
            s->Type = s->Value.Type;
            Declare(s, line, column);
        }
        Expect(tkSemicolon);
    } while (Tok.Kind == tkIdent);
}

void Compiler::ParseTypeSection()
{
    Expect(kwType);
    do {
        int32_t line = Tok.Line, column = Tok.Column;
        std::string name = ExpectIdent();
        Expect(tkEq);
        // The new name is not known yet while its type is parsed, so a record cannot mention
        // itself.
        TType* type = ParseType();
        if (type->Name.empty() || type->Kind == tkRecord || type->Kind == tkEnum || type->Kind == tkArray ||
            type->Kind == tkDynArray || type->Kind == tkSet || type->Low != 0 || type->Base != nullptr)
            type->Name = name;
        Symbol* s = NewSymbol(syType, name);
        // An alias shares the type object: after TSmall = Byte both names mean the same type in
        // pointer comparisons.
        s->Type = type;
        Declare(s, line, column);
        Expect(tkSemicolon);
    } while (Tok.Kind == tkIdent);
}

void Compiler::ParseVarSection(bool global)
{
    Expect(kwVar);
    do {
        std::vector<std::pair<std::string, Token>> names = NameList();
        Expect(tkColon);
        TType* type = ParseType();
        ConstValue initial;
        bool initialised = false;
        if (Accept(tkEq)) {
            // Locals and lists such as A, B: Integer = 1 are refused. The single name also means
            // that one parsed value belongs to one slot below.
            if (!global || names.size() != 1)
                Error("only a single global variable can have an initial value");
            initial = ParseTypedConst(type);
            initialised = true;
        }
        for (auto& [name, at] : names) {
            Symbol* s = NewSymbol(syVar, name);
            s->Type = type;
            s->Global = global;
            // Globals get a slot in the program's global cells, locals one in the routine's frame.
            s->Slot = global ? AllocGlobal(type) : AllocFixed(type, true);
            if (initialised)
                StoreInitial(s->Slot, type, initial);
            Declare(s, at.Line, at.Column);
        }
        Expect(tkSemicolon);
    } while (Tok.Kind == tkIdent);
}

// Returns the first of type->Size consecutive cells. The sum is tested in 64 bits before the count
// changes.
int32_t Compiler::AllocGlobal(TType* type)
{
    int32_t slot = GlobalCount;
    if (static_cast<int64_t>(GlobalCount) + type->Size > kMaxStaticCells)
        Error("too many global variables");
    GlobalCount += type->Size;
    // Managed cells are registered at their place among the globals: a variable at slot 10 with a
    // managed cell at offset 1 adds an entry for slot 11.
    if (type->HasManaged())
        for (const ManagedCell& m : type->Managed)
            P.GlobalCleanups.push_back({slot + m.Offset, m.Kind == rkString ? TString : type, false});
    return slot;
}

// ---- routines ----

bool Compiler::SameSignature(const Signature& a, const Signature& b) const
{
    // Parameter names may differ, but types are compared by pointer: a subrange such as 1..5
    // written out in both headers makes two distinct types and does not match.
    if (a.Params.size() != b.Params.size() || a.Result != b.Result)
        return false;
    for (size_t i = 0; i < a.Params.size(); ++i)
        if (a.Params[i].Type != b.Params[i].Type || a.Params[i].Mode != b.Params[i].Mode)
            return false;
    return true;
}

void Compiler::ParseParams(Signature& sig)
{
    // A missing list and empty parentheses both leave Params empty.
    if (!Accept(tkLParen))
        return;
    if (Accept(tkRParen))
        return;
    do {
        ParamMode mode = pmValue;
        if (Accept(kwVar))
            mode = pmVar;
        else if (Accept(kwConst))
            mode = pmConst;
        else if (IsIdent("out")) {
            Next();
            mode = pmOut;
        }
        std::vector<std::string> names;
        do
            names.push_back(ExpectIdent());
        while (Accept(tkComma));
        if (Tok.Kind != tkColon)
            Error("untyped parameters are not supported");
        Next();
        // "array" in a parameter list is refused outright; a named array type arrives as an
        // identifier and is accepted.
        if (Tok.Kind == kwArray)
            Error("open array parameters are not supported");
        int32_t line = Tok.Line, column = Tok.Column;
        TType* type = ParseType();
        if (Tok.Kind == tkEq)
            Error("default parameters are not supported");
        // Names in one group share type and mode, so (A, B: Integer; var C: string) gives three
        // parameters. A name is checked against earlier groups as well as its own.
        for (const std::string& name : names) {
            for (const ParamInfo& p : sig.Params)
                if (Platform::SameText(p.Name, name))
                    ErrorAt(line, column, "parameter redeclared: '" + name + "'");
            sig.Params.push_back({name, type, mode});
        }
    } while (Accept(tkSemicolon));
    Expect(tkRParen);
}

bool Compiler::HeaderOnlyText(std::string_view text, Signature& sig, bool hostRules)
{
    // Borrows the compiler's own lexer and token to parse a separate text, then puts both back, so
    // it can be used in the middle of a compile. After a failure the error text is dropped and sig
    // may be partly filled.
    Lexer saved = Lex;
    Token savedTok = Tok;
    Lex = Lexer(text);
    bool ok = true;
    try {
        Next();
        sig.IsFunction = Tok.Kind == kwFunction;
        if (Tok.Kind != kwFunction && Tok.Kind != kwProcedure)
            Error("'procedure' or 'function' expected");
        Next();
        sig.Name = ExpectIdent();
        ParseParams(sig);
        if (sig.IsFunction) {
            Expect(tkColon);
            sig.Result = ParseType();
        }
        // The closing semicolon may be missing or repeated, but nothing else may follow the
        // header.
        while (Accept(tkSemicolon)) {}
        if (Tok.Kind != tkEnd)
            Error("end of header expected");
        // Matches what a host routine can write back: TKarst3D_ScriptCall has setters for
        // integers, reals and Booleans, but none for strings.
        for (const ParamInfo& p : sig.Params)
            if (hostRules && p.ByRef() && !(p.Type->IsOrdinal() || p.Type->IsReal()))
                Error("var parameters of host routines must be numbers or Booleans");
        if (hostRules && sig.Result != nullptr && sig.Result->IsAggregate())
            Error("host routines cannot return records, arrays or sets");
    } catch (const CompileError&) {
        ok = false;
    }
    Lex = saved;
    Tok = savedTok;
    return ok;
}

void Compiler::ParseRoutine()
{
    bool isFunction = Tok.Kind == kwFunction;
    Next();
    int32_t line = Tok.Line, column = Tok.Column;
    Signature sig;
    sig.IsFunction = isFunction;
    sig.Name = ExpectIdent();
    if (Tok.Kind == tkDot)
        Error("methods are not supported");
    ParseParams(sig);
    if (isFunction) {
        Expect(tkColon);
        sig.Result = ParseType();
    }
    Expect(tkSemicolon);
    bool forward = false;
    // Directives are ordinary identifiers and not keywords. One that is not recognised ends the
    // loop and is then reported by ParseDeclarations.
    while (Tok.Kind == tkIdent) {
        if (IsIdent("forward"))
            forward = true;
        else if (IsIdent("external"))
            Error("external routines are not supported");
        else if (IsIdent("overload"))
            Error("overloaded routines are not supported");
        else if (std::find_if(std::begin(kIgnoredDirectives), std::end(kIgnoredDirectives),
                              [this](const char* d) { return Tok.Text == d; }) == std::end(kIgnoredDirectives))
            break;
        Next();
        Expect(tkSemicolon);
    }
    std::string key = Platform::LowerCase(sig.Name);
    Scope& scope = Scopes.back();
    Symbol* symbol = nullptr;
    auto existing = scope.find(key);
    if (existing != scope.end()) {
        Symbol* s = existing->second;
        Function* old = s->Kind == syFunction ? P.Functions[static_cast<size_t>(s->Index)].get() : nullptr;
        // A name may come up a second time just to give a forward routine its body. A second
        // forward, a second body or a clash with something else is an error.
        if (old == nullptr || old->Defined || forward)
            ErrorAt(line, column, "identifier redeclared: '" + sig.Name + "'");
        if (!SameSignature(old->Sig, sig))
            ErrorAt(line, column, "'" + sig.Name + "' differs from its forward declaration");
        symbol = s;
    } else {
        auto fn = std::make_unique<Function>();
        fn->Sig = sig;
        fn->Line = line;
        fn->Column = column;
        fn->Exported = true;
        symbol = NewSymbol(syFunction, sig.Name);
        symbol->Index = static_cast<int32_t>(P.Functions.size());
        P.Functions.push_back(std::move(fn));
        // Declared before the body is compiled, so the routine can call itself.
        Declare(symbol, line, column);
    }
    if (forward)
        return;
    Function& fn = *P.Functions[static_cast<size_t>(symbol->Index)];
    fn.Sig = sig; // the body's parameter names
    fn.Defined = true;
    Scopes.emplace_back();
    // Cell 0 is for the result, also in a procedure, and the parameters follow: with two
    // parameters they take cells 1 and 2, and FixedSize starts at 3.
    FixedSize = 1 + static_cast<int32_t>(sig.Params.size());
    Fn = &fn;
    std::vector<Symbol*> params;
    for (size_t i = 0; i < sig.Params.size(); ++i) {
        const ParamInfo& p = sig.Params[i];
        Symbol* s = NewSymbol(syVar, p.Name);
        s->Type = p.Type;
        s->Slot = 1 + static_cast<int32_t>(i);
        s->ByRef = p.ByRef();
        s->ReadOnly = p.Mode == pmConst;
        // A record, array or set does not fit its one argument cell. Cell 1 + i stays reserved for
        // the argument, while the parameter's variable gets a block of its own in the frame.
        if (!s->ByRef && p.Type->IsAggregate()) {
            s->AggParam = true;
            s->Slot = AllocFixed(p.Type, true);
        }
        params.push_back(s);
        Declare(s, line, column);
    }
    Symbol* result = nullptr;
    if (isFunction) {
        result = NewSymbol(syVar, "Result");
        result->Type = sig.Result;
        result->Slot = 0;
        // Likewise an aggregate result lives in a block of the frame, whose slot is kept in
        // AggResultSlot. Other results stay in cell 0, and those that are references also need a
        // cleanup entry.
        if (sig.Result->IsAggregate()) {
            result->Slot = AllocFixed(sig.Result, true);
            fn.AggResultSlot = result->Slot;
        } else if (sig.Result->IsRef()) {
            fn.Cleanups.push_back({0, sig.Result, true});
        }
        // Entered directly, so Result means this variable in the body whatever the parameters are
        // called. A local of that name is then refused by Declare.
        Scopes.back()["result"] = result;
    }
    ParseDeclarations(false);
    CompileBody(fn, result, params);
    Expect(tkSemicolon);
    // Parameters and locals go out of reach here, but their symbols stay in Symbols.
    Scopes.pop_back();
    Fn = nullptr;
}

// ---- constants ----

ConstValue Compiler::ParseConstExpr()
{
    // Saved first because Expression moves on: the error should point at the start of the
    // expression. It may use earlier constants and operators, as long as Fold reduces it to one
    // value.
    int32_t line = Tok.Line, column = Tok.Column;
    Expr* e = Fold(Expression());
    if (e->Kind != exConst)
        ErrorAt(line, column, "constant expression expected");
    return e->Value;
}

ConstValue Compiler::ParseTypedConst(TType* type)
{
    NestingGuard guard(*this);
    int32_t line = Tok.Line, column = Tok.Column;
    if (type->Kind == tkArray) {
        ConstValue v;
        v.Type = type;
        Expect(tkLParen);
        // The number of values must match exactly: array[1..3] takes (a, b, c), where too few fail
        // at the missing comma and too many at the closing parenthesis. Further dimensions need
        // parentheses of their own.
        for (int64_t i = type->Low; i <= type->High; ++i) {
            v.Items.push_back(ParseTypedConst(type->Elem));
            if (i < type->High)
                Expect(tkComma);
        }
        Expect(tkRParen);
        return v;
    }
    if (type->Kind == tkRecord) {
        ConstValue v;
        v.Type = type;
        // One item per field, in declaration order, whatever order the script uses. An item whose
        // Type stays null marks a field not given: for fields X and Y, (Y: 2) fills just the
        // second item.
        v.Items.resize(type->Fields.size());
        Expect(tkLParen);
        while (Tok.Kind != tkRParen) {
            int32_t fl = Tok.Line, fc = Tok.Column;
            std::string key = Platform::LowerCase(ExpectIdent());
            Expect(tkColon);
            size_t index = 0;
            while (index < type->Fields.size() && type->Fields[index].Key != key)
                ++index;
            if (index == type->Fields.size())
                ErrorAt(fl, fc, "unknown field '" + key + "'");
            v.Items[index] = ParseTypedConst(type->Fields[index].Type);
            if (!Accept(tkSemicolon))
                break;
        }
        Expect(tkRParen);
        return v; // fields not given stay zero
    }
    if (type->Kind == tkDynArray)
        Error("dynamic arrays cannot have initial values");
    // Converted to the declared type before folding, so an integer literal can initialise a real.
    Expr* e = Fold(Convert(Expression(), type, "constant"));
    if (e->Kind != exConst)
        ErrorAt(line, column, "constant expression expected");
    // Besides naming the declared type, this marks the value as given; StoreInitial skips record
    // items whose Type is null.
    e->Value.Type = type;
    return e->Value;
}

void Compiler::StoreInitial(int32_t slot, TType* type, const ConstValue& value)
{
    // The slot was allocated just before, so growing to GlobalCount makes room for the whole
    // value. The nested calls find the image large enough and do not resize it, so cell stays
    // valid.
    if (P.GlobalImage.size() < static_cast<size_t>(GlobalCount))
        P.GlobalImage.resize(static_cast<size_t>(GlobalCount));
    Cell* cell = &P.GlobalImage[static_cast<size_t>(slot)];
    switch (type->Kind) {
    case tkArray:
        // Nested values are written at their final slots: item 2 of an array at slot 10 with
        // three-cell elements starts at 10 + 2 * 3 = 16.
        for (size_t i = 0; i < value.Items.size(); ++i)
            StoreInitial(slot + static_cast<int32_t>(i) * type->Elem->Size, type->Elem, value.Items[i]);
        break;
    case tkRecord:
        for (size_t i = 0; i < type->Fields.size() && i < value.Items.size(); ++i)
            if (value.Items[i].Type != nullptr)
                StoreInitial(slot + type->Fields[i].Offset, type->Fields[i].Type, value.Items[i]);
        break;
    case tkSet:
        for (int w = 0; w < kSetCells; ++w)
            cell[w].I = static_cast<int64_t>(value.Bits[static_cast<size_t>(w)]);
        break;
    // The image cell takes the pointer held in the program's constants, so it depends on Consts
    // staying alive.
    case tkString: cell->P = P.Consts[static_cast<size_t>(P.AddStringConst(value.S))].P; break;
    case tkSingle:
    case tkDouble: cell->F = value.F; break;
    default: cell->I = value.I; break;
    }
}
}
