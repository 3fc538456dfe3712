// The interpreter's virtual machine: a register machine over frames of cells. Frames live
// in stack segments that never move (a frame that does not fit starts a new segment), so
// addresses of variables stay valid while a call runs. The first segment holds the globals
// and a few KB of stack, each later one twice the one before: an idle script costs little,
// a deep one a few allocations. Cells are written before they are read (globals from
// their image, a frame's slots as it is entered), so no segment is zeroed. The dispatch
// loop threads through a table of handler addresses.
//
// Faults: a helper that fails throws ScriptFault; the loop catches it, unwinds to the
// innermost try block of the run (releasing each frame's references) or ends the run.
// Stops, the instruction budget and the call depth end the run whatever try blocks say.
#include "Karst3DInterpreterInternal.h"

#include <cmath>
#include <cstring>

namespace Karst3DScript
{
namespace
{
constexpr size_t kFirstStackCells = 512; // beside the globals; segment n holds this << n
// Keeps the shift defined for any segment number. It never limits the size in practice: 512 << 14
// already equals kMaxStackCells.
constexpr size_t kMaxGrowthShift = 20;
// Counts the cells of all segments together, the globals included. NewFrame tests it when it is
// about to add a segment.
constexpr size_t kMaxStackCells = 8 * 1024 * 1024;
constexpr size_t kFirstCallRecords = 16;
// What things cost in the budget's instructions, beyond one per instruction of a loop turn.
constexpr int64_t kCallCost = 2;
// Charged when a try block is about to take a fault, so a loop that raises and catches uses up its
// budget quickly.
constexpr int64_t kCatchCost = 1000;

// The second field marks the fault as fatal. Run tests it before it looks at Tries, so no try
// block of the script can hold such a fault.
[[noreturn]] void Fatal(const char* text) { throw ScriptFault{text, true}; }

// Keeps the low 32 bits and extends their sign: 2147483647 + 1 becomes -2147483648. Cells of
// 32-bit values stay sign-extended this way, so the 64-bit compares work on them unchanged.
int64_t Wrap32(uint64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }
// Arithmetic goes through unsigned values because signed overflow is undefined in C++, while
// unsigned overflow wraps.
uint64_t U(int64_t v) { return static_cast<uint64_t>(v); }

int64_t CheckedInt(double x)
{
    // The bounds are plus and minus 2^63, both excluded. The test is written as a negation so that
    // NaN, which fails each comparison, faults too; casting such a value would be undefined.
    if (!(x > -9.2233720368547758e18 && x < 9.2233720368547758e18))
        Fail("invalid floating point operation");
    return static_cast<int64_t>(x);
}

void Math(Cell& out, const Cell& in, int32_t fn)
{
    // Read before out is written, so out and in may be the same cell. The integer functions use
    // in.I instead and ignore this copy.
    double x = in.F;
    switch (fn) {
    case mfSin: out.F = std::sin(x); return;
    case mfCos: out.F = std::cos(x); return;
    case mfTan: out.F = std::tan(x); return;
    case mfArcTan: out.F = std::atan(x); return;
    case mfArcSin:
    case mfArcCos:
        // Negated like the test in CheckedInt, so that NaN faults here as well.
        if (!(x >= -1 && x <= 1))
            Fail("invalid floating point operation");
        out.F = fn == mfArcSin ? std::asin(x) : std::acos(x);
        return;
    case mfSqrt:
        if (!(x >= 0))
            Fail("invalid floating point operation");
        out.F = std::sqrt(x);
        return;
    case mfExp: out.F = std::exp(x); return;
    case mfLn:
        if (!(x > 0))
            Fail("invalid floating point operation");
        out.F = std::log(x);
        return;
    case mfAbsF: out.F = std::fabs(x); return;
    // The lowest int64 has no positive counterpart; the unsigned subtraction gives it back
    // unchanged instead of overflowing.
    case mfAbsI: out.I = in.I < 0 ? static_cast<int64_t>(0 - U(in.I)) : in.I; return;
    case mfInt: out.F = std::trunc(x); return;
    // The fraction keeps the sign of x: -2.75 gives -0.75.
    case mfFrac: out.F = x - std::trunc(x); return;
    // nearbyint follows the current rounding mode. In the default mode halves go to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    case mfRound: out.I = CheckedInt(std::nearbyint(x)); return;
    case mfTrunc: out.I = CheckedInt(std::trunc(x)); return;
    case mfFloor: out.I = CheckedInt(std::floor(x)); return;
    case mfCeil: out.I = CheckedInt(std::ceil(x)); return;
    case mfSignF: out.I = x > 0 ? 1 : x < 0 ? -1 : 0; return;
    case mfSignI: out.I = in.I > 0 ? 1 : in.I < 0 ? -1 : 0; return;
    default: Fail("bad math function");
    }
}

void Math2(Cell& out, const Cell& a, const Cell& b, uint16_t fn)
{
    switch (fn) {
    case m2ArcTan2: out.F = std::atan2(a.F, b.F); return;
    case m2Power:
        out.F = std::pow(a.F, b.F);
        // Catches a negative base with a fractional exponent, such as -8 to the power 0.5. A
        // result too large for a double is infinity, not NaN, and passes.
        if (std::isnan(out.F))
            Fail("invalid floating point operation");
        return;
    case m2MinF: out.F = std::min(a.F, b.F); return;
    case m2MaxF: out.F = std::max(a.F, b.F); return;
    case m2MinI: out.I = std::min(a.I, b.I); return;
    default: out.I = std::max(a.I, b.I); return;
    }
}

int64_t Length(const Cell& c)
{
    // A null reference is the empty string or array. Otherwise the header's Kind tells which
    // layout the pointer has, so one instruction serves both.
    auto* h = static_cast<const RefHeader*>(c.P);
    if (h == nullptr)
        return 0;
    return h->Kind == rkString ? static_cast<const StrRep*>(c.P)->Length : static_cast<const ArrRep*>(c.P)->Length;
}

// A set has 256 possible members, 64 to a cell: v >> 6 picks the cell and v & 63 the bit, so 130
// is bit 2 of cell 2. The range test comes first, so a value outside 0..255 is simply not a member
// and no cell beyond the set is read.
bool SetHas(const Cell* set, int64_t v) { return v >= 0 && v <= 255 && (U(set[v >> 6].I) >> (v & 63) & 1) != 0; }

// The bytes of a host call's string arguments (var ones included).
int64_t ArgumentText(const HostEntry& host, const Cell* window)
{
    int64_t bytes = 0;
    for (int32_t i : host.TextParams) {
        const Cell& cell = window[1 + i];
        // Arguments start at cell 1, as cell 0 is the result. A by-reference argument holds the
        // address of the variable's cell, so it takes one more step to reach the string.
        bytes += static_cast<int64_t>(View(host.Sig.Params[static_cast<size_t>(i)].ByRef() ? *cell.Ref : cell).size());
    }
    return bytes;
}
}

// The first segment: the main frame, then room for the argument window of any exported
// routine and the first frames above it.
Machine::Machine(const Program& program) : Code(program)
{
    const Function& main = *program.Functions[static_cast<size_t>(program.Main)];
    // One cell for the result, to which the parameters of the widest exported routine are added.
    size_t window = 1;
    for (const auto& fn : program.Functions)
        if (fn->Exported)
            window = std::max(window, 1 + fn->Sig.Params.size());
    // The window of an exported call therefore fits in segment 0 behind the main frame, and it can
    // be filled before Run has set up a frame.
    size_t first = static_cast<size_t>(main.FrameSize) + std::max(window, kFirstStackCells);
    Segments.push_back(std::make_unique_for_overwrite<Cell[]>(first));
    SegmentSizes.push_back(first);
    // This pointer stays good for the machine's life: NewFrame drops segments only from index 1
    // up.
    GlobalCells = Segments[0].get();
    if (!program.GlobalImage.empty())
        std::memcpy(static_cast<void*>(GlobalCells), program.GlobalImage.data(),
                    program.GlobalImage.size() * sizeof(Cell));
    Calls.reserve(kFirstCallRecords);
    Tries.reserve(16);
}

Machine::~Machine()
{
    // Runs while the cells still exist, since the segments are freed only after this body.
    for (const Cleanup& c : Code.GlobalCleanups)
        Release(GlobalCells[c.Slot]);
}

void Machine::Charge(int64_t units)
{
    // Using the budget up exactly is allowed; only going below zero ends the run. Callers charge
    // before costly work where they can, so the work is not done when it cannot be paid for.
    if ((Remaining -= units) < 0)
        Fatal("script took too long");
}

// Lies directly behind the main frame in segment 0. Run takes it as the base of a routine other
// than main: result in cell 0, arguments from cell 1.
Cell* Machine::Window() { return GlobalCells + Code.Functions[static_cast<size_t>(Code.Main)]->FrameSize; }

// A frame of frameSize cells for a callee whose window does not fit: the next segment,
// with the window's first keep cells copied there.
Cell* Machine::NewFrame(Cell* window, int32_t frameSize, int32_t keep)
{
    size_t need = static_cast<size_t>(frameSize);
    size_t next = Segment + 1;
    // Segments above the current one hold no live frame, but are kept for reuse. If the next one
    // is too small it goes, with those after it, and a larger one is made below.
    if (next < Segments.size() && SegmentSizes[next] < need) {
        Segments.resize(next);
        SegmentSizes.resize(next);
    }
    if (next >= Segments.size()) {
        size_t total = 0;
        for (size_t s : SegmentSizes)
            total += s;
        // Tested before allocating, and with need rather than the planned size, so a frame that
        // still fits under the limit is not refused because doubling would pass it.
        if (total + need > kMaxStackCells)
            Fatal("stack overflow");
        // Segment 1 gets 1024 cells for a frame of 100, but 5000 for a frame of 5000.
        size_t size = std::max(need, kFirstStackCells << std::min(next, kMaxGrowthShift));
        // The cut to what is left of the limit cannot go below need, since total + need was tested
        // above.
        size = std::min(size, kMaxStackCells - total);
        Segments.push_back(std::make_unique_for_overwrite<Cell[]>(size));
        SegmentSizes.push_back(size);
    }
    // The caller's Segment and SegmentEnd are already in its CallRecord when L_Call gets here, so
    // the return can restore them.
    Segment = next;
    SegmentEnd = Segments[next].get() + SegmentSizes[next];
    Cell* base = Segments[next].get();
    // A plain copy of the bits: no reference is counted, so the arguments count as owned by the
    // new frame and not by the old window.
    std::memcpy(static_cast<void*>(base), window, static_cast<size_t>(keep) * sizeof(Cell));
    return base;
}

void Machine::ReleaseFrame(const Function& fn, Cell* base, bool keepResult)
{
    // A normal return passes keepResult as true and leaves the result's reference to the caller;
    // unwinding passes false and gives it up too. This can run after a fault at any instruction,
    // so the listed slots need valid contents from the moment the frame is entered.
    for (const Cleanup& c : fn.Cleanups)
        if (!(keepResult && c.IsResult))
            ClearValue(base + c.Slot, *c.Type);
}

// The call's cost comes off the budget when the routine returns: the call, its text (the
// arguments as they came, the result), and the work the routine charged.
void Machine::CallHost(const Instr& in, Cell* window)
{
    const HostEntry& host = Code.Hosts[static_cast<size_t>(in.B)];
    // The cell may hold bits left by earlier use of the window. Without this, a routine that sets
    // no result would leave them to be read as one.
    window[0].I = 0;
    // Measured before the call, because the routine can change its var strings.
    int64_t text = host.TextParams.empty() ? 0 : ArgumentText(host, window);
    TKarst3D_ScriptCall call(window, host.Sig);
    // Run catches only ScriptFault and bad_alloc, so whatever a host routine throws is turned into
    // a script fault carrying the routine's name. The charge below stays outside this try, so that
    // running out of budget is not reported as a failure of the routine.
    try {
        host.Routine(call);
    } catch (const std::exception& e) {
        Fail("routine " + host.Sig.Name + " failed: " + e.what());
    } catch (...) {
        Fail("routine " + host.Sig.Name + " failed");
    }
    if (host.Sig.Result != nullptr && host.Sig.Result->Kind == tkString)
        text += static_cast<int64_t>(View(window[0]).size());
    if (!StopRequested) // a stop ends the run as a stop, whatever the budget
        Charge(TKarst3D_Interpreter::kHostCallCost + text / TKarst3D_Interpreter::kTextBytesPerUnit + call.Charged());
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpedantic"

TKarst3D_RunResult Machine::Run(int32_t function, int64_t budget, TKarst3D_ScriptError& error)
{
    const Function* fn = Code.Functions[static_cast<size_t>(function)].get();
    const Instr* const code = Code.Code.data();
    const Cell* const K = Code.Consts.data();
    Cell* const G = GlobalCells;
    // The depths at entry mark where this run begins. Returning, catching and unwinding all stop
    // at these marks and leave records below them alone.
    const size_t entryDepth = Calls.size();
    const size_t entryTries = Tries.size();
    Segment = 0;
    SegmentEnd = Segments[0].get() + SegmentSizes[0];
    // Cleared here, so only a stop asked for while this run is going on counts.
    StopRequested = false;
    Remaining = budget;
    // Main has the globals themselves as its frame; other routines start at the argument window.
    Cell* base = function == Code.Main ? G : Window();
    Cell* const entryWindow = base;
    // The constructor made room for the window, not for the whole frame of an exported routine, so
    // a large one moves on to the next segment with its result cell and arguments.
    if (base + fn->FrameSize > SegmentEnd)
        base = NewFrame(base, fn->FrameSize, 1 + static_cast<int32_t>(fn->Sig.Params.size()));
    // Cell 0 of main is not cleared, because there it belongs to the globals.
    if (function != Code.Main)
        base[0].I = 0;
    // Clears the slots from ZeroFrom up to Fixed, so that cleanup after an early fault meets nulls
    // and not leftovers. Cells from Fixed on are left as they are and must be written before use.
    std::memset(static_cast<void*>(base + fn->ZeroFrom), 0,
                static_cast<size_t>(fn->Fixed - fn->ZeroFrom) * sizeof(Cell));
    const Instr* pc = code + fn->Entry;

    // Indexed by opcode, so the order of K3D_OPCODES must match the opcode numbers. An opcode
    // listed there without an L_ label below does not compile.
    static const void* const kLabels[opCount] = {
#define K3D_OP_LABEL(name, a, b, c) &&L_##name,
        K3D_OPCODES(K3D_OP_LABEL)
#undef K3D_OP_LABEL
    };
#define DISPATCH() goto* kLabels[pc->Op]
// pc moves only after a handler has done its work. When a helper throws, pc still points at the
// failing instruction, and the error position relies on that.
#define NEXT()                                                                                                         \
    do {                                                                                                               \
        ++pc;                                                                                                          \
        DISPATCH();                                                                                                    \
    } while (0)
#define R(x) base[(x)]
// Targets are absolute indexes into the code, not distances from pc.
#define JUMP(target)                                                                                                   \
    do {                                                                                                               \
        pc = code + (target);                                                                                          \
        DISPATCH();                                                                                                    \
    } while (0)
// W holds the cost of one turn of the loop. Straight code pays nothing by itself; an endless
// script has to jump back or call, and both are charged.
#define JUMP_BACK(target)                                                                                              \
    do {                                                                                                               \
        if ((Remaining -= pc->W) < 0)                                                                                  \
            Fatal("script took too long");                                                                             \
        pc = code + (target);                                                                                          \
        DISPATCH();                                                                                                    \
    } while (0)
#define BRANCH(cond, target)                                                                                           \
    do {                                                                                                               \
        if (cond)                                                                                                      \
            JUMP(target);                                                                                              \
        NEXT();                                                                                                        \
    } while (0)
// Pays only when the jump is taken, so leaving a loop costs nothing.
#define BRANCH_BACK(cond, target)                                                                                      \
    do {                                                                                                               \
        if (cond)                                                                                                      \
            JUMP_BACK(target);                                                                                         \
        NEXT();                                                                                                        \
    } while (0)

    // Entered again after a caught fault. pc, base and fn are declared outside the try, so their
    // values at the throw are still there for the unwinding below.
    for (;;) {
        try {
            DISPATCH();

        L_Nop:
            NEXT();
        L_Mov:
            // Copies the bits only. Cells that own a reference go through the Ref instructions,
            // which keep the counts right.
            R(pc->A) = R(pc->B);
            NEXT();
        L_LoadInt:
            R(pc->A).I = pc->B;
            NEXT();
        L_LoadConst:
            R(pc->A) = K[pc->B];
            NEXT();
        L_LoadGlobal:
            R(pc->A) = G[pc->B];
            NEXT();
        L_StoreGlobal:
            G[pc->A] = R(pc->B);
            NEXT();
        L_Load:
            R(pc->A) = R(pc->B).Ref[pc->C];
            NEXT();
        L_Store:
            R(pc->A).Ref[pc->B] = R(pc->C);
            NEXT();
        L_AddrOf:
            R(pc->A).Ref = &R(pc->B);
            NEXT();
        L_AddrOfGlobal:
            R(pc->A).Ref = G + pc->B;
            NEXT();
        L_AddrOffset:
            R(pc->A).Ref += pc->B;
            NEXT();
        L_IndexAddr : {
            const IndexInfo& x = Code.Indexes[static_cast<size_t>(pc->C)];
            uint64_t k = U(R(pc->B).I) - U(x.Low);
            // One unsigned compare covers both ends. With Low 5 and Count 3, index 6 gives 1 and
            // passes, while index 4 wraps to a huge number and fails.
            if (k >= U(x.Count))
                Fail("index out of range");
            // A must already hold the address of the array; this moves it on by whole elements,
            // with Size counted in cells.
            R(pc->A).Ref += static_cast<ptrdiff_t>(k) * x.Size;
            NEXT();
        }
        L_ArrayAddr : {
            auto* a = static_cast<ArrRep*>(R(pc->B).P);
            uint64_t k = U(R(pc->C).I);
            if (a == nullptr || k >= U(a->Length))
                Fail("index out of range");
            // Unlike L_IndexAddr this sets A afresh from the array's data. A negative index has
            // already failed, being huge as an unsigned number.
            R(pc->A).Ref = a->Data() + static_cast<ptrdiff_t>(k) * a->Elem->Size;
            NEXT();
        }
        L_RefMov:
            AssignRef(R(pc->A), R(pc->B).P);
            NEXT();
        L_RefMoveRaw : {
            // Hands the reference over without counting. B keeps the same bits but must no longer
            // be treated as an owner.
            void* moved = R(pc->B).P;
            Release(R(pc->A));
            R(pc->A).P = moved;
            NEXT();
        }
        L_RefLoadConst:
            AssignRef(R(pc->A), K[pc->B].P);
            NEXT();
        L_RefLoadGlobal:
            AssignRef(R(pc->A), G[pc->B].P);
            NEXT();
        L_RefStoreGlobal:
            AssignRef(G[pc->A], R(pc->B).P);
            NEXT();
        L_RefLoad:
            AssignRef(R(pc->A), R(pc->B).Ref[pc->C].P);
            NEXT();
        L_RefStore:
            AssignRef(R(pc->A).Ref[pc->B], R(pc->C).P);
            NEXT();
        L_RefClear:
            Release(R(pc->A));
            NEXT();
        L_AddRef:
            AddRef(R(pc->A).P);
            NEXT();
        L_CopyAgg : {
            const TType& t = *Code.TypeRefs[static_cast<size_t>(pc->C)];
            // Half a unit per cell, paid before the copy: a record of 10 cells costs 5. Otherwise
            // one instruction could do a lot of work for nothing.
            Charge(t.Size / 2);
            CopyValue(R(pc->A).Ref, R(pc->B).Ref, t);
            NEXT();
        }
        L_ClearAgg : {
            const TType& t = *Code.TypeRefs[static_cast<size_t>(pc->B)];
            Charge(t.Size / 2);
            ClearValue(R(pc->A).Ref, t);
            NEXT();
        }

        L_AddI:
            R(pc->A).I = static_cast<int64_t>(U(R(pc->B).I) + U(R(pc->C).I));
            NEXT();
        L_AddW:
            R(pc->A).I = Wrap32(U(R(pc->B).I) + U(R(pc->C).I));
            NEXT();
        L_SubI:
            R(pc->A).I = static_cast<int64_t>(U(R(pc->B).I) - U(R(pc->C).I));
            NEXT();
        L_SubW:
            R(pc->A).I = Wrap32(U(R(pc->B).I) - U(R(pc->C).I));
            NEXT();
        L_MulI:
            R(pc->A).I = static_cast<int64_t>(U(R(pc->B).I) * U(R(pc->C).I));
            NEXT();
        L_MulW:
            R(pc->A).I = Wrap32(U(R(pc->B).I) * U(R(pc->C).I));
            NEXT();
        L_DivI:
        L_DivW : {
            int64_t d = R(pc->C).I;
            if (d == 0)
                Fail("division by zero");
            int64_t n = R(pc->B).I;
            // The lowest int64 divided by -1 does not fit and would trap on x86, so -1 is done as
            // a wrapping negation. For opDivW, -2147483648 / -1 gives 2147483648, which Wrap32
            // turns back into -2147483648.
            int64_t q = d == -1 ? static_cast<int64_t>(0 - U(n)) : n / d;
            R(pc->A).I = pc->Op == opDivW ? Wrap32(U(q)) : q;
            NEXT();
        }
        L_ModI:
        L_ModW : {
            int64_t d = R(pc->C).I;
            if (d == 0)
                Fail("division by zero");
            // The -1 case avoids the same overflow as in division. The sign follows the dividend,
            // so -7 mod 3 is -1, and the result is smaller than the divisor, so the W form needs
            // no wrap.
            R(pc->A).I = d == -1 ? 0 : R(pc->B).I % d;
            NEXT();
        }
        L_DivKI:
        L_DivKW:
            // C is a constant in the instruction and is not tested here: the code generator must
            // put neither 0 nor -1 there, and use L_DivI or L_DivW for those.
            R(pc->A).I = R(pc->B).I / pc->C;
            NEXT();
        L_ModKI:
        L_ModKW:
            R(pc->A).I = R(pc->B).I % pc->C;
            NEXT();
        L_AndI:
            R(pc->A).I = R(pc->B).I & R(pc->C).I;
            NEXT();
        L_OrI:
            R(pc->A).I = R(pc->B).I | R(pc->C).I;
            NEXT();
        L_XorI:
            R(pc->A).I = R(pc->B).I ^ R(pc->C).I;
            NEXT();
        L_ShlI:
            // Shifting by 64 or more is undefined in C++, so the count is masked: 65 shifts by 1.
            // The W forms mask with 31.
            R(pc->A).I = static_cast<int64_t>(U(R(pc->B).I) << (R(pc->C).I & 63));
            NEXT();
        L_ShlW:
            R(pc->A).I = Wrap32(static_cast<uint32_t>(U(R(pc->B).I)) << (R(pc->C).I & 31));
            NEXT();
        L_ShrI:
            R(pc->A).I = static_cast<int64_t>(U(R(pc->B).I) >> (R(pc->C).I & 63));
            NEXT();
        L_ShrW:
            // The cast drops the extended sign bits first, so zeros come in from the top of the
            // 32-bit value: -1 shifted right by 28 gives 15.
            R(pc->A).I = Wrap32(static_cast<uint32_t>(U(R(pc->B).I)) >> (R(pc->C).I & 31));
            NEXT();
        L_AddKI:
            R(pc->A).I = static_cast<int64_t>(U(R(pc->B).I) + U(pc->C));
            NEXT();
        L_AddKW:
            R(pc->A).I = Wrap32(U(R(pc->B).I) + U(pc->C));
            NEXT();
        L_AndK:
            R(pc->A).I = R(pc->B).I & pc->C;
            NEXT();
        L_NegI:
            R(pc->A).I = static_cast<int64_t>(0 - U(R(pc->B).I));
            NEXT();
        L_NegW:
            R(pc->A).I = Wrap32(0 - U(R(pc->B).I));
            NEXT();
        L_NotI:
        L_NotW:
            // Inverting a sign-extended 32-bit value leaves it sign-extended, so both widths share
            // this.
            R(pc->A).I = ~R(pc->B).I;
            NEXT();
        L_NotB:
            // Works because a boolean is exactly 0 or 1, which is what the compare instructions
            // store.
            R(pc->A).I = R(pc->B).I ^ 1;
            NEXT();
        L_Narrow:
            R(pc->A).I = NarrowValue(R(pc->B).I, static_cast<NarrowKind>(pc->C));
            NEXT();

        L_AddF:
            R(pc->A).F = R(pc->B).F + R(pc->C).F;
            NEXT();
        L_SubF:
            R(pc->A).F = R(pc->B).F - R(pc->C).F;
            NEXT();
        L_MulF:
            R(pc->A).F = R(pc->B).F * R(pc->C).F;
            NEXT();
        L_DivF:
            // Faults where C++ would give infinity or NaN. Negative zero compares equal to 0 and
            // is caught as well.
            if (R(pc->C).F == 0)
                Fail("division by zero");
            R(pc->A).F = R(pc->B).F / R(pc->C).F;
            NEXT();
        L_AddKF:
            R(pc->A).F = R(pc->B).F + K[pc->C].F;
            NEXT();
        L_MulKF:
            R(pc->A).F = R(pc->B).F * K[pc->C].F;
            NEXT();
        L_NegF:
            R(pc->A).F = -R(pc->B).F;
            NEXT();
        L_IntToReal:
            R(pc->A).F = static_cast<double>(R(pc->B).I);
            NEXT();
        L_RoundSingle:
            // Passing through float drops the extra digits: 0.1 becomes about 0.10000000149.
            R(pc->A).F = static_cast<double>(static_cast<float>(R(pc->B).F));
            NEXT();
        L_Math:
            Math(R(pc->A), R(pc->B), pc->C);
            NEXT();
        L_Math2:
            Math2(R(pc->A), R(pc->B), R(pc->C), pc->W);
            NEXT();

        L_EqI:
            R(pc->A).I = R(pc->B).I == R(pc->C).I;
            NEXT();
        L_NeI:
            R(pc->A).I = R(pc->B).I != R(pc->C).I;
            NEXT();
        L_LtI:
            // Greater-than has no instruction of its own here: a > b is b < a with the operands
            // swapped.
            R(pc->A).I = R(pc->B).I < R(pc->C).I;
            NEXT();
        L_LeI:
            R(pc->A).I = R(pc->B).I <= R(pc->C).I;
            NEXT();
        L_EqF:
            // With NaN on either side, equal, less and less-or-equal give 0 and only L_NeF gives
            // 1, so a compare of reals cannot be replaced by the opposite one negated.
            R(pc->A).I = R(pc->B).F == R(pc->C).F;
            NEXT();
        L_NeF:
            R(pc->A).I = R(pc->B).F != R(pc->C).F;
            NEXT();
        L_LtF:
            R(pc->A).I = R(pc->B).F < R(pc->C).F;
            NEXT();
        L_LeF:
            R(pc->A).I = R(pc->B).F <= R(pc->C).F;
            NEXT();
        L_EqS:
            R(pc->A).I = View(R(pc->B)) == View(R(pc->C));
            NEXT();
        L_NeS:
            R(pc->A).I = View(R(pc->B)) != View(R(pc->C));
            NEXT();
        L_LtS:
            // Strings are ordered by their bytes taken as unsigned, without regard to language or
            // case.
            R(pc->A).I = View(R(pc->B)) < View(R(pc->C));
            NEXT();
        L_LeS:
            R(pc->A).I = View(R(pc->B)) <= View(R(pc->C));
            NEXT();
        L_Length:
            R(pc->A).I = Length(R(pc->B));
            NEXT();
        L_SetLength : {
            const TType* t = Code.TypeRefs[static_cast<size_t>(pc->C)];
            // The clamp matters for the charge: a negative length would add to the budget and a
            // huge one could overflow the product. 800 characters cost 100 units, 800 elements of
            // two cells cost 200.
            Charge(std::clamp<int64_t>(R(pc->B).I, 0, kMaxStringLength) * (t->Kind == tkString ? 1 : t->Elem->Size) /
                   8);
            if (t->Kind == tkString)
                SetStringLength(*R(pc->A).Ref, R(pc->B).I);
            else
                SetArrayLength(*R(pc->A).Ref, t->Elem, R(pc->B).I);
            NEXT();
        }
        L_Concat : {
            std::string_view a = View(R(pc->B)), b = View(R(pc->C));
            // One unit per 16 bytes of the joined text: 100 and 60 bytes cost 10, and a result
            // under 16 bytes is free.
            Charge(static_cast<int64_t>(a.size() + b.size()) / 16);
            ConcatStrings(R(pc->A), a, b);
            NEXT();
        }
        L_CharToStr : {
            char c = static_cast<char>(R(pc->B).I);
            SetString(R(pc->A), std::string_view(&c, 1));
            NEXT();
        }
        L_StrChar : {
            std::string_view s = View(R(pc->B));
            // Script strings count from 1. Index 0 wraps to the largest number here and fails the
            // same test as one past the end.
            uint64_t k = U(R(pc->C).I) - 1;
            if (k >= s.size())
                Fail("index out of range");
            // The cast keeps bytes above 127 as 128 to 255 instead of negative numbers.
            R(pc->A).I = static_cast<unsigned char>(s[k]);
            NEXT();
        }
        L_SetStrChar : {
            Cell& s = *R(pc->A).Ref;
            uint64_t k = U(R(pc->B).I) - 1;
            if (k >= U(Length(s)))
                Fail("index out of range");
            // Several cells can share one string, so it is made unique before the write or the
            // others would change too. The index test comes first: an empty string has length 0
            // and never gets here.
            UniqueString(s)[k] = static_cast<char>(R(pc->C).I);
            NEXT();
        }

        L_SetClear:
            std::memset(static_cast<void*>(R(pc->A).Ref), 0, kSetCells * sizeof(Cell));
            NEXT();
        L_SetInclude:
        L_SetExclude : {
            int64_t v = R(pc->B).I;
            // A value outside 0..255 is passed over without a fault, in line with SetHas, which
            // never finds it.
            if (v >= 0 && v <= 255) {
                Cell& word = R(pc->A).Ref[v >> 6];
                uint64_t bit = uint64_t{1} << (v & 63);
                word.I = static_cast<int64_t>(pc->Op == opSetInclude ? U(word.I) | bit : U(word.I) & ~bit);
            }
            NEXT();
        }
        L_SetRange : {
            Cell* set = R(pc->A).Ref;
            // Cut to 0..255, so the loop makes at most 256 turns whatever the operands. It only
            // adds bits, and a reversed range such as 5..3 adds none.
            for (int64_t v = std::max<int64_t>(R(pc->B).I, 0), hi = std::min<int64_t>(R(pc->C).I, 255); v <= hi; ++v)
                set[v >> 6].I = static_cast<int64_t>(U(set[v >> 6].I) | uint64_t{1} << (v & 63));
            NEXT();
        }
        L_SetUnion:
        L_SetDiff:
        L_SetInter : {
            Cell* d = R(pc->A).Ref;
            const Cell* a = R(pc->B).Ref;
            const Cell* b = R(pc->C).Ref;
            for (int w = 0; w < kSetCells; ++w) {
                // Both words are read before d is written, so the target may be one of the
                // operands.
                uint64_t x = U(a[w].I), y = U(b[w].I);
                d[w].I = static_cast<int64_t>(pc->Op == opSetUnion ? x | y : pc->Op == opSetDiff ? x & ~y : x & y);
            }
            NEXT();
        }
        L_SetEq:
        L_SetLe : {
            const Cell* a = R(pc->B).Ref;
            const Cell* b = R(pc->C).Ref;
            bool result = true;
            for (int w = 0; w < kSetCells; ++w)
                result = result && (pc->Op == opSetEq ? a[w].I == b[w].I : (U(a[w].I) & ~U(b[w].I)) == 0);
            R(pc->A).I = result;
            NEXT();
        }
        L_InSet:
            R(pc->A).I = SetHas(R(pc->C).Ref, R(pc->B).I);
            NEXT();

        L_Jump:
            JUMP(pc->A);
        L_JumpBack:
            JUMP_BACK(pc->A);
        L_JumpTrue:
            BRANCH(R(pc->A).I != 0, pc->B);
        L_JumpFalse:
            BRANCH(R(pc->A).I == 0, pc->B);
        L_JumpTrueBack:
            BRANCH_BACK(R(pc->A).I != 0, pc->B);
        L_JumpFalseBack:
            BRANCH_BACK(R(pc->A).I == 0, pc->B);
        L_JEqI:
            BRANCH(R(pc->A).I == R(pc->B).I, pc->C);
        L_JNeI:
            BRANCH(R(pc->A).I != R(pc->B).I, pc->C);
        L_JLtI:
            BRANCH(R(pc->A).I < R(pc->B).I, pc->C);
        L_JLeI:
            BRANCH(R(pc->A).I <= R(pc->B).I, pc->C);
        L_JEqKI:
            BRANCH(R(pc->A).I == pc->B, pc->C);
        L_JNeKI:
            BRANCH(R(pc->A).I != pc->B, pc->C);
        L_JLtKI:
            BRANCH(R(pc->A).I < pc->B, pc->C);
        L_JLeKI:
            BRANCH(R(pc->A).I <= pc->B, pc->C);
        // A constant operand cannot change sides with the register, so the K forms have
        // greater-than jumps of their own.
        L_JGtKI:
            BRANCH(R(pc->A).I > pc->B, pc->C);
        L_JGeKI:
            BRANCH(R(pc->A).I >= pc->B, pc->C);
        L_JEqF:
            BRANCH(R(pc->A).F == R(pc->B).F, pc->C);
        L_JNeF:
            BRANCH(R(pc->A).F != R(pc->B).F, pc->C);
        L_JLtF:
            BRANCH(R(pc->A).F < R(pc->B).F, pc->C);
        L_JLeF:
            BRANCH(R(pc->A).F <= R(pc->B).F, pc->C);
        L_JEqIB:
            BRANCH_BACK(R(pc->A).I == R(pc->B).I, pc->C);
        L_JNeIB:
            BRANCH_BACK(R(pc->A).I != R(pc->B).I, pc->C);
        L_JLtIB:
            BRANCH_BACK(R(pc->A).I < R(pc->B).I, pc->C);
        L_JLeIB:
            BRANCH_BACK(R(pc->A).I <= R(pc->B).I, pc->C);
        L_JEqKIB:
            BRANCH_BACK(R(pc->A).I == pc->B, pc->C);
        L_JNeKIB:
            BRANCH_BACK(R(pc->A).I != pc->B, pc->C);
        L_JLtKIB:
            BRANCH_BACK(R(pc->A).I < pc->B, pc->C);
        L_JLeKIB:
            BRANCH_BACK(R(pc->A).I <= pc->B, pc->C);
        L_JGtKIB:
            BRANCH_BACK(R(pc->A).I > pc->B, pc->C);
        L_JGeKIB:
            BRANCH_BACK(R(pc->A).I >= pc->B, pc->C);
        L_JEqFB:
            BRANCH_BACK(R(pc->A).F == R(pc->B).F, pc->C);
        L_JNeFB:
            BRANCH_BACK(R(pc->A).F != R(pc->B).F, pc->C);
        L_JLtFB:
            BRANCH_BACK(R(pc->A).F < R(pc->B).F, pc->C);
        L_JLeFB:
            BRANCH_BACK(R(pc->A).F <= R(pc->B).F, pc->C);
        L_ForUp:
            // Sits at the end of the loop body and tests before it steps. The counter stops at the
            // limit and never passes it, so a limit of the highest int64 does not overflow. For 1
            // to 3 it jumps back twice and leaves the counter at 3.
            if (R(pc->A).I < R(pc->B).I) {
                ++R(pc->A).I;
                JUMP_BACK(pc->C);
            }
            NEXT();
        L_ForDown:
            if (R(pc->A).I > R(pc->B).I) {
                --R(pc->A).I;
                JUMP_BACK(pc->C);
            }
            NEXT();

        L_Call : {
            const Function* callee = Code.Functions[static_cast<size_t>(pc->B)].get();
            // The caller has laid out result and arguments here, inside its own frame. The
            // callee's frame starts at the same cell, so nothing is copied unless a new segment is
            // needed.
            Cell* window = base + pc->A;
            // Counts only the calls made since this run began.
            if (Calls.size() - entryDepth >= static_cast<size_t>(TKarst3D_Interpreter::kMaxCallDepth))
                Fatal("stack overflow");
            Charge(kCallCost);
            // Must come before NewFrame, which changes Segment and SegmentEnd; the record keeps
            // the caller's values.
            Calls.push_back({pc + 1, base, fn, window, SegmentEnd, Segment});
            Cell* frame = window;
            if (frame + callee->FrameSize > SegmentEnd)
                frame = NewFrame(window, callee->FrameSize, 1 + static_cast<int32_t>(callee->Sig.Params.size()));
            // With an AggResultSlot, cell 0 is no value but the address L_ReturnAgg copies the
            // result to, so it must survive.
            if (callee->AggResultSlot < 0)
                frame[0].I = 0;
            std::memset(static_cast<void*>(frame + callee->ZeroFrom), 0,
                        static_cast<size_t>(callee->Fixed - callee->ZeroFrom) * sizeof(Cell));
            base = frame;
            fn = callee;
            pc = code + callee->Entry;
            DISPATCH();
        }
        L_ReturnAgg:
            // Copied while the frame still holds its references; L_Return gives them up next.
            CopyValue(R(0).Ref, &R(pc->A), *Code.TypeRefs[static_cast<size_t>(pc->B)]);
            goto L_Return;
        L_Return : {
            if (!fn->Cleanups.empty())
                ReleaseFrame(*fn, base, true);
            if (Calls.size() == entryDepth) {
                // The frame was moved to another segment, but the result is expected in the
                // window, so it is brought back.
                if (base != entryWindow)
                    entryWindow[0] = base[0];
                Tries.resize(entryTries);
                return rrOk;
            }
            const CallRecord& r = Calls.back();
            // The same for an inner call: the caller reads cell 0 of its own window, wherever the
            // callee ran.
            if (r.Window != base)
                r.Window[0] = base[0];
            pc = r.ReturnPc;
            base = r.Base;
            fn = r.Fn;
            // The later segment stays allocated, so a loop calling across the segment boundary
            // does not allocate on each turn.
            SegmentEnd = r.SegmentEnd;
            Segment = r.Segment;
            Calls.pop_back();
            DISPATCH();
        }
        L_CallHost:
            CallHost(*pc, base + pc->A);
            if (StopRequested)
                throw ScriptFault{"", true, true};
            NEXT();
        L_CallBuiltin : {
            Cell* window = base + pc->A;
            window[0].I = 0;
            // Builtins use the layout of other calls, result first and arguments from the next
            // cell, and get the machine itself.
            kBuiltins[pc->B].Fn(*this, window, window + 1);
            NEXT();
        }

        L_Try:
            // The call depth saved here tells the fault path how many frames to unwind before it
            // jumps to the handler in A.
            Tries.push_back({static_cast<int32_t>(Calls.size()), pc->A, base});
            NEXT();
        L_EndTry:
            Tries.pop_back();
            NEXT();
        L_Raise:
            // The text is copied into a std::string first, because unwinding may free the string
            // the register refers to.
            Fail(std::string(View(R(pc->A))));
        L_ExceptText:
            SetString(R(pc->A), ExceptionText);
            NEXT();
        } catch (const ScriptFault& fault) {
            Fault = fault;
        } catch (const std::bad_alloc&) {
            // Not fatal, so a script's try block can take it and go on.
            Fault = {"out of memory", false};
        }
        // A fault: the innermost try block of this run takes it, or the run ends.
        if (!Fault.Fatal && Tries.size() > entryTries && (Remaining -= kCatchCost) < 0)
            Fault = {"script took too long", true};
        // Tested again because the charge just above may have made the fault fatal.
        if (!Fault.Fatal && Tries.size() > entryTries) {
            TryRecord t = Tries.back();
            // Removed before the handler runs, so a fault inside the handler goes to the next try
            // block out.
            Tries.pop_back();
            // Releases only the frames above the one with the try block; that frame keeps its
            // variables for the handler. With a depth of 2 and 4 calls open, two frames go.
            while (Calls.size() > static_cast<size_t>(t.Depth)) {
                ReleaseFrame(*fn, base, false);
                const CallRecord& r = Calls.back();
                base = r.Base;
                fn = r.Fn;
                SegmentEnd = r.SegmentEnd;
                Segment = r.Segment;
                Calls.pop_back();
            }
            ExceptionText = Fault.Text;
            pc = code + t.Handler;
            continue;
        }
        // pc still marks the instruction that failed, in the innermost routine, so that is the
        // position reported.
        LineEntry at = Code.Position(static_cast<int32_t>(pc - code));
        error.Text = Fault.Text;
        error.Line = at.Line;
        error.Column = at.Column;
        for (;;) {
            // Here the entry frame is released as well, before the depth test ends the loop.
            // Segment and SegmentEnd are not restored on the way, as the next Run sets them anew.
            ReleaseFrame(*fn, base, false);
            if (Calls.size() == entryDepth)
                break;
            const CallRecord& r = Calls.back();
            base = r.Base;
            fn = r.Fn;
            Calls.pop_back();
        }
        Tries.resize(entryTries);
        return Fault.Stopped ? rrStopped : rrError;
    }
#undef DISPATCH
#undef NEXT
#undef R
#undef JUMP
#undef JUMP_BACK
#undef BRANCH
#undef BRANCH_BACK
}

#pragma GCC diagnostic pop
}
