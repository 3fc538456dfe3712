/*
 * Keeps the taken marks of an ID range in levels of words and reports refused items when their
 * scope ends. Mark and Unmark work upwards from the lowest level and stop as soon as a word's full
 * state has not changed the level above; FirstFree works downwards from the top word. Levels may
 * be empty, which means that nothing is marked.
 */
#include "Karst3DIDIndex.h"

#include "Karst3DLog.h"

#include <bit>
#include <string>

namespace
{
constexpr uint64_t kAllTaken = ~uint64_t{0};
}

void TKarst3D_IDRange::SetBound(int32_t bound)
{
    Bound = bound;
    Levels.clear();
}

// Bits past the bound, in the last word of each level, count as taken.
void TKarst3D_IDRange::Build()
{
    // Needs a bound above 0, which Mark's range test ensures. A bound of 100 gives two words, the
    // second with bits 36 to 63 preset, then one top word with bits 2 to 63 preset.
    size_t bits = static_cast<size_t>(Bound);
    do {
        const size_t words = (bits + 63) / 64;
        std::vector<uint64_t>& level = Levels.emplace_back(words, 0);
        if (bits % 64 != 0)
            level.back() = kAllTaken << (bits % 64);
        bits = words;
    } while (bits > 1);
}

void TKarst3D_IDRange::Mark(int32_t id)
{
    if (id < 0 || id >= Bound)
        return;
    if (Levels.empty())
        Build();
    size_t index = static_cast<size_t>(id);
    for (std::vector<uint64_t>& level : Levels) {
        uint64_t& word = level[index / 64];
        word |= uint64_t{1} << (index % 64);
        if (word != kAllTaken)
            return;
        index /= 64;
    }
}

void TKarst3D_IDRange::Unmark(int32_t id)
{
    if (id < 0 || id >= Bound || Levels.empty())
        return;
    size_t index = static_cast<size_t>(id);
    for (std::vector<uint64_t>& level : Levels) {
        uint64_t& word = level[index / 64];
        // Read before the bit is cleared: only a word that was full has its bit set one level up.
        const bool wasFull = word == kAllTaken;
        word &= ~(uint64_t{1} << (index % 64));
        if (!wasFull)
            return;
        index /= 64;
    }
}

bool TKarst3D_IDRange::Marked(int32_t id) const
{
    if (id < 0 || id >= Bound || Levels.empty())
        return false;
    const size_t index = static_cast<size_t>(id);
    return (Levels.front()[index / 64] >> (index % 64) & 1) != 0;
}

bool TKarst3D_IDRange::Full() const
{
    // An empty range counts as full, so FirstFree gives -1 for it.
    if (Bound <= 0)
        return true;
    return !Levels.empty() && Levels.back().front() == kAllTaken;
}

int32_t TKarst3D_IDRange::FirstFree() const
{
    if (Full())
        return -1;
    if (Levels.empty())
        return 0;
    // With bound 100 and IDs 0 to 69 taken, the top word gives 1, the second word below gives 6,
    // and the result is 64 + 6 = 70.
    size_t index = 0;
    for (size_t level = Levels.size(); level-- > 0;)
        index = index * 64 + static_cast<size_t>(std::countr_one(Levels[level][index]));
    return static_cast<int32_t>(index);
}

TKarst3D_IDRefusals::~TKarst3D_IDRefusals()
{
    if (Count == 0)
        return;
    // An exception leaving a destructor would end the program.
    try {
        const char* what = Limit == lkListSize ? "List full at " : "No free ID below ";
        Karst3DLogForm().Error(what + std::to_string(Bound) + " for " + Kind + ": " + std::to_string(Count) +
                               " refused");
    } catch (...) {} // out of memory while unwinding: the line is lost
}
