// The interpreter's values: reference-counted strings and dynamic arrays, copying and
// clearing of values of any type, and the compiled program's own tables.
#include "Karst3DInterpreterInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Karst3DScript
{
// Each entry holds an opcode's name as text and the kinds of its three operands, made by pasting
// ok before the letters in the list; entries follow the order of K3D_OPCODES.
const OpInfo kOpInfo[opCount] = {
#define K3D_OP_INFO(name, a, b, c) {#name, {ok##a, ok##b, ok##c}},
    K3D_OPCODES(K3D_OP_INFO)
#undef K3D_OP_INFO
};

// Leaves by exception, so nothing after a failed check runs. The string and array setters below
// allocate before they touch their destination cell, so a failure leaves the old value whole.
void Fail(std::string text) { throw ScriptFault{std::move(text), false}; }

namespace
{
// Set only through AccountScope. While it is null, new blocks are neither counted nor limited.
thread_local MemoryAccount* CurrentAccount = nullptr;

// Counts capacity, not length, plus one byte for the terminator: FreeBlock must arrive at the same
// sum that Allocate charged.
size_t StringBytes(int64_t capacity) { return sizeof(StrRep) + static_cast<size_t>(capacity) + 1; }

// An element's Size is in cells, so 10 elements of 3 cells take the header plus 30 cells.
size_t ArrayBytes(const TType* elem, int64_t length)
{
    return sizeof(ArrRep) + static_cast<size_t>(length * elem->Size) * sizeof(Cell);
}

// A block of bytes charged to the current account, which must stay under kMaxHeldBytes.
RefHeader* Allocate(size_t bytes)
{
    MemoryAccount* account = CurrentAccount;
    if (account != nullptr && account->Held + static_cast<int64_t>(bytes) > kMaxHeldBytes)
        Fail("out of memory");
    auto* block = static_cast<RefHeader*>(std::malloc(bytes));
    if (block == nullptr)
        Fail("out of memory");
    // The block remembers its payer, so freeing it under another scope still credits the right
    // account.
    block->Account = account;
    // Charged only once malloc has succeeded; a failed allocation leaves Held as it was.
    if (account != nullptr)
        account->Held += static_cast<int64_t>(bytes);
    return block;
}

StrRep* StringBlock(int64_t capacity)
{
    if (capacity > kMaxStringLength)
        Fail("string too long");
    auto* s = static_cast<StrRep*>(Allocate(StringBytes(capacity)));
    // The caller receives the one reference, and an empty string whose characters and Length it
    // still has to fill in.
    s->Refs = 1;
    s->Kind = rkString;
    s->Length = 0;
    s->Capacity = static_cast<int32_t>(capacity);
    s->Data()[0] = '\0';
    return s;
}

// memmove that takes the null data of an empty view.
void CopyBytes(char* to, const char* from, size_t count)
{
    if (count > 0)
        std::memmove(to, from, count);
}

// Managed lists the offsets of the cells that hold references. Those end up null; the value's
// other cells keep their contents.
void ReleaseCells(Cell* value, const TType& t)
{
    for (const ManagedCell& m : t.Managed)
        Release(value[m.Offset]);
}
}

// Scopes nest: the previous account is saved before the new one replaces it, and comes back when
// the scope ends.
AccountScope::AccountScope(MemoryAccount* account) : Saved(CurrentAccount) { CurrentAccount = account; }

AccountScope::~AccountScope() { CurrentAccount = Saved; }

void AddRef(void* block)
{
    if (block != nullptr) {
        auto* h = static_cast<RefHeader*>(block);
        // Constants carry a negative count and stay uncounted.
        if (h->Refs > 0)
            ++h->Refs;
    }
}

// Runs when the last reference goes. The size is worked out again from Elem and Length, or from
// Capacity, so changing those in a live block would unbalance Held.
void FreeBlock(RefHeader* block)
{
    size_t bytes = 0;
    if (block->Kind == rkArray) {
        auto* a = static_cast<ArrRep*>(block);
        // Elements give up their references before the memory goes, which can free further blocks
        // in turn; element types without managed cells skip the walk.
        if (a->Elem->HasManaged())
            for (int32_t i = 0; i < a->Length; ++i)
                ReleaseCells(a->Data() + static_cast<ptrdiff_t>(i) * a->Elem->Size, *a->Elem);
        bytes = ArrayBytes(a->Elem, a->Length);
    } else {
        bytes = StringBytes(static_cast<StrRep*>(block)->Capacity);
    }
    if (block->Account != nullptr)
        block->Account->Held -= static_cast<int64_t>(bytes);
    std::free(block);
}

void Release(Cell& cell)
{
    auto* h = static_cast<RefHeader*>(cell.P);
    // Nulled before the block can be freed, so the cell never points at freed memory and a second
    // Release does nothing.
    cell.P = nullptr;
    if (h != nullptr && h->Refs > 0 && --h->Refs == 0)
        FreeBlock(h);
}

// The new reference is taken first: if src is already in dst with a count of 1, it goes 1, 2, 1,
// while releasing first would free it.
void AssignRef(Cell& dst, void* src)
{
    AddRef(src);
    Release(dst);
    dst.P = src;
}

// The view borrows the cell's characters and holds no reference, so it ends with the block. A null
// cell reads as the empty string.
std::string_view View(const Cell& cell)
{
    auto* s = static_cast<const StrRep*>(cell.P);
    return s != nullptr ? std::string_view(s->Data(), static_cast<size_t>(s->Length)) : std::string_view();
}

StrRep* NewString(int64_t length)
{
    StrRep* s = StringBlock(length);
    s->Length = static_cast<int32_t>(length);
    // Only the terminator is written here; the characters before it are for the caller to fill.
    s->Data()[length] = '\0';
    return s;
}

StrRep* NewConstString(std::string_view text)
{
    AccountScope uncounted(nullptr); // the program's, freed with it
    StrRep* s = StringBlock(static_cast<int64_t>(text.size()));
    CopyBytes(s->Data(), text.data(), text.size());
    s->Length = static_cast<int32_t>(text.size());
    s->Data()[text.size()] = '\0';
    // A negative count makes AddRef and Release pass over the block, and fails the Refs == 1
    // tests, so a constant is copied rather than written in place.
    s->Refs = -1;
    return s;
}

void SetString(Cell& dst, std::string_view text)
{
    auto* s = static_cast<StrRep*>(dst.P);
    // The empty string is stored as a null cell, never as a block.
    if (text.empty()) {
        Release(dst);
        return;
    }
    // Writing in place needs sole ownership, or other cells sharing the block would change too.
    if (s != nullptr && s->Refs == 1 && s->Capacity >= static_cast<int64_t>(text.size())) {
        CopyBytes(s->Data(), text.data(), text.size());
        s->Length = static_cast<int32_t>(text.size());
        s->Data()[text.size()] = '\0';
        return;
    }
    // Text may be a view of dst's own characters, so they are copied before the old block is
    // released.
    StrRep* fresh = NewString(static_cast<int64_t>(text.size()));
    CopyBytes(fresh->Data(), text.data(), text.size());
    Release(dst);
    dst.P = fresh;
}

void ConcatStrings(Cell& dst, std::string_view a, std::string_view b)
{
    int64_t length = static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size());
    if (length > kMaxStringLength)
        Fail("string too long");
    auto* s = static_cast<StrRep*>(dst.P);
    // True for s := s + x, when a starts at dst's own characters and nobody else shares them. The
    // left part is then in place already and only b has to be copied.
    bool appending = s != nullptr && s->Refs == 1 && a.data() == s->Data() && !a.empty();
    if (appending && s->Capacity >= length) {
        CopyBytes(s->Data() + a.size(), b.data(), b.size());
        s->Length = static_cast<int32_t>(length);
        s->Data()[length] = '\0';
        return;
    }
    if (length == 0) {
        Release(dst);
        return;
    }
    // Growing by half again keeps repeated appends linear.
    int64_t capacity = appending ? std::min<int64_t>(std::max(length, length + length / 2), kMaxStringLength) : length;
    // Appending 10 characters to a full string of 90 gives length 100 and capacity 150, so the
    // next 50 characters fit without a new block. A plain concatenation gets no spare room.
    StrRep* fresh = StringBlock(capacity);
    CopyBytes(fresh->Data(), a.data(), a.size());
    CopyBytes(fresh->Data() + a.size(), b.data(), b.size());
    fresh->Length = static_cast<int32_t>(length);
    fresh->Data()[length] = '\0';
    Release(dst);
    dst.P = fresh;
}

// Gives characters that may be written to: a shared string or a constant is first replaced in the
// cell by a private copy. An empty string has no block and gives null.
char* UniqueString(Cell& cell)
{
    auto* s = static_cast<StrRep*>(cell.P);
    if (s == nullptr)
        return nullptr;
    if (s->Refs != 1) {
        StrRep* copy = NewString(s->Length);
        CopyBytes(copy->Data(), s->Data(), static_cast<size_t>(s->Length));
        Release(cell);
        cell.P = copy;
        s = copy;
    }
    return s->Data();
}

void SetStringLength(Cell& cell, int64_t length)
{
    if (length < 0)
        length = 0;
    if (length > kMaxStringLength)
        Fail("string too long");
    std::string_view old = View(cell);
    if (length == 0) {
        Release(cell);
        return;
    }
    StrRep* fresh = NewString(length);
    // Cutting "abcdef" to 4 keeps "abcd"; stretching "ab" to 5 keeps both characters and adds
    // three zero bytes.
    size_t keep = std::min(old.size(), static_cast<size_t>(length));
    CopyBytes(fresh->Data(), old.data(), keep);
    std::memset(fresh->Data() + keep, 0, static_cast<size_t>(length) - keep);
    Release(cell);
    cell.P = fresh;
}

ArrRep* NewArray(const TType* elem, int64_t length)
{
    // The limit is on cells, not elements, so larger element types allow shorter arrays.
    if (length < 0 || length * elem->Size > kMaxArrayCells)
        Fail("array too large");
    size_t cells = static_cast<size_t>(length * elem->Size);
    auto* a = static_cast<ArrRep*>(Allocate(ArrayBytes(elem, length)));
    a->Refs = 1;
    a->Kind = rkArray;
    a->Length = static_cast<int32_t>(length);
    a->Elem = elem;
    // Managed cells must start out null, because CopyValue and FreeBlock release whatever they
    // find there.
    std::memset(static_cast<void*>(a->Data()), 0, cells * sizeof(Cell));
    return a;
}

void SetArrayLength(Cell& cell, const TType* elem, int64_t length)
{
    if (length < 0)
        length = 0;
    auto* old = static_cast<ArrRep*>(cell.P);
    if (length == 0) {
        Release(cell);
        return;
    }
    // A new block is made even when shrinking, so other cells sharing the old array keep it
    // unchanged. Going from 5 elements to 3 copies 0 to 2 with their own references; the old block
    // then drops its own.
    ArrRep* fresh = NewArray(elem, length);
    if (old != nullptr) {
        int64_t keep = std::min<int64_t>(old->Length, length);
        for (int64_t i = 0; i < keep; ++i)
            CopyValue(fresh->Data() + i * elem->Size, old->Data() + i * elem->Size, *elem);
    }
    Release(cell);
    cell.P = fresh;
}

void CopyValue(Cell* dst, const Cell* src, const TType& t)
{
    if (dst == src)
        return;
    // References are taken on the source before the destination's are dropped, so a block held by
    // both survives. The destination must already hold a valid value or zeros.
    for (const ManagedCell& m : t.Managed)
        AddRef(src[m.Offset].P);
    ReleaseCells(dst, t);
    std::memmove(static_cast<void*>(dst), src, static_cast<size_t>(t.Size) * sizeof(Cell));
}

void ClearValue(Cell* value, const TType& t)
{
    ReleaseCells(value, t);
    std::memset(static_cast<void*>(value), 0, static_cast<size_t>(t.Size) * sizeof(Cell));
}

// ---- program tables ----

Program::~Program()
{
    // Freed directly, since Release ignores their negative count; they were made uncounted, so no
    // account is owed anything.
    for (StrRep* s : StringConsts)
        std::free(s);
}

TType* Program::NewType(TypeKind kind, std::string name)
{
    // Each type has its own allocation, so returned pointers stay valid as Types grows.
    Types.push_back(std::make_unique<TType>());
    TType* t = Types.back().get();
    t->Kind = kind;
    t->Name = std::move(name);
    return t;
}

int32_t Program::AddConst(Cell value)
{
    for (size_t i = 0; i < Consts.size(); ++i)
        if (Consts[i].I == value.I)
            return static_cast<int32_t>(i);
    Consts.push_back(value);
    return static_cast<int32_t>(Consts.size()) - 1;
}

int32_t Program::AddStringConst(std::string_view text)
{
    std::string key(text);
    auto it = StringIndex.find(key);
    if (it != StringIndex.end())
        return it->second;
    Cell c;
    // The empty text becomes a null cell, the same form SetString stores, and needs no entry in
    // StringConsts.
    c.P = nullptr;
    if (!text.empty()) {
        StrRep* s = NewConstString(text);
        StringConsts.push_back(s);
        c.P = s;
    }
    Consts.push_back(c);
    int32_t index = static_cast<int32_t>(Consts.size()) - 1;
    StringIndex.emplace(std::move(key), index);
    return index;
}

LineEntry Program::Position(int32_t pc) const
{
    auto it = std::upper_bound(Lines.begin(), Lines.end(), pc, [](int32_t p, const LineEntry& e) { return p < e.Pc; });
    if (it == Lines.begin())
        return {pc, 0, 0};
    return *(it - 1);
}

TKarst3D_ScriptType PublicType(const TType* type)
{
    if (type == nullptr)
        return stNone;
    // The 32-bit and smaller integer kinds and enumerations all appear outside as stInteger; kinds
    // not listed become stOther.
    switch (type->Kind) {
    case tkInteger:
    case tkByte:
    case tkWord:
    case tkShortInt:
    case tkSmallInt:
    case tkCardinal:
    case tkEnum: return stInteger;
    case tkInt64: return stInt64;
    case tkSingle: return stSingle;
    case tkDouble: return stDouble;
    case tkBoolean: return stBoolean;
    case tkChar: return stChar;
    case tkString: return stString;
    default: return stOther;
    }
}
}
