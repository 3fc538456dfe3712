// The compiler's expressions: Pascal precedence (not and unary signs, then * / div mod and
// shl shr, then + - or xor, then comparisons and in), names resolved to symbols, every node
// typed, implicit conversions made explicit, and constant subtrees folded.
#include "Karst3DCompilerInternal.h"
#include "PlatformConvert.h"

#include <cmath>

namespace Karst3DScript
{
namespace
{
// The in operator counts as a relation too, so it sits at the lowest precedence level and
// Expression needs only this one test.
bool IsRelation(TokenKind k)
{
    return k == tkEq || k == tkNe || k == tkLt || k == tkGt || k == tkLe || k == tkGe || k == kwIn;
}

// Keeps the low 32 bits and reads them as signed, going through unsigned types first: 2147483648
// becomes -2147483648 and 4294967297 becomes 1.
int64_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The value range a cell of this type can hold.
void StorageRange(const TType* t, int64_t& low, int64_t& high)
{
    // The range goes by Kind alone. The type's own Low and High are not consulted, because Convert
    // compares the source type's Low and High against what this returns.
    switch (t->Kind) {
    case tkInteger:
        low = INT32_MIN;
        high = INT32_MAX;
        return;
    case tkCardinal:
        low = 0;
        high = UINT32_MAX;
        return;
    case tkByte:
    case tkChar:
        low = 0;
        high = 255;
        return;
    case tkWord:
        low = 0;
        high = 65535;
        return;
    case tkShortInt:
        low = -128;
        high = 127;
        return;
    case tkSmallInt:
        low = -32768;
        high = 32767;
        return;
    case tkBoolean:
        low = 0;
        high = 1;
        return;
    // Int64 lands here with the full range, so a conversion to it is never narrowed.
    default:
        low = INT64_MIN;
        high = INT64_MAX;
        return;
    }
}
}

// The position defaults to the current token, which by the time a node is built usually lies past
// its operator or operand. Callers that report errors later therefore overwrite Line and Column.
// Nodes point at each other directly, so Exprs has to keep addresses stable while it grows.
Expr* Compiler::NewExpr(ExprKind kind, TType* type)
{
    Exprs.emplace_back();
    Expr* e = &Exprs.back();
    e->Kind = kind;
    e->Type = type;
    e->Line = Tok.Line;
    e->Column = Tok.Column;
    return e;
}

// Gives a node a depth one above its deepest child, so it must run after A, B and Args are
// attached and after those children have been measured themselves. A long a + b + c chain is
// parsed by a loop, not by recursion, yet each operator deepens the tree by one. The limit here
// catches that and bounds recursive walks such as ContainsCall.
Expr* Compiler::Measured(Expr* e)
{
    int32_t depth = 0;
    for (const Expr* child : {e->A, e->B})
        if (child != nullptr)
            depth = std::max(depth, child->Depth);
    for (const Expr* child : e->Args)
        if (child != nullptr)
            depth = std::max(depth, child->Depth);
    e->Depth = depth + 1;
    if (e->Depth > kMaxExprDepth)
        ErrorAt(e->Line, e->Column, "expression too complex");
    return e;
}

// Builds a leaf whose type comes from the value, so value.Type must be set before the call. The
// value is copied into the node, which lets Convert retype a set constant without touching the
// symbol it came from. A folded subtree is replaced by such a leaf, so its depth no longer counts.
Expr* Compiler::ConstExpr(const ConstValue& value, int32_t line, int32_t column)
{
    Expr* e = NewExpr(exConst, value.Type);
    e->Value = value;
    e->Line = line;
    e->Column = column;
    return e;
}

// ---- precedence levels ----

Expr* Compiler::Expression()
{
    Expr* a = SimpleExpression();
    // An if rather than a loop: relations do not chain. In a = b = c the second sign is left
    // unread for the caller to deal with.
    if (IsRelation(Tok.Kind)) {
        TokenKind op = Tok.Kind;
        int32_t line = Tok.Line, column = Tok.Column;
        Next();
        Expr* b = SimpleExpression();
        return Binary(op, a, b, line, column);
    }
    return a;
}

Expr* Compiler::SimpleExpression()
{
    Expr* a = Term();
    // The loop makes these operators left-associative: 10 - 4 - 3 is built as (10 - 4) - 3 and
    // gives 3.
    while (Tok.Kind == tkPlus || Tok.Kind == tkMinus || Tok.Kind == kwOr || Tok.Kind == kwXor) {
        TokenKind op = Tok.Kind;
        int32_t line = Tok.Line, column = Tok.Column;
        Next();
        // Binary folds at every step, so 2 + 3 + x shrinks to 5 + x, while x + 2 + 3 keeps both
        // additions because its left side is never constant.
        a = Binary(op, a, Term(), line, column);
    }
    return a;
}

Expr* Compiler::Term()
{
    Expr* a = Factor();
    // Because and binds as tightly as multiplication, a > 0 and b > 0 groups 0 and b first.
    // Scripts need parentheses around each comparison.
    while (Tok.Kind == tkStar || Tok.Kind == tkSlash || Tok.Kind == kwDiv || Tok.Kind == kwMod || Tok.Kind == kwAnd ||
           Tok.Kind == kwShl || Tok.Kind == kwShr) {
        TokenKind op = Tok.Kind;
        int32_t line = Tok.Line, column = Tok.Column;
        Next();
        a = Binary(op, a, Factor(), line, column);
    }
    return a;
}

Expr* Compiler::Factor()
{
    // Parentheses, signs, indexes and arguments all re-enter the parser through Factor, so a guard
    // held for the length of this call covers every kind of nesting.
    NestingGuard guard(*this);
    int32_t line = Tok.Line, column = Tok.Column;
    ConstValue v;
    switch (Tok.Kind) {
    // A literal is Integer from 0 to 2147483647 and Int64 otherwise. The sign is not part of it:
    // -2147483648 negates an Int64 constant and stays Int64.
    case tkIntLit:
        // A hex literal beyond Int64 wraps to a negative Int64.
        v.Type = Tok.IntValue >= 0 && Tok.IntValue <= INT32_MAX ? TInteger : TInt64;
        v.I = Tok.IntValue;
        Next();
        return ConstExpr(v, line, column);
    case tkRealLit:
        v.Type = TDouble;
        v.F = Tok.RealValue;
        Next();
        return ConstExpr(v, line, column);
    case tkStringLit:
        // A literal of exactly one character is a Char, and Convert turns it into a String where
        // one is wanted. The empty literal is a String. Going through unsigned char keeps codes
        // above 127 positive.
        if (Tok.Text.size() == 1) {
            v.Type = TChar;
            v.I = static_cast<unsigned char>(Tok.Text[0]);
        } else {
            v.Type = TString;
            v.S = Tok.Text;
        }
        Next();
        return ConstExpr(v, line, column);
    case tkLParen: {
        Next();
        // Parentheses leave no node behind, so a variable in parentheses can still be assigned to
        // or passed by reference.
        Expr* e = Expression();
        Expect(tkRParen);
        return e;
    }
    case kwNot:
    case tkMinus:
    case tkPlus: {
        TokenKind op = Tok.Kind;
        Next();
        // The operand is a Factor, so a sign or not binds tighter than any binary operator: -7 mod
        // 4 is (-7) mod 4, which is -3, and not a = b is (not a) = b.
        return Unary(op, Factor(), line, column);
    }
    case tkLBracket: return SetConstructor();
    case kwNil:
    case tkAt:
    // Factor relies on Error not returning. Otherwise control would run on into the next case, or
    // off the end of the function at the last Error.
    case tkCaret: Error("pointers are not supported");
    case kwInherited: Error("classes are not supported");
    case tkIdent: {
        // The lookup and its message read Tok, so both come before Next replaces the token.
        Symbol* s = Lookup(Tok.Text);
        if (s == nullptr)
            Error("unknown identifier '" + Tok.Spelling + "'");
        Next();
        switch (s->Kind) {
        case syVar: return Designator(s, line, column);
        case syConst: return ConstExpr(s->Value, line, column);
        case syType: return TypeCast(s->Type, line, column);
        case syBuiltin:
            // Builtins marked inCall have an ordinary signature and share the path of script and
            // host routines. The others need argument rules that a signature cannot express, and
            // IntrinsicCall checks them one by one.
            if (s->Intrinsic != inCall)
                return IntrinsicCall(s, line, column);
            [[fallthrough]];
        case syFunction:
        case syHost: return CallRoutine(s, line, column);
        }
        break;
    }
    default: break;
    }
    Error(std::string("expression expected but ") + TokenName(Tok.Kind) + " found");
}

// ---- designators ----

Expr* Compiler::Designator(Symbol* symbol, int32_t line, int32_t column)
{
    Expr* e = NewExpr(exVar, symbol->Type);
    e->Sym = symbol;
    e->Line = line;
    e->Column = column;
    return Selectors(e);
}

// Wraps the base once for each selector, from the inside out: a[i].x becomes a field node over an
// index node over the variable. The root is thus always reached by following A, which IsLValue
// depends on.
Expr* Compiler::Selectors(Expr* base)
{
    for (;;) {
        int32_t line = Tok.Line, column = Tok.Column;
        if (Accept(tkDot)) {
            if (base->Type->Kind != tkRecord)
                ErrorAt(line, column, "record expected");
            // The lookup key has to be copied before ExpectIdent moves to the next token. The name
            // it returns serves only the error message.
            std::string key = Tok.Text;
            std::string name = ExpectIdent();
            const Field* field = nullptr;
            for (const Field& f : base->Type->Fields)
                if (f.Key == key)
                    field = &f;
            if (field == nullptr)
                ErrorAt(line, column, "unknown field '" + name + "'");
            Expr* e = NewExpr(exField, field->Type);
            e->A = base;
            e->Offset = field->Offset;
            e->Line = line;
            e->Column = column;
            base = Measured(e);
        } else if (Accept(tkLBracket)) {
            // Each comma wraps the previous result again, so a[i, j] yields the same tree as
            // a[i][j].
            do {
                int32_t il = Tok.Line, ic = Tok.Column;
                Expr* index = Expression();
                TType* t = base->Type;
                Expr* e = nullptr;
                if (t->Kind == tkArray) {
                    TType* it = t->Index;
                    // An array indexed by integers accepts any integer type. Otherwise the kinds
                    // must match, and enumerations must also share a Base, so a subrange of an
                    // enumeration can index an array declared over the whole of it. Only the type
                    // is tested here, not the value.
                    bool ok = index->Type->IsOrdinal() &&
                              (it->IsInteger() ? index->Type->IsInteger()
                                               : (it->Kind == index->Type->Kind &&
                                                  (it->Kind != tkEnum || it->Base == index->Type->Base)));
                    if (!ok)
                        ErrorAt(il, ic, "index of type " + TypeName(it) + " expected");
                    e = NewExpr(exIndex, t->Elem);
                } else if (t->Kind == tkDynArray || t->Kind == tkString) {
                    if (!index->Type->IsInteger())
                        ErrorAt(il, ic, "integer index expected");
                    e = NewExpr(t->Kind == tkString ? exStrIndex : exArrayIndex, t->Kind == tkString ? TChar : t->Elem);
                } else {
                    ErrorAt(il, ic, "array expected");
                }
                e->A = base;
                e->B = Fold(index);
                e->Line = il;
                e->Column = ic;
                base = Measured(e);
            } while (Accept(tkComma));
            Expect(tkRBracket);
        } else {
            return base;
        }
    }
}

bool Compiler::IsLValue(const Expr* e) const
{
    // Fields, static array elements and string characters live inside their base, so the root
    // variable's ReadOnly flag decides for them. An element of a dynamic array is accepted
    // whatever its base is. Conversions, calls and constants fall to the default and are refused.
    switch (e->Kind) {
    case exVar: return !e->Sym->ReadOnly;
    case exField:
    case exIndex: return IsLValue(e->A);
    case exArrayIndex: return true;
    case exStrIndex: return IsLValue(e->A);
    default: return false;
    }
}

// ---- sets ----

Expr* Compiler::SetConstructor()
{
    int32_t line = Tok.Line, column = Tok.Column;
    Expect(tkLBracket);
    // The empty set [] keeps TAnySet, which is compatible with every set type. A constructor with
    // elements gets its own type further down.
    Expr* e = NewExpr(exSetCons, TAnySet);
    e->Line = line;
    e->Column = column;
    TType* elem = nullptr;
    bool allConst = true;
    while (Tok.Kind != tkRBracket) {
        int32_t il = Tok.Line, ic = Tok.Column;
        Expr* lo = Fold(Expression());
        Expr* hi = nullptr;
        if (Accept(tkDotDot))
            hi = Fold(Expression());
        for (Expr* x : {lo, hi}) {
            if (x == nullptr)
                continue;
            if (!x->Type->IsOrdinal())
                ErrorAt(il, ic, "ordinal set element expected");
            // All integer types count as Integer, and a subrange as its Base, so a Byte and an
            // Integer may share a set while [1, 'a'] is refused.
            TType* base = x->Type->IsInteger() ? TInteger : (x->Type->Base != nullptr ? x->Type->Base : x->Type);
            if (elem == nullptr)
                elem = base;
            else if (elem != base)
                ErrorAt(il, ic, "set elements of different types");
            allConst = allConst && x->Kind == exConst;
        }
        e->Args.push_back(lo);
        // Args holds pairs of bounds. A single element puts the same node in both places and
        // RangeItems tells the two forms apart: [3, 5..7] gives Args 3, 3, 5, 7 and RangeItems
        // false, true. Whoever evaluates the pairs must check the flag, or a single element would
        // be computed twice.
        e->Args.push_back(hi != nullptr ? hi : lo);
        e->RangeItems.push_back(hi != nullptr);
        if (!Accept(tkComma))
            break;
    }
    Expect(tkRBracket);
    Measured(e);
    if (elem != nullptr) {
        // Every non-empty constructor gets a fresh type, so pointer equality says little about
        // sets. Assignable and Binary compare the element types instead.
        TType* t = P.NewType(tkSet, "set");
        t->Elem = elem;
        t->Size = kSetCells;
        e->Type = t;
    }
    if (!allConst)
        return e;
    ConstValue v;
    v.Type = e->Type;
    // Sets hold members 0 to 255 in four 64-bit words: 70 goes to word 1, bit 6. Values outside
    // are clipped, so 250..300 adds 250 to 255, and a lone 300 or a range whose start exceeds its
    // end adds nothing.
    for (size_t i = 0; i < e->Args.size(); i += 2)
        for (int64_t x = std::max<int64_t>(e->Args[i]->Value.I, 0);
             x <= std::min<int64_t>(e->Args[i + 1]->Value.I, 255); ++x)
            v.Bits[static_cast<size_t>(x >> 6)] |= uint64_t{1} << (x & 63);
    return ConstExpr(v, line, column);
}

// ---- calls ----

std::vector<Expr*> Compiler::ArgumentList(bool required)
{
    std::vector<Expr*> args;
    // A call without parentheses is a call without arguments, so Foo and Foo() give the same empty
    // list. The count is checked later, by CheckCall or by need.
    if (!Accept(tkLParen)) {
        (void)required;
        return args;
    }
    if (Accept(tkRParen))
        return args;
    do
        args.push_back(Expression());
    while (Accept(tkComma));
    Expect(tkRParen);
    return args;
}

Expr* Compiler::CallRoutine(Symbol* symbol, int32_t line, int32_t column)
{
    const Signature* sig = nullptr;
    ExprKind kind = exCall;
    // Index points into a different table for each kind of symbol. It is stored in the node's Id,
    // so Id means something only together with the node's Kind.
    if (symbol->Kind == syFunction) {
        sig = &P.Functions[static_cast<size_t>(symbol->Index)]->Sig;
    } else if (symbol->Kind == syHost) {
        sig = &P.Hosts[static_cast<size_t>(symbol->Index)].Sig;
        kind = exHostCall;
    } else {
        sig = &BuiltinSigs[static_cast<size_t>(symbol->Index)];
        kind = exBuiltinCall;
    }
    std::vector<Expr*> args = ArgumentList(!sig->Params.empty());
    Expr* e = CheckCall(*sig, args, line, column);
    // CheckCall always builds an exCall node, so the real kind is set afterwards.
    e->Kind = kind;
    e->Id = symbol->Index;
    return e;
}

Expr* Compiler::CheckCall(const Signature& sig, std::vector<Expr*>& args, int32_t line, int32_t column)
{
    if (args.size() != sig.Params.size())
        ErrorAt(line, column,
                "wrong number of arguments to '" + sig.Name + "': " + std::to_string(sig.Params.size()) +
                    " expected, " + std::to_string(args.size()) + " given");
    for (size_t i = 0; i < args.size(); ++i) {
        const ParamInfo& p = sig.Params[i];
        if (p.ByRef()) {
            // A by-reference argument is written through, so it must be a variable of exactly the
            // same type object: a conversion would hand over a temporary. A character of a string
            // is refused although IsLValue accepts it.
            if (!IsLValue(args[i]) || args[i]->Kind == exStrIndex || args[i]->Type != p.Type)
                ErrorAt(args[i]->Line, args[i]->Column,
                        "argument " + std::to_string(i + 1) + " of '" + sig.Name + "' must be a variable of type " +
                            TypeName(p.Type));
        } else {
            args[i] =
                Convert(args[i], p.Type, ("argument " + std::to_string(i + 1) + " of '" + sig.Name + "'").c_str());
        }
    }
    // A signature without a Result gives a node of type TVoid.
    Expr* e = NewExpr(exCall, sig.Result != nullptr ? sig.Result : TVoid);
    e->Args = std::move(args);
    e->Line = line;
    e->Column = column;
    return Measured(e);
}

Expr* Compiler::TypeCast(TType* type, int32_t line, int32_t column)
{
    if (Tok.Kind != tkLParen)
        ErrorAt(line, column, "type name '" + TypeName(type) + "' is not a value");
    if (IsIdent("create"))
        ErrorAt(line, column, "classes are not supported");
    Next();
    Expr* a = Expression();
    Expect(tkRParen);
    Expr* e = nullptr;
    // Casts between ordinals reinterpret the number: smaller types cut it to their storage, while
    // Int64 and enumerations take it unchanged, with no check that an enumeration has such a
    // value. A real matches no branch for an ordinal target and is an error; Trunc and Round are
    // the way to do that.
    if (type->IsOrdinal() && a->Type->IsOrdinal()) {
        e = NewExpr(exConvert, type);
        e->Op = cvNarrow;
        if (type->Kind == tkInt64 || type->Kind == tkEnum)
            e->Op = cvNone;
    } else if (type->IsReal() && a->Type->IsNumeric()) {
        a = Convert(a, type, "type cast");
        return Selectors(a);
    } else if (type->Kind == tkString && (a->Type->Kind == tkString || a->Type->Kind == tkChar)) {
        return Selectors(Convert(a, type, "type cast"));
    } else if (type == a->Type) {
        // A cast to the type the value already has adds no node, so the variable underneath stays
        // assignable. An ordinal cast never gets here, since it is handled above.
        return Selectors(a);
    } else {
        ErrorAt(line, column, "invalid type cast from " + TypeName(a->Type) + " to " + TypeName(type));
    }
    e->A = a;
    e->Line = line;
    e->Column = column;
    return Fold(Measured(e));
}

// ---- intrinsics ----

Expr* Compiler::IntrinsicCall(Symbol* symbol, int32_t line, int32_t column)
{
    int32_t id = symbol->Intrinsic;
    std::vector<Expr*> args;
    // High, Low and Length also take a type name.
    if ((id == inHigh || id == inLow) && Tok.Kind == tkLParen) {
        Next();
        TType* t = nullptr;
        if (Tok.Kind == tkIdent) {
            Symbol* s = Lookup(Tok.Text);
            if (s != nullptr && s->Kind == syType) {
                t = s->Type;
                Next();
            }
        }
        // An expression given here serves for its type. For ordinals and static arrays the answer
        // is a constant and the expression is dropped, so a call inside it never runs.
        if (t == nullptr) {
            Expr* a = Expression();
            t = a->Type;
            if (t->Kind == tkDynArray || t->Kind == tkString) {
                Expect(tkRParen);
                Expr* e = NewExpr(exIntrinsic, id == inHigh ? TInteger : TInteger);
                e->Id = id;
                e->Args = {a};
                e->Line = line;
                e->Column = column;
                // Strings start at 1 and dynamic arrays at 0, so Low is a constant. High depends
                // on the current length and stays a node for run time.
                if (id == inLow) {
                    ConstValue v;
                    v.Type = TInteger;
                    v.I = t->Kind == tkString ? 1 : 0;
                    return ConstExpr(v, line, column);
                }
                return e;
            }
        }
        Expect(tkRParen);
        ConstValue v;
        if (t->Kind == tkArray) {
            // An array indexed by an enumeration or Char answers in that type, so the result can
            // be used directly as an index. Integer indexes answer as Integer.
            v.Type = t->Index->IsInteger() ? TInteger : t->Index;
            v.I = id == inHigh ? t->High : t->Low;
        } else if (t->IsOrdinal()) {
            v.Type = t;
            v.I = id == inHigh ? t->High : t->Low;
        } else {
            ErrorAt(line, column, "High and Low need an ordinal or array type");
        }
        return ConstExpr(v, line, column);
    }
    if (id == inFormat) { // Format(text, [arguments of any scalar type])
        Expect(tkLParen);
        args.push_back(Convert(Expression(), TString, "Format"));
        Expect(tkComma);
        // The brackets are read by hand because SetConstructor would demand ordinals of one base
        // type, while Format mixes numbers and strings.
        Expect(tkLBracket);
        while (Tok.Kind != tkRBracket) {
            args.push_back(Expression());
            if (!Accept(tkComma))
                break;
        }
        Expect(tkRBracket);
        Expect(tkRParen);
        // Starts at 1, as args[0] is the text, already converted to String.
        for (size_t i = 1; i < args.size(); ++i)
            if (!args[i]->Type->IsOrdinal() && !args[i]->Type->IsReal() && args[i]->Type->Kind != tkString)
                ErrorAt(args[i]->Line, args[i]->Column, "Format arguments must be numbers, strings, Chars or Booleans");
        Expr* e = NewExpr(exIntrinsic, TString);
        e->Id = id;
        e->Args = std::move(args);
        e->Line = line;
        e->Column = column;
        return Measured(e);
    }
    if (Tok.Kind == tkLParen)
        args = ArgumentList(true);
    // Must come first in each case, because the other helpers index args without checking its
    // size.
    auto need = [&](size_t low, size_t high) {
        if (args.size() < low || args.size() > high)
            ErrorAt(line, column, "wrong number of arguments to '" + symbol->Name + "'");
    };
    // Replaces the argument in place with its Double form; the three helpers below only check
    // theirs.
    auto real = [&](size_t i) { args[i] = Convert(args[i], TDouble, symbol->Name.c_str()); };
    auto integer = [&](size_t i) {
        if (!args[i]->Type->IsInteger())
            ErrorAt(args[i]->Line, args[i]->Column, "integer expected");
    };
    auto ordinal = [&](size_t i) {
        if (!args[i]->Type->IsOrdinal())
            ErrorAt(args[i]->Line, args[i]->Column, "ordinal expected");
    };
    auto variable = [&](size_t i) {
        if (!IsLValue(args[i]) || args[i]->Kind == exStrIndex)
            ErrorAt(args[i]->Line, args[i]->Column, "variable expected");
    };
    TType* type = TVoid;
    switch (id) {
    case inOrd:
        need(1, 1);
        ordinal(0);
        // Int64 and Cardinal keep their type because their values can exceed Integer, 4294967295
        // for one. The remaining ordinals fit.
        type = args[0]->Type->Kind == tkInt64 ? TInt64 : args[0]->Type->Kind == tkCardinal ? TCardinal : TInteger;
        break;
    case inChr:
        need(1, 1);
        integer(0);
        type = TChar;
        break;
    case inInc:
    case inDec:
        need(1, 2);
        variable(0);
        ordinal(0);
        if (args[0]->Type->Kind == tkBoolean)
            ErrorAt(line, column, "Inc and Dec need an integer, a Char or an enumeration");
        if (args.size() == 2)
            integer(1);
        break;
    case inSucc:
    case inPred:
        need(1, 1);
        ordinal(0);
        type = args[0]->Type;
        break;
    case inOdd:
        need(1, 1);
        integer(0);
        type = TBoolean;
        break;
    case inLength:
        need(1, 1);
        // The length of a static array follows from its bounds, 5 for array[3..7], so the result
        // is a constant and the argument is not evaluated.
        if (args[0]->Type->Kind == tkArray) {
            ConstValue v;
            v.Type = TInteger;
            v.I = args[0]->Type->High - args[0]->Type->Low + 1;
            return ConstExpr(v, line, column);
        }
        // Length of a Char is taken as that of a one-character String, so a constant Char folds to
        // 1.
        if (args[0]->Type->Kind == tkChar)
            args[0] = Convert(args[0], TString, "Length");
        if (!args[0]->Type->IsRef())
            ErrorAt(line, column, "Length needs a string or an array");
        type = TInteger;
        break;
    case inSetLength:
        need(2, 2);
        variable(0);
        integer(1);
        if (!args[0]->Type->IsRef())
            ErrorAt(line, column, "SetLength needs a string or dynamic array variable");
        break;
    case inAbs:
    case inSqr:
        need(1, 1);
        if (!args[0]->Type->IsNumeric())
            ErrorAt(line, column, "number expected");
        if (args[0]->Type->IsReal())
            real(0);
        // Reads the type after real has run, so a Single argument already counts as Double.
        // Passing TInteger widens small integers: Sqr of a Byte holding 200 has type Integer,
        // which has room for 40000.
        type = args[0]->Type->IsReal() ? TDouble : ArithType(args[0]->Type, TInteger);
        break;
    case inSqrt:
    case inSin:
    case inCos:
    case inTan:
    case inArcTan:
    case inArcSin:
    case inArcCos:
    case inExp:
    case inLn:
    case inInt:
    case inFrac:
        need(1, 1);
        real(0);
        type = TDouble;
        break;
    case inArcTan2:
    case inPower:
        need(2, 2);
        real(0);
        real(1);
        type = TDouble;
        break;
    case inPi: {
        need(0, 0);
        ConstValue v;
        v.Type = TDouble;
        v.F = 3.14159265358979323846;
        return ConstExpr(v, line, column);
    }
    case inTrunc:
    case inRound:
    case inFloor:
    case inCeil:
        need(1, 1);
        real(0);
        type = TInt64;
        break;
    case inSign:
        need(1, 1);
        if (!args[0]->Type->IsNumeric())
            ErrorAt(line, column, "number expected");
        type = TInteger;
        break;
    case inMin:
    case inMax:
        need(2, 2);
        if (!args[0]->Type->IsNumeric() || !args[1]->Type->IsNumeric())
            ErrorAt(line, column, "numbers expected");
        type = ArithType(args[0]->Type, args[1]->Type);
        // A mixed pair such as Min(1, 2.5) is brought to Double on both sides. Integers of
        // different widths go in as they are and only the result type widens.
        if (type->IsReal()) {
            real(0);
            real(1);
        }
        break;
    case inRandom:
        need(0, 1);
        // Without an argument the result is a Double; with a bound it is an integer, Int64 only
        // when the bound is.
        if (args.empty()) {
            type = TDouble;
        } else {
            integer(0);
            type = args[0]->Type->Kind == tkInt64 ? TInt64 : TInteger;
        }
        break;
    case inRandomize: need(0, 0); break;
    case inInclude:
    case inExclude:
        need(2, 2);
        variable(0);
        if (args[0]->Type->Kind != tkSet)
            ErrorAt(line, column, "set variable expected");
        ordinal(1);
        break;
    case inExit: need(0, 1); break;
    case inBreak:
    case inContinue: need(0, 0); break;
    default: ErrorAt(line, column, "'" + symbol->Name + "' cannot be used here");
    }
    Expr* e = NewExpr(exIntrinsic, type);
    e->Id = id;
    e->Args = std::move(args);
    e->Line = line;
    e->Column = column;
    return Fold(Measured(e));
}

// ---- operators ----

TType* Compiler::ArithType(TType* a, TType* b) const
{
    // Two Singles also give Double. Cardinal goes up to Int64 because Integer cannot hold its
    // upper half, and smaller types meet in Integer. Callers with one operand pass TInteger as a
    // neutral partner.
    if (a->IsReal() || b->IsReal())
        return TDouble;
    if (a->Kind == tkInt64 || b->Kind == tkInt64 || a->Kind == tkCardinal || b->Kind == tkCardinal)
        return TInt64;
    return TInteger;
}

Expr* Compiler::Unary(TokenKind op, Expr* a, int32_t line, int32_t column)
{
    TType* type = nullptr;
    if (op == kwNot) {
        // On a Boolean, not is logical; on integers it flips bits after widening, so not applied
        // to a Byte holding 5 is the Integer -6. Other types leave type null, which triggers the
        // error below.
        if (a->Type->Kind == tkBoolean)
            type = TBoolean;
        else if (a->Type->IsInteger())
            type = ArithType(a->Type, TInteger);
    } else if (a->Type->IsNumeric()) {
        type = a->Type->IsReal() ? TDouble : ArithType(a->Type, TInteger);
        // Unary plus only checks its operand and adds no node, so the type is not widened either.
        if (op == tkPlus)
            return a;
    }
    if (type == nullptr)
        ErrorAt(line, column, std::string("operator ") + TokenName(op) + " not applicable to " + TypeName(a->Type));
    Expr* e = NewExpr(exUnary, type);
    e->Op = op;
    e->A = a;
    e->Line = line;
    e->Column = column;
    return Fold(Measured(e));
}

// Picks the result type and the conversions from the two operand types, then builds through make,
// which measures before it folds. ta and tb are captured first, so an error names the types as
// written and not their converted forms.
Expr* Compiler::Binary(TokenKind op, Expr* a, Expr* b, int32_t line, int32_t column)
{
    TType* ta = a->Type;
    TType* tb = b->Type;
    auto make = [&](TType* type, Expr* x, Expr* y) {
        Expr* e = NewExpr(exBinary, type);
        e->Op = op;
        e->A = x;
        e->B = y;
        e->Line = line;
        e->Column = column;
        return Fold(Measured(e));
    };
    auto bad = [&]() -> Expr* {
        ErrorAt(line, column,
                std::string("operator ") + TokenName(op) + " not applicable to " + TypeName(ta) + " and " +
                    TypeName(tb));
    };
    auto stringish = [](TType* t) { return t->Kind == tkString || t->Kind == tkChar; };
    // TAnySet is tested before the elements are compared, so its Elem is never read.
    auto setsCompatible = [&]() {
        return ta->Kind == tkSet && tb->Kind == tkSet &&
               (ta == TAnySet || tb == TAnySet || ta->Elem->IsInteger() == tb->Elem->IsInteger());
    };
    switch (op) {
    case tkPlus:
    case tkMinus:
    case tkStar:
        // Two Chars also match, so 'a' + 'b' is a String.
        if (op == tkPlus && stringish(ta) && stringish(tb))
            return make(TString, Convert(a, TString, "operand"), Convert(b, TString, "operand"));
        // The side with a real element type wins, so [] + s has the type of s.
        if (setsCompatible())
            return make(ta != TAnySet ? ta : tb, a, b);
        if (!ta->IsNumeric() || !tb->IsNumeric())
            return bad();
        {
            // Convert adds no node for an integer that already fits, so a Byte added to an Int64
            // keeps its Byte type below an Int64 node. Operand types may therefore differ from the
            // type of the node.
            TType* t = ArithType(ta, tb);
            return make(t, Convert(a, t, "operand"), Convert(b, t, "operand"));
        }
    case tkSlash:
        if (!ta->IsNumeric() || !tb->IsNumeric())
            return bad();
        // Division with a slash is always real, even between integers: 7 / 2 is 3.5.
        return make(TDouble, Convert(a, TDouble, "operand"), Convert(b, TDouble, "operand"));
    case kwDiv:
    case kwMod:
        if (!ta->IsInteger() || !tb->IsInteger())
            return bad();
        return make(ArithType(ta, tb), a, b);
    case kwAnd:
    case kwOr:
    case kwXor:
        if (ta->Kind == tkBoolean && tb->Kind == tkBoolean)
            return make(TBoolean, a, b);
        if (ta->IsInteger() && tb->IsInteger())
            return make(ArithType(ta, tb), a, b);
        return bad();
    case kwShl:
    case kwShr:
        if (!ta->IsInteger() || !tb->IsInteger())
            return bad();
        // The left operand alone sets the width. An Int64 shift count does not turn an Integer
        // shift into a 64-bit one.
        return make(ArithType(ta, TInteger), a, b);
    case kwIn:
        if (!ta->IsOrdinal() || tb->Kind != tkSet || (tb != TAnySet && ta->IsInteger() != tb->Elem->IsInteger()))
            return bad();
        return make(TBoolean, a, b);
    default: break;
    }
    // comparisons
    if (ta->IsNumeric() && tb->IsNumeric()) {
        // A real on either side makes both Double, so 1 = 1.0 holds. Integers of different widths
        // need no conversion.
        if (ta->IsReal() || tb->IsReal())
            return make(TBoolean, Convert(a, TDouble, "operand"), Convert(b, TDouble, "operand"));
        return make(TBoolean, a, b);
    }
    if (stringish(ta) && stringish(tb)) {
        // Two Chars compare as ordinals, which gives the same order without building strings.
        if (ta->Kind == tkChar && tb->Kind == tkChar)
            return make(TBoolean, a, b);
        return make(TBoolean, Convert(a, TString, "operand"), Convert(b, TString, "operand"));
    }
    if (ta->IsOrdinal() && tb->IsOrdinal() && ta->Kind == tb->Kind && (ta->Kind != tkEnum || ta->Base == tb->Base))
        return make(TBoolean, a, b);
    // For sets <= and >= mean subset and superset. The strict forms are not offered and end in the
    // error.
    if (setsCompatible() && op != tkLt && op != tkGt)
        return make(TBoolean, a, b);
    return bad();
}

// ---- conversions ----

bool Compiler::Assignable(TType* to, TType* from) const
{
    // Decides by type alone. Any integer may go to any other, even a smaller one, and it is
    // Convert that adds the narrowing. Reals do not go to integers, nor Strings to Chars.
    if (to == from)
        return true;
    if (to->IsInteger())
        return from->IsInteger();
    if (to->IsReal())
        return from->IsNumeric();
    switch (to->Kind) {
    case tkString: return from->Kind == tkString || from->Kind == tkChar;
    case tkChar: return from->Kind == tkChar;
    case tkBoolean: return from->Kind == tkBoolean;
    case tkEnum: return from->Kind == tkEnum && from->Base == to->Base;
    case tkSet:
        return from->Kind == tkSet && (from == TAnySet || to->Elem->IsInteger() == from->Elem->IsInteger() ||
                                       (to->Elem->Base != nullptr && to->Elem->Base == from->Elem->Base));
    default: return false;
    }
}

// Wraps without checking, so the caller must already know the conversion is allowed. It takes the
// operand's position for later messages, and a constant operand comes back converted instead of
// wrapped.
Expr* Compiler::Coerce(Expr* e, TType* to, ConvertKind kind)
{
    Expr* c = NewExpr(exConvert, to);
    c->Op = kind;
    c->A = e;
    c->Line = e->Line;
    c->Column = e->Column;
    return Fold(Measured(c));
}

Expr* Compiler::Convert(Expr* e, TType* to, const char* what)
{
    TType* from = e->Type;
    if (!Assignable(to, from))
        ErrorAt(e->Line, e->Column,
                std::string("incompatible types in ") + what + ": " + TypeName(to) + " expected, " + TypeName(from) +
                    " given");
    if (to == from)
        return e;
    if (to->IsInteger()) {
        int64_t low, high;
        StorageRange(to, low, high);
        // Compares the source type's whole range with the target's storage. Byte to Integer always
        // fits, so the node passes through and keeps its own type; Word to SmallInt may not, as
        // 65535 exceeds 32767, and gets a narrowing node.
        if (from->Low >= low && from->High <= high)
            return e;
        return Coerce(e, to, cvNarrow);
    }
    if (to->IsReal()) {
        // An integer reaches Single in two steps, first to Double and then rounded to Single.
        // Single to Double adds nothing.
        if (from->IsInteger())
            e = Coerce(e, to->Kind == tkSingle ? TDouble : to, cvIntToReal);
        if (to->Kind == tkSingle && e->Type->Kind != tkSingle)
            e = Coerce(e, to, cvToSingle);
        return e;
    }
    if (to->Kind == tkString && from->Kind == tkChar)
        return Coerce(e, to, cvCharToStr);
    // Set types share one 256-bit layout, so a constructor or constant only changes its label, in
    // place.
    if (to->Kind == tkSet && e->Kind == exSetCons)
        e->Type = to;
    else if (to->Kind == tkSet && e->Kind == exConst) {
        e->Value.Type = to;
        e->Type = to;
    }
    return e;
}

// ---- folding ----

bool Compiler::ContainsCall(const Expr* e) const
{
    // Leaves have no children, so null is accepted. Besides real calls, Random and Format count:
    // two evaluations of Random may differ, so an expression holding it cannot be repeated in
    // place of its value.
    if (e == nullptr)
        return false;
    if (e->Kind == exCall || e->Kind == exHostCall || e->Kind == exBuiltinCall ||
        (e->Kind == exIntrinsic && (e->Id == inRandom || e->Id == inFormat)))
        return true;
    if (ContainsCall(e->A) || ContainsCall(e->B))
        return true;
    for (const Expr* a : e->Args)
        if (ContainsCall(a))
            return true;
    return false;
}

// Replaces a node by a constant when its direct operands are constants, and otherwise returns it
// unchanged. It does not descend, so it works only because the tree is built bottom-up with each
// node folded as it is made. Type, Op and children must be set before the call.
Expr* Compiler::Fold(Expr* e)
{
    auto isConst = [](const Expr* x) { return x != nullptr && x->Kind == exConst; };
    ConstValue v;
    v.Type = e->Type;
    auto done = [&]() { return ConstExpr(v, e->Line, e->Column); };
    // Integer results wrap to 32 bits here; Int64 results have already wrapped in unsigned
    // arithmetic.
    auto intResult = [&](int64_t r) {
        v.I = e->Type->Kind == tkInteger ? Wrap32(r) : r;
        return done();
    };
    switch (e->Kind) {
    case exConvert: {
        if (!isConst(e->A))
            return e;
        const ConstValue& a = e->A->Value;
        switch (e->Op) {
        case cvIntToReal: v.F = static_cast<double>(a.I); break;
        // The trip through float drops the digits a Single cannot hold, so the constant 0.1
        // becomes about 0.10000000149.
        case cvToSingle: v.F = static_cast<double>(static_cast<float>(a.F)); break;
        case cvNarrow: v.I = e->Type->Kind == tkInt64 ? a.I : NarrowValue(a.I, NarrowOf(e->Type)); break;
        case cvCharToStr: v.S = std::string(1, static_cast<char>(a.I)); break;
        default:
            v = a;
            // Copying the whole value also copied its old type, so the new one is put back.
            v.Type = e->Type;
            break;
        }
        return done();
    }
    case exUnary: {
        if (!isConst(e->A))
            return e;
        const ConstValue& a = e->A->Value;
        if (e->Type->IsReal()) {
            v.F = -a.F;
            return done();
        }
        if (e->Op == kwNot) {
            if (e->Type->Kind == tkBoolean) {
                v.I = a.I ? 0 : 1;
                return done();
            }
            return intResult(static_cast<int64_t>(~static_cast<uint64_t>(a.I)));
        }
        // Subtracting as unsigned keeps the lowest value defined: it has no positive counterpart
        // and comes back unchanged.
        return intResult(static_cast<int64_t>(0 - static_cast<uint64_t>(a.I)));
    }
    case exBinary: {
        if (!isConst(e->A) || !isConst(e->B))
            return e;
        const ConstValue& a = e->A->Value;
        const ConstValue& b = e->B->Value;
        // A comparison node is Boolean, so how to compare has to be read from the operands. The
        // left one is enough, since Binary has brought both sides to the same family.
        TType* operand = e->A->Type;
        TokenKind op = static_cast<TokenKind>(e->Op);
        if (e->Type->Kind == tkString) {
            if (a.S.size() + b.S.size() > static_cast<size_t>(kMaxStringLength))
                ErrorAt(e->Line, e->Column, "string constant too long");
            v.S = a.S + b.S;
            return done();
        }
        if (e->Type->Kind == tkSet || operand->Kind == tkSet) {
            std::array<uint64_t, 4> bits{};
            bool le = true, ge = true;
            for (size_t w = 0; w < 4; ++w) {
                uint64_t x = a.Bits[w], y = b.Bits[w];
                bits[w] = op == tkPlus ? (x | y) : op == tkMinus ? (x & ~y) : (x & y);
                // le stays true while the left set has nothing outside the right one, and ge is
                // the mirror image. [1, 2] against [1, 2, 3] gives le true and ge false, so <=
                // holds; equality needs both.
                le = le && (x & ~y) == 0;
                ge = ge && (y & ~x) == 0;
            }
            if (e->Type->Kind == tkSet) {
                v.Bits = bits;
                return done();
            }
            v.I = op == tkEq ? (le && ge) : op == tkNe ? !(le && ge) : op == tkLe ? le : ge;
            return done();
        }
        if (op == kwIn) {
            // The range test comes first, because a value outside 0 to 255 would pick a word
            // beyond the four. For 70 the test reads word 1, bit 6.
            v.I = a.I >= 0 && a.I <= 255 && (b.Bits[static_cast<size_t>(a.I >> 6)] >> (a.I & 63) & 1) != 0;
            return done();
        }
        if (e->Type->Kind == tkBoolean && (op == kwAnd || op == kwOr || op == kwXor)) {
            v.I = op == kwAnd ? (a.I && b.I) : op == kwOr ? (a.I || b.I) : (a.I != b.I);
            return done();
        }
        if (e->Type->Kind == tkBoolean) { // comparison
            // One three-way result serves all six operators: 3 against 5 gives -1, so <, <= and <>
            // hold.
            int c = 0;
            if (operand->IsReal())
                c = a.F < b.F ? -1 : a.F > b.F ? 1 : 0;
            else if (operand->Kind == tkString)
                c = a.S < b.S ? -1 : a.S > b.S ? 1 : 0;
            else
                c = a.I < b.I ? -1 : a.I > b.I ? 1 : 0;
            switch (op) {
            case tkEq: v.I = c == 0; break;
            case tkNe: v.I = c != 0; break;
            case tkLt: v.I = c < 0; break;
            case tkLe: v.I = c <= 0; break;
            case tkGt: v.I = c > 0; break;
            default: v.I = c >= 0; break;
            }
            return done();
        }
        if (e->Type->IsReal()) {
            switch (op) {
            case tkPlus: v.F = a.F + b.F; break;
            case tkMinus: v.F = a.F - b.F; break;
            case tkStar: v.F = a.F * b.F; break;
            default:
                if (b.F == 0)
                    ErrorAt(e->Line, e->Column, "division by zero");
                v.F = a.F / b.F;
                break;
            }
            // Infinities and NaN never become constants, so 1e308 * 10 stops the compilation.
            if (!std::isfinite(v.F))
                ErrorAt(e->Line, e->Column, "floating point overflow");
            return done();
        }
        // Sums, differences and products are computed as unsigned, where overflow wraps instead of
        // being undefined.
        uint64_t x = static_cast<uint64_t>(a.I), y = static_cast<uint64_t>(b.I);
        bool wide = e->Type->Kind == tkInt64;
        // Integer constants that leave the 32-bit range become Int64 constants.
        // Integer operands are 32-bit, so their exact sums and products fit in 64 bits.
        auto exact = [&](uint64_t wrapped, bool overflow) {
            int64_t r = static_cast<int64_t>(wrapped);
            // So 2147483647 + 1 is the Int64 2147483648. The other operators go through intResult
            // and keep the type Binary chose, wrapping if they must.
            if (!wide && (overflow || r < INT32_MIN || r > INT32_MAX))
                v.Type = TInt64;
            v.I = r;
            return done();
        };
        // Receives the output of the overflow builtins, of which only the returned flag is used.
        int64_t r = 0;
        switch (op) {
        case tkPlus:
            return wide ? intResult(static_cast<int64_t>(x + y)) : exact(x + y, __builtin_add_overflow(a.I, b.I, &r));
        case tkMinus:
            return wide ? intResult(static_cast<int64_t>(x - y)) : exact(x - y, __builtin_sub_overflow(a.I, b.I, &r));
        case tkStar:
            return wide ? intResult(static_cast<int64_t>(x * y)) : exact(x * y, __builtin_mul_overflow(a.I, b.I, &r));
        case kwDiv:
        case kwMod:
            if (b.I == 0)
                ErrorAt(e->Line, e->Column, "division by zero");
            // The lowest Int64 divided by -1 overflows in C++, so the divisor -1 is handled by
            // negation, and its remainder is always 0.
            if (b.I == -1)
                return intResult(op == kwDiv ? static_cast<int64_t>(0 - x) : 0);
            // C++ rounds the quotient toward zero, as Pascal does: -7 div 2 is -3 and -7 mod 2 is
            // -1.
            return intResult(op == kwDiv ? a.I / b.I : a.I % b.I);
        case kwAnd: return intResult(static_cast<int64_t>(x & y));
        case kwOr: return intResult(static_cast<int64_t>(x | y));
        case kwXor: return intResult(static_cast<int64_t>(x ^ y));
        case kwShl:
            // The count is masked to the width, since C++ leaves larger shifts undefined: 1 shl 33
            // on Integers shifts by 1 and gives 2.
            return intResult(wide ? static_cast<int64_t>(x << (y & 63))
                                  : static_cast<int64_t>(static_cast<uint32_t>(x) << (y & 31)));
        case kwShr:
            // The shift is logical, filling with zeros. An Integer is first cut to 32 bits so that
            // its sign extension does not slide in: -1 shr 28 is 15.
            return intResult(wide ? static_cast<int64_t>(x >> (y & 63))
                                  : static_cast<int64_t>(static_cast<uint32_t>(x) >> (y & 31)));
        default: return e;
        }
    }
    case exIntrinsic: {
        // Only intrinsics with a single constant argument can fold. The ones not listed below,
        // such as Sqrt and Trunc, stay nodes even then.
        if (e->Args.size() != 1 || !isConst(e->Args[0]))
            return e;
        const ConstValue& a = e->Args[0]->Value;
        switch (e->Id) {
        case inOrd: v.I = a.I; return done();
        case inChr: v.I = NarrowValue(a.I, nkUInt8); return done();
        case inSucc: v.I = a.I + 1; return done();
        case inPred: v.I = a.I - 1; return done();
        // The lowest bit also answers for negative numbers: -3 and 1 gives 1.
        case inOdd: v.I = a.I & 1; return done();
        case inLength:
            if (e->Args[0]->Type->Kind != tkString)
                return e;
            v.I = static_cast<int64_t>(a.S.size());
            return done();
        // Integers are negated as unsigned, so the lowest value of either width stays defined and
        // comes back unchanged, still negative.
        case inAbs:
            if (e->Type->IsReal())
                v.F = std::fabs(a.F);
            else
                return intResult(a.I < 0 ? static_cast<int64_t>(0 - static_cast<uint64_t>(a.I)) : a.I);
            return done();
        default: return e;
        }
    }
    default: return e;
    }
}
}
