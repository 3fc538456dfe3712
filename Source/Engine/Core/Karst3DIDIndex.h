// The live IDs of one list beside the list, with the item that holds each: a new ID is
// drawn, an item placed, removed or found by ID in constant time, so a list that draws
// random IDs until none matches stays linear in its length, and a full range ends the
// draw instead of looping for ever.
//
// Owns nothing: the items belong to their list, which tells the index of every ID it
// hands out or takes back. An ID held by several items (a list whose IDs can collide,
// such as the mesh instances' placeholders) is counted once per holder; Find gives the
// holder only while there is exactly one, and the list settles the rest by its own rule.
// Calls: the process-wide random generator; the log for the IDs a list had to refuse.
#pragma once

#include "PlatformRandom.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>
#include <vector>

// Which IDs from 0 to a bound - 1 are taken. Each word of 64 marks has a bit one level up
// that says it is full, and so on to a single word, so the lowest free ID is found in a
// few word steps; the words are made at the first mark and dropped by Clear.
class TKarst3D_IDRange
{
public:
    explicit TKarst3D_IDRange(int32_t bound) : Bound(bound) {}
    int32_t GetBound() const { return Bound; }
    // Forgets every mark.
    void SetBound(int32_t bound);
    // IDs outside the range are not marked.
    void Mark(int32_t id);
    void Unmark(int32_t id);
    bool Marked(int32_t id) const;
    bool Full() const;
    // The lowest unmarked ID, or -1 when every one is marked.
    int32_t FirstFree() const;
    void Clear() { Levels.clear(); }

private:
    void Build();

    int32_t Bound;
    std::vector<std::vector<uint64_t>> Levels; // marks first, the top word last
};

// Why an item was refused: every ID below the bound taken, or a list that holds at most
// bound items full.
enum TKarst3D_Limit : uint8_t
{
    lkIDRange = 0,
    lkListSize = 1
};

// The items of one section (or one call) that got no ID or no place in their list, reported
// in one error line when the scope ends, however it ends (a reader that raises a conversion
// error included): "No free ID below <bound> for <kind>: <count> refused", or for a full
// list "List full at <bound> for <kind>: <count> refused". Nothing when none was refused.
class TKarst3D_IDRefusals
{
public:
    TKarst3D_IDRefusals(const char* kind, int32_t bound, TKarst3D_Limit limit = lkIDRange)
        : Kind(kind), Bound(bound), Limit(limit)
    {}
    ~TKarst3D_IDRefusals();
    TKarst3D_IDRefusals(const TKarst3D_IDRefusals&) = delete;
    TKarst3D_IDRefusals& operator=(const TKarst3D_IDRefusals&) = delete;
    // Counts index when it is -1 (a refused Add); gives it back.
    int32_t Check(int32_t index)
    {
        if (index < 0)
            ++Count;
        return index;
    }

private:
    const char* Kind;
    int32_t Bound;
    TKarst3D_Limit Limit;
    int32_t Count = 0;
};

template <class T> class TKarst3D_IDIndex
{
public:
    // Random draws that may meet live IDs before the lowest free ID is taken instead: the
    // IDs stay those of drawing until free unless the range is nearly full (at 80 % full
    // all 64 draws miss about once in 1.6 million new IDs).
    static constexpr int kRandomDraws = 64;

    explicit TKarst3D_IDIndex(int32_t bound) : Used(bound) {}
    void Add(int32_t id, T* item)
    {
        Items.emplace(id, item);
        Used.Mark(id);
    }
    // Takes back one holding of the ID by that item; nothing when it holds none.
    void Remove(int32_t id, const T* item)
    {
        auto [first, last] = Items.equal_range(id);
        for (auto it = first; it != last; ++it)
            if (it->second == item) {
                Items.erase(it);
                if (!Contains(id))
                    Used.Unmark(id);
                return;
            }
    }
    bool Contains(int32_t id) const { return Items.find(id) != Items.end(); }
    std::size_t Holders(int32_t id) const { return Items.count(id); }
    // The item holding the ID when exactly one does; nullptr for none or several.
    T* Find(int32_t id) const
    {
        auto [first, last] = Items.equal_range(id);
        if (first == last || std::next(first) != last)
            return nullptr;
        return first->second;
    }
    // draw(bound) until no item holds the draw, as a search of the list would, but after
    // kRandomDraws taken draws the lowest free ID; -1 (no draw made) when all are taken.
    template <class Draw> int32_t DrawFreeID(Draw draw) const
    {
        if (Used.Full())
            return -1;
        for (int i = 0; i < kRandomDraws; ++i) {
            const int32_t id = draw(Used.GetBound());
            if (!Used.Marked(id))
                return id;
        }
        return Used.FirstFree();
    }
    // Draws with Random(bound) of the process-wide generator.
    int32_t DrawFreeID() const
    {
        return DrawFreeID([](int32_t bound) { return Platform::Random(bound); });
    }
    void Clear()
    {
        Items.clear();
        Used.Clear();
    }
    std::size_t Size() const { return Items.size(); }
    int32_t GetBound() const { return Used.GetBound(); }
    // Test seam: IDs drawn below bound from now on; only for an empty index.
    void SetBound(int32_t bound)
    {
        Clear();
        Used.SetBound(bound);
    }

private:
    std::unordered_multimap<int32_t, T*> Items;
    TKarst3D_IDRange Used;
};
