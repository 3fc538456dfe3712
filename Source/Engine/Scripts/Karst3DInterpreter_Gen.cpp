// The compiler's code generation: frame slots and temporaries, labels and jumps, and the
// register code of expressions, places (variables, fields, elements) and stores.
//
// Frame layout of a routine: slot 0 the result (or, for an aggregate result, the address
// it goes to), slots 1..n the arguments, then locals and hidden slots (fixed), then the
// temporaries. A call's argument window is taken from the top of the temporaries; the
// callee's frame starts at the window, so everything above it is dead after the call.
// Temporaries holding strings or arrays are hidden fixed slots, so that the frame's
// cleanup list knows every reference a frame can hold.
#include "Karst3DCompilerInternal.h"

#include <cmath>

namespace Karst3DScript
{
namespace
{
// Tells whether a constant can travel inside an instruction's 32-bit operand instead of the
// constant pool. Both ends are included: -2147483648 and 2147483647 pass, 2147483648 does not.
bool FitsImmediate(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

// Maps a forward jump to the twin that EmitBranch uses when the target is already bound; the twin
// also carries a loop weight. An opcode without a case comes back unchanged, so a new conditional
// jump needs its pair added here.
Opcode Backward(Opcode op)
{
    switch (op) {
    case opJump: return opJumpBack;
    case opJumpTrue: return opJumpTrueBack;
    case opJumpFalse: return opJumpFalseBack;
    case opJEqI: return opJEqIB;
    case opJNeI: return opJNeIB;
    case opJLtI: return opJLtIB;
    case opJLeI: return opJLeIB;
    case opJEqKI: return opJEqKIB;
    case opJNeKI: return opJNeKIB;
    case opJLtKI: return opJLtKIB;
    case opJLeKI: return opJLeKIB;
    case opJGtKI: return opJGtKIB;
    case opJGeKI: return opJGeKIB;
    case opJEqF: return opJEqFB;
    case opJNeF: return opJNeFB;
    case opJLtF: return opJLtFB;
    case opJLeF: return opJLeFB;
    default: return op;
    }
}

// The operand index that holds the jump target.
int JumpOperand(Opcode op)
{
    // The operand table is the authority, so the position may differ from one jump opcode to the
    // next. The result is -1 for an opcode with no jump operand; EmitBranch uses the index
    // unchecked and must be given jumps only.
    const OpInfo& info = kOpInfo[op];
    for (int i = 0; i < 3; ++i)
        if (info.Kinds[i] == okJ)
            return i;
    return -1;
}

// Gives the comparison that CompareJump emits when the jump is wanted on a false result: a jump on
// "x < 5 is false" is emitted as a jump on x >= 5.
TokenKind Negated(TokenKind op)
{
    switch (op) {
    case tkEq: return tkNe;
    case tkNe: return tkEq;
    case tkLt: return tkGe;
    case tkLe: return tkGt;
    case tkGt: return tkLe;
    default: return tkLt;
    }
}

// Mirrors a comparison for exchanged operands, which is not the same as negating it: 5 < x becomes
// x > 5. Equality and inequality are symmetric and stay as they are.
TokenKind Swapped(TokenKind op)
{
    switch (op) {
    case tkLt: return tkGt;
    case tkLe: return tkGe;
    case tkGt: return tkLt;
    case tkGe: return tkLe;
    default: return op;
    }
}

bool IsComparison(TokenKind op)
{
    return op == tkEq || op == tkNe || op == tkLt || op == tkLe || op == tkGt || op == tkGe;
}
}

// ---- emission ----

int32_t Compiler::Emit(Opcode op, int32_t a, int32_t b, int32_t c, uint16_t w)
{
    // The index is taken before the instruction is appended, because a line entry must name the
    // first instruction it covers and EmitBranch stores the same index as a patch position.
    int32_t pc = static_cast<int32_t>(P.Code.size());
    // An entry is added only when the position changes, so each one covers the instructions up to
    // the next entry. Three instructions at 10:4 followed by one at 11:2 give two entries.
    if (ExprLine != LastLine || ExprColumn != LastColumn) {
        P.Lines.push_back({pc, ExprLine, ExprColumn});
        LastLine = ExprLine;
        LastColumn = ExprColumn;
    }
    P.Code.push_back({static_cast<uint16_t>(op), w, a, b, c});
    return pc;
}

// Emits nothing by itself: the position applies to whatever Emit appends next. Evaluating an
// operand can move it, so callers set it again just before an instruction that should report their
// own place in the source.
void Compiler::MarkPosition(int32_t line, int32_t column)
{
    ExprLine = line;
    ExprColumn = column;
}

// Fixes the label at the next instruction to be emitted and fills in the forward jumps that were
// waiting for it. From here on Pc is not negative, which makes EmitBranch treat further jumps to
// this label as backward ones.
void Compiler::Bind(Label& label)
{
    label.Pc = static_cast<int32_t>(P.Code.size());
    for (int32_t at : label.Patches) {
        Instr& in = P.Code[static_cast<size_t>(at)];
        int operand = JumpOperand(static_cast<Opcode>(in.Op));
        (operand == 0 ? in.A : operand == 1 ? in.B : in.C) = label.Pc;
    }
    label.Patches.clear();
}

// Counts the instructions of one loop pass, the closing jump included. With the label at 20 and 25
// instructions emitted so far, the jump will be number 25 and the weight is 6. The clamp keeps a
// very long loop within the 16-bit field.
uint16_t Compiler::LoopWeight(int32_t top) const
{
    int64_t weight = static_cast<int64_t>(P.Code.size()) - top + 1;
    return static_cast<uint16_t>(std::clamp<int64_t>(weight, 1, 65535));
}

// Decides the direction from the label: a bound one yields the backward opcode with its final
// target, an unbound one yields a forward jump recorded for Bind. A label that receives forward
// jumps must therefore be bound later, or their target stays -1.
void Compiler::EmitBranch(Opcode forward, int32_t a, int32_t b, Label& label)
{
    int operand = JumpOperand(forward);
    // The operands are laid out first and the target is then written over its own position, so one
    // routine serves jumps with no, one or two compared operands.
    int32_t ops[3] = {a, b, 0};
    if (label.Pc >= 0) {
        uint16_t weight = LoopWeight(label.Pc);
        ops[operand] = label.Pc;
        Emit(Backward(forward), ops[0], ops[1], ops[2], weight);
        return;
    }
    ops[operand] = -1;
    label.Patches.push_back(Emit(forward, ops[0], ops[1], ops[2]));
}

void Compiler::JumpTo(Label& label, Opcode op, int32_t a, int32_t b) { EmitBranch(op, a, b, label); }

// Numbers temporaries from kTempBase because the size of the fixed area is still growing while
// code is generated; Relocate turns the numbers into real slots afterwards. TempTop acts as a
// stack pointer, and TempMax remembers the deepest use.
int32_t Compiler::PushTemps(int32_t count)
{
    int32_t first = TempTop;
    TempTop += count;
    TempMax = std::max(TempMax, TempTop);
    if (TempMax > (1 << 20))
        Error("expression too complex");
    return kTempBase + first;
}

// Reserves slots that stay taken for the whole routine. A cleanup entry is recorded only if the
// caller asks for it, the type contains references and a function is being compiled.
int32_t Compiler::AllocFixed(const TType* type, bool managedCleanup)
{
    int32_t slot = FixedSize;
    // The sum is formed in 64 bits, so a huge array type is reported instead of wrapping past the
    // limit.
    if (static_cast<int64_t>(FixedSize) + type->Size > (1 << 22))
        Error("too many local variables");
    FixedSize += type->Size;
    if (managedCleanup && type->HasManaged() && Fn != nullptr)
        Fn->Cleanups.push_back({slot, type, false});
    return slot;
}

// Hands out a fixed slot for the rest of the statement, reusing one from an earlier statement if
// the type key matches. A reused slot still has its old contents, so the caller must fill it
// completely before reading it.
int32_t Compiler::ManagedTemp(const TType* type)
{
    // Strings and dynamic arrays share one pool under the key TString, which lets a slot that held
    // one serve later for the other. Other types are matched by type pointer.
    const TType* key = type->IsRef() ? TString : type;
    for (size_t i = 0; i < FreeManaged.size(); ++i)
        if (FreeManaged[i].first == key) {
            int32_t slot = FreeManaged[i].second;
            UsedManaged.push_back(FreeManaged[i]);
            FreeManaged.erase(FreeManaged.begin() + static_cast<std::ptrdiff_t>(i));
            return slot;
        }
    int32_t slot = AllocFixed(key, true);
    UsedManaged.emplace_back(key, slot);
    return slot;
}

// Makes every managed temporary of the statement available again. It may run only once none of
// their values is needed, since the next ManagedTemp call can hand out the same slot.
void Compiler::FreeStatementTemps()
{
    FreeManaged.insert(FreeManaged.end(), UsedManaged.begin(), UsedManaged.end());
    UsedManaged.clear();
}

// Moves the temporaries behind the fixed slots once the final fixed size is known: with a fixed
// size of 12, kTempBase + 3 becomes 15. The range excludes "to".
void Compiler::Relocate(int32_t from, int32_t to, int32_t fixedSize)
{
    for (int32_t pc = from; pc < to; ++pc) {
        Instr& in = P.Code[static_cast<size_t>(pc)];
        const OpInfo& info = kOpInfo[in.Op];
        int32_t* ops[3] = {&in.A, &in.B, &in.C};
        // Only operands declared as slots are touched. An immediate or a constant index may happen
        // to be as large as kTempBase and must keep its value.
        for (int i = 0; i < 3; ++i)
            if (info.Kinds[i] == okS && *ops[i] >= kTempBase)
                *ops[i] = fixedSize + (*ops[i] - kTempBase);
    }
}

int32_t Compiler::StringConst(const std::string& text) { return P.AddStringConst(text); }

// Returns the index of a type in the program's table, adding it on first use. Types are compared
// by pointer, so repeated uses of one type object share an entry.
int32_t Compiler::TypeRef(const TType* type)
{
    for (size_t i = 0; i < P.TypeRefs.size(); ++i)
        if (P.TypeRefs[i] == type)
            return static_cast<int32_t>(i);
    P.TypeRefs.push_back(type);
    return static_cast<int32_t>(P.TypeRefs.size()) - 1;
}

// ---- values ----

int32_t Compiler::ConstValueTo(const ConstValue& value, TType* type, int32_t target)
{
    // A negative target leaves the choice of slot to this function. References go to a managed
    // temporary, because the routine's cleanup would not know about one held in an ordinary
    // temporary.
    if (type->IsRef()) {
        int32_t t = target >= 0 ? target : ManagedTemp(type);
        Emit(opRefLoadConst, t, StringConst(value.S));
        return t;
    }
    int32_t t = target >= 0 ? target : PushTemps(1);
    if (type->IsReal()) {
        Cell c;
        c.F = value.F;
        Emit(opLoadConst, t, P.AddConst(c));
    } else if (FitsImmediate(value.I)) {
        // Small integers need no pool entry. A value such as 3000000000 does not fit the operand
        // and takes the pool route below.
        Emit(opLoadInt, t, static_cast<int32_t>(value.I));
    } else {
        Cell c;
        c.I = value.I;
        Emit(opLoadConst, t, P.AddConst(c));
    }
    return t;
}

// Guarantees that the value ends up in target, which Value alone does not promise. A call without
// a result answers -1, and then no move is emitted.
int32_t Compiler::ValueInto(Expr* e, int32_t target)
{
    int32_t v = Value(e, target);
    if (v != target && v >= 0)
        Emit(e->Type->IsRef() ? opRefMov : opMov, target, v);
    return target;
}

// Emits the code for an expression and returns the slot that holds its value. With a target of -1
// that may be a variable's own slot, so the caller must not write to it. Aggregates do not pass
// through the variable cases here; they go to AggregateValue.
int32_t Compiler::Value(Expr* e, int32_t target)
{
    switch (e->Kind) {
    case exConst: return ConstValueTo(e->Value, e->Type, target);
    case exVar:
    case exField:
    case exIndex:
    case exArrayIndex: {
        Place p = AddressOf(e);
        return LoadPlace(p, e->Type, target);
    }
    case exStrIndex: {
        int32_t s = Value(e->A);
        int32_t i = Value(e->B);
        int32_t t = target >= 0 ? target : PushTemps(1);
        // Evaluating the string and the index may have moved the position; it is set again so that
        // opStrChar is recorded at this expression.
        MarkPosition(e->Line, e->Column);
        Emit(opStrChar, t, s, i);
        return t;
    }
    case exCall:
    case exHostCall:
    case exBuiltinCall: return CallValue(e, target);
    case exIntrinsic: return IntrinsicValue(e, target);
    case exUnary: return UnaryValue(e, target);
    case exBinary:
        if (e->Type->Kind == tkBoolean) {
            int32_t t = target >= 0 ? target : PushTemps(1);
            TokenKind op = static_cast<TokenKind>(e->Op);
            if (IsComparison(op) || op == kwIn) {
                return CompareValue(e, t);
            }
            // Xor needs both operands whatever the first one is, so it is computed directly and
            // not through jumps.
            if (op == kwXor) {
                int32_t a = Value(e->A);
                int32_t b = Value(e->B);
                Emit(opXorI, t, a, b);
                return t;
            }
            // And/or are evaluated by jumps, so the right operand runs only when it matters. For
            // "a and b" with a false, Condition jumps straight to "no" and the slot gets 0; if
            // both are true it gets 1 and the jump skips the 0.
            Label no, end;
            Condition(e, false, no);
            Emit(opLoadInt, t, 1);
            JumpTo(end);
            Bind(no);
            Emit(opLoadInt, t, 0);
            Bind(end);
            return t;
        }
        return BinaryValue(e, target);
    case exConvert: return ConvertValue(e, target);
    default: ErrorAt(e->Line, e->Column, "value expected");
    }
}

// Returns a slot whose reference does not depend on the variable it was read from. A variable's
// own slot is copied to a managed temporary, so a later assignment to that variable cannot take
// the value away.
int32_t Compiler::OwnedRef(Expr* e)
{
    int32_t v = Value(e);
    for (const auto& used : UsedManaged)
        if (used.second == v)
            return v; // already a temporary that holds its own reference
    int32_t t = ManagedTemp(e->Type);
    Emit(opRefMov, t, v);
    return t;
}

int32_t Compiler::UnaryValue(Expr* e, int32_t target)
{
    int32_t a = Value(e->A);
    int32_t t = target >= 0 ? target : PushTemps(1);
    bool wide = e->Type->Kind == tkInt64;
    // A boolean needs its own opcode: inverting all the bits of 1 gives -2, which is still not
    // zero. Other ordinals are inverted bit by bit.
    if (e->Op == kwNot)
        Emit(e->Type->Kind == tkBoolean ? opNotB : wide ? opNotI : opNotW, t, a);
    else
        Emit(e->Type->IsReal() ? opNegF : wide ? opNegI : opNegW, t, a);
    return t;
}

// Tries the forms with a constant right operand first and falls back to two registers. The result
// slot is chosen after the operands are evaluated, so the usual case ends in one instruction that
// reads both and writes the target.
int32_t Compiler::BinaryValue(Expr* e, int32_t target)
{
    TokenKind op = static_cast<TokenKind>(e->Op);
    TType* type = e->Type;
    if (type->Kind == tkString) {
        int32_t a = Value(e->A);
        int32_t b = Value(e->B);
        int32_t t = target >= 0 ? target : ManagedTemp(type);
        Emit(opConcat, t, a, b);
        return t;
    }
    if (type->Kind == tkSet)
        ErrorAt(e->Line, e->Column, "set value expected");
    bool real = type->IsReal();
    bool wide = type->Kind == tkInt64;
    Expr* left = e->A;
    Expr* right = e->B;
    bool commutative = op == tkPlus || op == tkStar || op == kwAnd || op == kwOr || op == kwXor;
    // Moves a constant to the right, where the short forms can use it: 3 + x is handled as x + 3.
    // A constant has no side effects, so the changed order of evaluation cannot be noticed.
    if (commutative && left->Kind == exConst && right->Kind != exConst)
        std::swap(left, right);
    // Operations with a constant right operand.
    if (right->Kind == exConst) {
        const ConstValue& k = right->Value;
        if (real && (op == tkPlus || op == tkMinus || op == tkStar)) {
            int32_t a = Value(left);
            int32_t t = target >= 0 ? target : PushTemps(1);
            Cell c;
            // Subtracting a real constant is adding its negation, so x - 2.5 becomes opAddKF with
            // -2.5 and needs no opcode of its own.
            c.F = op == tkMinus ? -k.F : k.F;
            Emit(op == tkStar ? opMulKF : opAddKF, t, a, P.AddConst(c));
            return t;
        }
        if (!real && FitsImmediate(k.I)) {
            Opcode kop = opNop;
            int64_t imm = k.I;
            switch (op) {
            case tkPlus: kop = wide ? opAddKI : opAddKW; break;
            case tkMinus:
                // Subtraction becomes addition of the negated constant: x - 7 adds -7. The lowest
                // 32-bit value is left out because its negation, 2147483648, would not fit the
                // operand.
                if (imm != INT32_MIN) {
                    kop = wide ? opAddKI : opAddKW;
                    imm = -imm;
                }
                break;
            case kwAnd: kop = opAndK; break;
            case kwDiv:
                // Zero has no quotient, and dividing the lowest integer by -1 overflows. Both
                // divisors are left to the general two-register instruction, so the constant form
                // is never emitted with them.
                if (imm != 0 && imm != -1)
                    kop = wide ? opDivKI : opDivKW;
                break;
            case kwMod:
                if (imm != 0 && imm != -1)
                    kop = wide ? opModKI : opModKW;
                break;
            default: break;
            }
            if (kop != opNop) {
                int32_t a = Value(left);
                int32_t t = target >= 0 ? target : PushTemps(1);
                MarkPosition(e->Line, e->Column);
                Emit(kop, t, a, static_cast<int32_t>(imm));
                return t;
            }
        }
    }
    int32_t a = Value(left);
    int32_t b = Value(right);
    int32_t t = target >= 0 ? target : PushTemps(1);
    Opcode code = opNop;
    switch (op) {
    case tkPlus: code = real ? opAddF : wide ? opAddI : opAddW; break;
    case tkMinus: code = real ? opSubF : wide ? opSubI : opSubW; break;
    case tkStar: code = real ? opMulF : wide ? opMulI : opMulW; break;
    case tkSlash: code = opDivF; break;
    case kwDiv: code = wide ? opDivI : opDivW; break;
    case kwMod: code = wide ? opModI : opModW; break;
    case kwAnd: code = opAndI; break;
    case kwOr: code = opOrI; break;
    case kwXor: code = opXorI; break;
    case kwShl: code = wide ? opShlI : opShlW; break;
    case kwShr: code = wide ? opShrI : opShrW; break;
    default: ErrorAt(e->Line, e->Column, "bad operator");
    }
    MarkPosition(e->Line, e->Column);
    Emit(code, t, a, b);
    return t;
}

// Writes 0 or 1 for a comparison or a set membership test into target, which must be a real slot
// here, not -1.
int32_t Compiler::CompareValue(Expr* e, int32_t target)
{
    TokenKind op = static_cast<TokenKind>(e->Op);
    TType* operand = e->A->Type;
    if (op == kwIn) {
        int32_t elem = Value(e->A);
        int32_t set = PointerTo(AggregateValue(e->B), false);
        Emit(opInSet, target, elem, set);
        return target;
    }
    if (operand->Kind == tkSet) {
        int32_t a = PointerTo(AggregateValue(e->A), false);
        int32_t b = PointerTo(AggregateValue(e->B), false);
        // The superset test a >= b is emitted as b <= a. Inequality is the equality test followed
        // by opNotB on the same slot.
        if (op == tkGe)
            std::swap(a, b);
        Emit(op == tkEq || op == tkNe ? opSetEq : opSetLe, target, a, b);
        if (op == tkNe)
            Emit(opNotB, target, target);
        return target;
    }
    int32_t a = Value(e->A);
    int32_t b = Value(e->B);
    // There are opcodes for less and less-or-equal only, so a > b is computed as b < a. Just the
    // registers are exchanged; the operands have already been evaluated from left to right.
    if (op == tkGt || op == tkGe) {
        std::swap(a, b);
        op = Swapped(op);
    }
    int family = operand->IsReal() ? 1 : operand->Kind == tkString ? 2 : 0;
    static const Opcode kOps[3][4] = {
        {opEqI, opNeI, opLtI, opLeI}, {opEqF, opNeF, opLtF, opLeF}, {opEqS, opNeS, opLtS, opLeS}};
    int which = op == tkEq ? 0 : op == tkNe ? 1 : op == tkLt ? 2 : 3;
    Emit(kOps[family][which], target, a, b);
    return target;
}

int32_t Compiler::ConvertValue(Expr* e, int32_t target)
{
    if (e->Op == cvNone)
        return Value(e->A, target);
    if (e->Op == cvCharToStr) {
        int32_t a = Value(e->A);
        int32_t t = target >= 0 ? target : ManagedTemp(e->Type);
        Emit(opCharToStr, t, a);
        return t;
    }
    // The operand may be built in the target itself, since the conversion then reads and writes
    // the same slot. Without a target a fresh temporary is used, because the operand may be a
    // variable that must keep its value.
    int32_t a = Value(e->A, target);
    int32_t t = target >= 0 ? target : PushTemps(1);
    switch (e->Op) {
    case cvIntToReal: Emit(opIntToReal, t, a); break;
    case cvToSingle: Emit(opRoundSingle, t, a); break;
    default:
        // These two kinds need no narrowing, so the operand's slot is passed on and no instruction
        // is emitted.
        if (e->Type->Kind == tkInt64 || e->Type->Kind == tkEnum)
            return a;
        Emit(opNarrow, t, a, NarrowOf(e->Type));
        break;
    }
    return t;
}

// ---- places ----

Place Compiler::AddressOf(Expr* e)
{
    // Describes where a variable, field or element lives: a frame slot, a global, or a pointer
    // held in a slot plus an offset. Code is emitted only if a pointer has to be computed at run
    // time.
    switch (e->Kind) {
    case exVar: {
        Symbol* s = e->Sym;
        // The slot of a by-reference parameter holds an address, so the place is what it points
        // to. In the main program the slot number of a global is used directly as a frame slot;
        // other routines need the global instructions.
        if (s->ByRef)
            return {Place::plPointer, s->Slot, 0};
        if (s->Global && !InMain)
            return {Place::plGlobal, s->Slot, 0};
        return {Place::plSlot, s->Slot, 0};
    }
    case exField: {
        Place p = AddressOf(e->A);
        p.Offset += e->Offset;
        // For slots and globals the offset is folded into the slot number, so field 3 of a record
        // at slot 10 is simply slot 13. A pointer's target is known only at run time and keeps its
        // offset.
        if (p.Where != Place::plPointer) {
            p.Slot += p.Offset;
            p.Offset = 0;
        }
        return p;
    }
    case exIndex: {
        TType* array = e->A->Type;
        // A constant index is checked now and costs no instruction. With bounds 2..9 and elements
        // of 3 cells, index 5 lies (5 - 2) * 3 = 9 cells from the start.
        if (e->B->Kind == exConst) {
            int64_t i = e->B->Value.I;
            if (i < array->Low || i > array->High)
                ErrorAt(e->B->Line, e->B->Column, "index out of range");
            Place p = AddressOf(e->A);
            int32_t offset = static_cast<int32_t>((i - array->Low) * array->Elem->Size);
            if (p.Where == Place::plPointer)
                p.Offset += offset;
            else
                p.Slot += offset;
            return p;
        }
        Place base = AddressOf(e->A);
        // A fresh copy is required because opIndexAddr advances the pointer in place. Without it,
        // indexing a by-reference array parameter would overwrite the parameter's own address.
        int32_t ptr = PointerTo(base, true);
        int32_t index = Value(e->B);
        P.Indexes.push_back({array->Low, array->High - array->Low + 1, array->Elem->Size});
        MarkPosition(e->Line, e->Column);
        Emit(opIndexAddr, ptr, index, static_cast<int32_t>(P.Indexes.size()) - 1);
        return {Place::plPointer, ptr, 0};
    }
    case exArrayIndex: {
        // The pointer computed below leads into the array's storage. Holding a separate reference
        // keeps that storage alive even if the index expression assigns something else to the
        // array variable.
        int32_t array = OwnedRef(e->A);
        int32_t index = Value(e->B);
        int32_t ptr = PushTemps(1);
        MarkPosition(e->Line, e->Column);
        Emit(opArrayAddr, ptr, array, index);
        return {Place::plPointer, ptr, 0};
    }
    default: ErrorAt(e->Line, e->Column, "variable expected");
    }
}

// Turns a place into a slot that holds its address. Pass fresh when the result will be modified;
// otherwise a pointer without an offset is returned in its original slot, which may belong to a
// parameter.
int32_t Compiler::PointerTo(const Place& place, bool fresh)
{
    int32_t t = 0;
    switch (place.Where) {
    case Place::plSlot:
        t = PushTemps(1);
        Emit(opAddrOf, t, place.Slot);
        return t;
    case Place::plGlobal:
        t = PushTemps(1);
        Emit(opAddrOfGlobal, t, place.Slot);
        return t;
    default:
        if (place.Offset == 0 && !fresh)
            return place.Slot;
        t = PushTemps(1);
        Emit(opMov, t, place.Slot);
        if (place.Offset != 0)
            Emit(opAddrOffset, t, place.Offset);
        return t;
    }
}

// Loads a single-cell value from a place. Without a target, a value in the frame costs no code and
// its own slot is returned, so IncDec can then update it where it stands.
int32_t Compiler::LoadPlace(const Place& place, TType* type, int32_t target)
{
    bool ref = type->IsRef();
    if (type->IsAggregate())
        Error("internal: aggregate loaded as a value");
    switch (place.Where) {
    case Place::plSlot:
        if (target >= 0 && target != place.Slot)
            Emit(ref ? opRefMov : opMov, target, place.Slot);
        return target >= 0 ? target : place.Slot;
    case Place::plGlobal: {
        int32_t t = target >= 0 ? target : ref ? ManagedTemp(type) : PushTemps(1);
        Emit(ref ? opRefLoadGlobal : opLoadGlobal, t, place.Slot);
        return t;
    }
    default: {
        int32_t t = target >= 0 ? target : ref ? ManagedTemp(type) : PushTemps(1);
        Emit(ref ? opRefLoad : opLoad, t, place.Slot, place.Offset);
        return t;
    }
    }
}

void Compiler::StorePlace(const Place& place, TType* type, int32_t value)
{
    bool ref = type->IsRef();
    switch (place.Where) {
    case Place::plSlot:
        // Nothing is left to store when the value was computed in the variable's own slot, as
        // IncDec does for frame variables.
        if (value != place.Slot)
            Emit(ref ? opRefMov : opMov, place.Slot, value);
        return;
    case Place::plGlobal: Emit(ref ? opRefStoreGlobal : opStoreGlobal, place.Slot, value); return;
    default: Emit(ref ? opRefStore : opStore, place.Slot, place.Offset, value); return;
    }
}

// Copies a record, array or set through two addresses, with the type entry telling opCopyAgg what
// it copies. Assigning a place to itself emits nothing.
void Compiler::CopyAggregate(const Place& to, const Place& from, TType* type)
{
    if (to.Where == from.Where && to.Slot == from.Slot && to.Offset == from.Offset)
        return;
    int32_t src = PointerTo(from, false);
    int32_t dst = PointerTo(to, false);
    Emit(opCopyAgg, dst, src, TypeRef(type));
}

// Returns the place of an aggregate without copying it. For a variable this is the variable
// itself, so the caller must treat the result as read-only and copy it if it has to last.
Place Compiler::AggregateValue(Expr* e)
{
    switch (e->Kind) {
    case exVar:
    case exField:
    case exIndex:
    case exArrayIndex: return AddressOf(e);
    case exConvert: return AggregateValue(e->A);
    case exConst: {
        // Sets take their temporaries under the common type TAnySet, so constants and results of
        // different set types share the same slots.
        int32_t t = ManagedTemp(e->Type->Kind == tkSet ? TAnySet : e->Type);
        for (int w = 0; w < kSetCells; ++w) {
            ConstValue part;
            part.Type = TInt64;
            part.I = static_cast<int64_t>(e->Value.Bits[static_cast<size_t>(w)]);
            ConstValueTo(part, TInt64, t + w);
        }
        return {Place::plSlot, t, 0};
    }
    case exSetCons: {
        int32_t t = ManagedTemp(TAnySet);
        int32_t ptr = PointerTo({Place::plSlot, t, 0}, false);
        // The slot may hold the set of an earlier statement, and the instructions below only add
        // elements, so it has to be emptied first.
        Emit(opSetClear, ptr);
        for (size_t i = 0; i < e->RangeItems.size(); ++i) {
            // Every item owns two places in Args, the second being used only by ranges. In [1,
            // 3..5] the 1 is argument 0, and 3 and 5 are arguments 2 and 3.
            int32_t lo = Value(e->Args[2 * i]);
            if (e->RangeItems[i]) {
                int32_t hi = Value(e->Args[2 * i + 1]);
                Emit(opSetRange, ptr, lo, hi);
            } else {
                Emit(opSetInclude, ptr, lo);
            }
        }
        return {Place::plSlot, t, 0};
    }
    case exBinary: {
        if (e->Type->Kind != tkSet)
            break;
        int32_t a = PointerTo(AggregateValue(e->A), false);
        int32_t b = PointerTo(AggregateValue(e->B), false);
        // The operands may be variables, so the result goes to a temporary and leaves them
        // unchanged.
        int32_t t = ManagedTemp(TAnySet);
        int32_t ptr = PointerTo({Place::plSlot, t, 0}, false);
        TokenKind op = static_cast<TokenKind>(e->Op);
        Emit(op == tkPlus ? opSetUnion : op == tkMinus ? opSetDiff : opSetInter, ptr, a, b);
        return {Place::plSlot, t, 0};
    }
    case exCall: {
        const Function& fn = *P.Functions[static_cast<size_t>(e->Id)];
        int32_t t = ManagedTemp(e->Type);
        int32_t window = PushTemps(1 + static_cast<int32_t>(fn.Sig.Params.size()));
        // Slot 0 of the window carries the address of the temporary, and the callee delivers its
        // aggregate there. The result lies outside the window, so the whole window can be released
        // after the call.
        Emit(opAddrOf, window, t);
        CallArguments(fn.Sig, e->Args, window);
        MarkPosition(e->Line, e->Column);
        Emit(opCall, window, e->Id);
        TempTop = window - kTempBase;
        return {Place::plSlot, t, 0};
    }
    default: break;
    }
    ErrorAt(e->Line, e->Column, "value of type " + TypeName(e->Type) + " expected");
}

// ---- stores ----

void Compiler::StoreValue(Expr* target, Expr* value)
{
    // The order of evaluation matters: except for a plain frame variable, whose slot is fixed, the
    // value is computed before the target's address. In a[i] := F(x), a SetLength on a inside F
    // then happens before the pointer to the element is taken.
    TType* type = target->Type;
    MarkPosition(target->Line, target->Column);
    if (target->Kind == exStrIndex) {
        StringIndexStore(target, value);
        return;
    }
    if (type->IsAggregate()) {
        Place from = AggregateValue(value);
        Place to = AddressOf(target);
        CopyAggregate(to, from, type);
        return;
    }
    // A variable in the frame serves as the target of the expression itself, which saves a
    // temporary and a move.
    if (target->Kind == exVar && !target->Sym->ByRef && (!target->Sym->Global || InMain)) {
        ValueInto(value, target->Sym->Slot);
        return;
    }
    int32_t v = Value(value);
    Place to = AddressOf(target);
    StorePlace(to, type, v);
}

// Stores one character of a string. The instruction receives the address of the string variable,
// not the string reference, with the index and the character in slots.
void Compiler::StringIndexStore(Expr* target, Expr* value)
{
    int32_t ch = Value(value);
    int32_t ptr = PointerTo(AddressOf(target->A), false);
    int32_t index = Value(target->B);
    MarkPosition(target->Line, target->Column);
    Emit(opSetStrChar, ptr, index, ch);
}

// ---- conditions ----

void Compiler::Condition(Expr* e, bool jumpIf, Label& label)
{
    // Emits a jump to label if the expression equals jumpIf and falls through otherwise. A
    // constant gives either a plain jump or no code at all.
    if (e->Kind == exConst) {
        if ((e->Value.I != 0) == jumpIf)
            JumpTo(label);
        return;
    }
    // A boolean "not" costs no instruction: the wanted outcome is flipped instead. An integer
    // "not" is a bitwise operation and is excluded by the type test.
    if (e->Kind == exUnary && e->Op == kwNot && e->Type->Kind == tkBoolean) {
        Condition(e->A, !jumpIf, label);
        return;
    }
    if (e->Kind == exBinary && e->Type->Kind == tkBoolean) {
        TokenKind op = static_cast<TokenKind>(e->Op);
        if (op == kwAnd || op == kwOr) {
            bool isAnd = op == kwAnd;
            // These are the cases where the first operand alone cannot justify the jump. To jump
            // when "a and b" is true, a false a skips past the test of b. "Or" with a jump on
            // false is the mirror image.
            if (isAnd == jumpIf) {
                Label skip;
                Condition(e->A, !jumpIf, skip);
                Condition(e->B, jumpIf, label);
                Bind(skip);
            } else {
                // Here either operand alone can decide: a false a is enough to jump when "a and b"
                // is to be false.
                Condition(e->A, jumpIf, label);
                Condition(e->B, jumpIf, label);
            }
            return;
        }
        // Comparisons of strings and sets have no combined compare-and-jump opcode here. They are
        // evaluated to 0 or 1 below and tested.
        if (IsComparison(op) && (e->A->Type->IsOrdinal() || e->A->Type->IsReal())) {
            CompareJump(e, jumpIf, label);
            return;
        }
    }
    int32_t mark = TempTop;
    int32_t v = Value(e);
    JumpTo(label, jumpIf ? opJumpTrue : opJumpFalse, v);
    PopTemps(mark);
}

// Joins a comparison and its jump in one instruction. For an integer test "5 < x" with a jump on
// false, negation gives 5 >= x, and moving the constant to the right gives x <= 5, which is
// opJLeKI.
void Compiler::CompareJump(Expr* e, bool jumpIf, Label& label)
{
    int32_t mark = TempTop;
    TokenKind op = static_cast<TokenKind>(e->Op);
    if (!jumpIf)
        op = Negated(op);
    Expr* left = e->A;
    Expr* right = e->B;
    bool real = left->Type->IsReal();
    if (!real && left->Kind == exConst && right->Kind != exConst) {
        std::swap(left, right);
        op = Swapped(op);
    }
    if (!real && right->Kind == exConst && FitsImmediate(right->Value.I)) {
        int32_t a = Value(left);
        static const Opcode kOps[] = {opJEqKI, opJNeKI, opJLtKI, opJLeKI, opJGtKI, opJGeKI};
        int which = op == tkEq ? 0 : op == tkNe ? 1 : op == tkLt ? 2 : op == tkLe ? 3 : op == tkGt ? 4 : 5;
        EmitBranch(kOps[which], a, static_cast<int32_t>(right->Value.I), label);
        // The compared values are dead once the branch is emitted, so the temporaries go back to
        // their level at entry.
        PopTemps(mark);
        return;
    }
    int32_t a = Value(left);
    int32_t b = Value(right);
    // The register forms cover equal, unequal, less and less-or-equal, so a > b is tested as b <
    // a.
    if (op == tkGt || op == tkGe) {
        std::swap(a, b);
        op = Swapped(op);
    }
    static const Opcode kInt[] = {opJEqI, opJNeI, opJLtI, opJLeI};
    static const Opcode kReal[] = {opJEqF, opJNeF, opJLtF, opJLeF};
    int which = op == tkEq ? 0 : op == tkNe ? 1 : op == tkLt ? 2 : 3;
    EmitBranch(real ? kReal[which] : kInt[which], a, b, label);
    PopTemps(mark);
}

// ---- calls ----

void Compiler::CallArguments(const Signature& sig, const std::vector<Expr*>& args, int32_t window)
{
    // Fills the window from slot 1 on, because slot 0 belongs to the result. Arguments are
    // evaluated from left to right, and temporaries they need lie above the window.
    for (size_t i = 0; i < args.size(); ++i) {
        const ParamInfo& p = sig.Params[i];
        int32_t slot = window + 1 + static_cast<int32_t>(i);
        Expr* a = args[i];
        if (p.ByRef()) {
            Place place = AddressOf(a);
            if (place.Where == Place::plSlot)
                Emit(opAddrOf, slot, place.Slot);
            else if (place.Where == Place::plGlobal)
                Emit(opAddrOfGlobal, slot, place.Slot);
            else {
                Emit(opMov, slot, place.Slot);
                if (place.Offset != 0)
                    Emit(opAddrOffset, slot, place.Offset);
            }
        } else if (p.Type->IsAggregate()) {
            // An aggregate passed by value also travels as an address; no copy is made on this
            // side of the call.
            Place place = AggregateValue(a);
            int32_t ptr = PointerTo(place, false);
            Emit(opMov, slot, ptr);
        } else if (p.Type->IsRef()) {
            // The window borrows the reference: it must stay owned until the call.
            bool laterCalls = false;
            // In F(s, G()) the call of G could assign to s after its raw reference was put in the
            // window. If a later argument contains a call, the string is therefore held by a
            // temporary of its own.
            for (size_t j = i + 1; j < args.size(); ++j)
                laterCalls = laterCalls || ContainsCall(args[j]);
            if (a->Kind == exConst) {
                Emit(opLoadConst, slot, StringConst(a->Value.S));
            } else {
                int32_t v = laterCalls ? OwnedRef(a) : Value(a);
                // A plain move copies the reference without taking ownership, so the window must
                // not be cleaned up like a managed slot.
                Emit(opMov, slot, v);
            }
        } else {
            ValueInto(a, slot);
        }
    }
}

int32_t Compiler::ResultOfCall(Expr* e, int32_t window, int32_t target)
{
    // Drops everything above the result slot but keeps that slot itself, so the next temporary
    // cannot overwrite a result that is still needed.
    TempTop = window - kTempBase + 1;
    if (e->Type == TVoid)
        return -1;
    if (e->Type->IsRef()) {
        int32_t t = target >= 0 ? target : ManagedTemp(e->Type);
        // The callee hands over its reference in the window. The raw move passes that ownership to
        // a managed slot, where the cleanup list can find it.
        Emit(opRefMoveRaw, t, window);
        return t;
    }
    if (target >= 0 && target != window) {
        Emit(opMov, target, window);
        return target;
    }
    return window;
}

// Emits a call of a script routine, a host routine or a builtin; they differ only in where the
// signature is found and in the opcode. A routine without a result gives -1.
int32_t Compiler::CallValue(Expr* e, int32_t target)
{
    if (e->Type->IsAggregate()) {
        Place p = AggregateValue(e);
        return p.Slot;
    }
    const Signature& sig = e->Kind == exCall       ? P.Functions[static_cast<size_t>(e->Id)]->Sig
                           : e->Kind == exHostCall ? P.Hosts[static_cast<size_t>(e->Id)].Sig
                                                   : BuiltinSigs[static_cast<size_t>(e->Id)];
    int32_t window = PushTemps(1 + static_cast<int32_t>(sig.Params.size()));
    CallArguments(sig, e->Args, window);
    MarkPosition(e->Line, e->Column);
    Emit(e->Kind == exCall ? opCall : e->Kind == exHostCall ? opCallHost : opCallBuiltin, window, e->Id);
    return ResultOfCall(e, window, target);
}

// ---- intrinsics ----

void Compiler::IncDec(Expr* e, bool inc)
{
    Expr* var = e->Args[0];
    TType* type = var->Type;
    bool wide = type->Kind == tkInt64 || type->Kind == tkCardinal;
    int32_t step = -1;
    int64_t k = 1;
    bool constant = e->Args.size() < 2 || e->Args[1]->Kind == exConst;
    if (e->Args.size() == 2 && constant)
        k = e->Args[1]->Value.I;
    // Dec adds the negated step, so it is the negated value that must fit. Dec(x, -2147483648)
    // would need 2147483648 and uses the register form.
    if (constant && !FitsImmediate(inc ? k : -k))
        constant = false;
    if (!constant)
        step = Value(e->Args[1]);
    // The place is computed once and used for both the load and the store, so in Inc(a[F()]) the
    // function F runs a single time.
    Place place = AddressOf(var);
    int32_t v = LoadPlace(place, type, -1);
    int32_t t = place.Where == Place::plSlot ? place.Slot : PushTemps(1);
    if (constant)
        Emit(wide || type->Kind != tkInteger ? opAddKI : opAddKW, t, v, static_cast<int32_t>(inc ? k : -k));
    else
        Emit(inc ? (wide || type->Kind != tkInteger ? opAddI : opAddW)
                 : (wide || type->Kind != tkInteger ? opSubI : opSubW),
             t, v, step);
    // Kinds other than these three are added with the wider instruction and then cut back to their
    // own range, so Inc on an 8-bit value of 255 gives 0.
    if (type->Kind != tkInteger && type->Kind != tkInt64 && type->Kind != tkEnum)
        Emit(opNarrow, t, t, NarrowOf(type));
    StorePlace(place, type, t);
}

int32_t Compiler::IntrinsicValue(Expr* e, int32_t target)
{
    // Called after the arguments are evaluated, so that the result slot is chosen last. The helper
    // math2 passes its function code in the extra field w, as the three operands are already
    // taken.
    auto temp = [&]() { return target >= 0 ? target : PushTemps(1); };
    auto math = [&](MathFn fn) {
        int32_t a = Value(e->Args[0]);
        int32_t t = temp();
        MarkPosition(e->Line, e->Column);
        Emit(opMath, t, a, fn);
        return t;
    };
    auto math2 = [&](Math2Fn fn) {
        int32_t a = Value(e->Args[0]);
        int32_t b = Value(e->Args[1]);
        int32_t t = temp();
        MarkPosition(e->Line, e->Column);
        Emit(opMath2, t, a, b, fn);
        return t;
    };
    bool wideResult = e->Type->Kind == tkInt64;
    switch (e->Id) {
    case inOrd: return Value(e->Args[0], target);
    case inChr: {
        int32_t a = Value(e->Args[0]);
        int32_t t = temp();
        Emit(opNarrow, t, a, nkUInt8);
        return t;
    }
    case inSucc:
    case inPred: {
        int32_t a = Value(e->Args[0]);
        int32_t t = temp();
        TType* type = e->Type;
        // The 32-bit type has an instruction of its own, the others use the wider one. Smaller
        // types are then narrowed; Int64 and enum results are left as they are.
        Emit(type->Kind == tkInteger ? opAddKW : opAddKI, t, a, e->Id == inSucc ? 1 : -1);
        if (type->Kind != tkInteger && type->Kind != tkInt64 && type->Kind != tkEnum)
            Emit(opNarrow, t, t, NarrowOf(type));
        return t;
    }
    case inOdd: {
        int32_t a = Value(e->Args[0]);
        int32_t t = temp();
        Emit(opAndK, t, a, 1);
        return t;
    }
    case inLength:
    case inHigh: {
        int32_t a = Value(e->Args[0]);
        int32_t t = temp();
        Emit(opLength, t, a);
        // Dynamic arrays start at 0, so length 4 gives 3 and an empty array gives -1. For a string
        // the result is the length itself.
        if (e->Id == inHigh && e->Args[0]->Type->Kind == tkDynArray)
            Emit(opAddKW, t, t, -1);
        return t;
    }
    case inAbs: {
        int32_t t = math(e->Type->IsReal() ? mfAbsF : mfAbsI);
        if (e->Type->Kind == tkInteger)
            Emit(opNarrow, t, t, nkInt32); // Abs(-2147483648) wraps as it would in 32 bits
        return t;
    }
    case inSqr: {
        int32_t a = Value(e->Args[0]);
        int32_t t = temp();
        // The argument is evaluated once and its slot used twice, so Sqr(F(x)) calls F one time.
        Emit(e->Type->IsReal() ? opMulF : e->Type->Kind == tkInt64 ? opMulI : opMulW, t, a, a);
        return t;
    }
    case inSqrt: return math(mfSqrt);
    case inSin: return math(mfSin);
    case inCos: return math(mfCos);
    case inTan: return math(mfTan);
    case inArcTan: return math(mfArcTan);
    case inArcSin: return math(mfArcSin);
    case inArcCos: return math(mfArcCos);
    case inExp: return math(mfExp);
    case inLn: return math(mfLn);
    case inInt: return math(mfInt);
    case inFrac: return math(mfFrac);
    case inTrunc: return math(mfTrunc);
    case inRound: return math(mfRound);
    case inFloor: return math(mfFloor);
    case inCeil: return math(mfCeil);
    case inSign: return math(e->Args[0]->Type->IsReal() ? mfSignF : mfSignI);
    case inArcTan2: return math2(m2ArcTan2);
    case inPower: return math2(m2Power);
    case inMin: return math2(e->Type->IsReal() ? m2MinF : m2MinI);
    case inMax: return math2(e->Type->IsReal() ? m2MaxF : m2MaxI);
    case inRandom: {
        // The window is laid out by hand as for any builtin: slot 0 for the result and slot 1 for
        // the limit, which stays unused in the form without arguments.
        int32_t window = PushTemps(2);
        if (e->Args.empty()) {
            Emit(opCallBuiltin, window, BuiltinIndex("$RandomReal"));
        } else {
            ValueInto(e->Args[0], window + 1);
            Emit(opCallBuiltin, window, BuiltinIndex("$RandomInt"));
            if (!wideResult)
                Emit(opNarrow, window, window, nkInt32);
        }
        TempTop = window - kTempBase + 1;
        if (target >= 0) {
            Emit(opMov, target, window);
            return target;
        }
        return window;
    }
    case inRandomize: {
        int32_t window = PushTemps(1);
        Emit(opCallBuiltin, window, BuiltinIndex("$Randomize"));
        return -1;
    }
    case inInc:
    case inDec: IncDec(e, e->Id == inInc); return -1;
    case inSetLength: {
        // The address of the array or string variable is passed, not its current reference,
        // because the instruction has to change what the variable holds.
        int32_t ptr = PointerTo(AddressOf(e->Args[0]), false);
        int32_t n = Value(e->Args[1]);
        MarkPosition(e->Line, e->Column);
        Emit(opSetLength, ptr, n, TypeRef(e->Args[0]->Type));
        return -1;
    }
    case inInclude:
    case inExclude: {
        int32_t ptr = PointerTo(AddressOf(e->Args[0]), false);
        int32_t v = Value(e->Args[1]);
        Emit(e->Id == inInclude ? opSetInclude : opSetExclude, ptr, v);
        return -1;
    }
    case inFormat: return FormatValue(e, target);
    default: ErrorAt(e->Line, e->Column, "this routine has no value");
    }
}

// Format(fmt, [a, b, ...]): the window holds the format, the count, then a type tag and
// a value for every argument.
int32_t Compiler::FormatValue(Expr* e, int32_t target)
{
    // For two arguments the window has 3 + 2 * 2 = 7 slots: result, format, count, then tag and
    // value at 3 and 4 and again at 5 and 6. Tag 0 covers the remaining ordinal types.
    Expr* fmt = e->Args[0];
    std::vector<Expr*> items(e->Args.begin() + 1, e->Args.end());
    int32_t count = static_cast<int32_t>(items.size());
    int32_t window = PushTemps(3 + 2 * count);
    // The window only borrows its strings. The format and every string argument get a reference of
    // their own, so evaluating a later argument cannot release them before the call.
    int32_t f = OwnedRef(fmt);
    Emit(opMov, window + 1, f);
    Emit(opLoadInt, window + 2, count);
    for (int32_t i = 0; i < count; ++i) {
        Expr* item = items[static_cast<size_t>(i)];
        int32_t tag = item->Type->IsReal()            ? 1
                      : item->Type->Kind == tkString  ? 2
                      : item->Type->Kind == tkChar    ? 3
                      : item->Type->Kind == tkBoolean ? 4
                                                      : 0;
        Emit(opLoadInt, window + 3 + 2 * i, tag);
        int32_t slot = window + 4 + 2 * i;
        if (tag == 2)
            Emit(opMov, slot, OwnedRef(item));
        else
            ValueInto(item, slot);
    }
    MarkPosition(e->Line, e->Column);
    Emit(opCallBuiltin, window, BuiltinIndex("$Format"));
    TempTop = window - kTempBase + 1;
    int32_t t = target >= 0 ? target : ManagedTemp(TString);
    // The result arrives in slot 0 with its reference and is moved to a managed slot, as
    // ResultOfCall does for ordinary calls.
    Emit(opRefMoveRaw, t, window);
    return t;
}
}
