// The live IDs of one list beside the list, with the item that holds each: a new ID is
// checked, an item placed, removed or found by ID in constant time, so a list that draws
// random IDs until none matches stays linear in its length.
//
// Owns nothing: the items belong to their list, which tells the index of every ID it
// hands out or takes back. An ID held by several items (a list whose IDs can collide,
// such as the mesh instances' placeholders) is counted once per holder; Find gives the
// holder only while there is exactly one, and the list settles the rest by its own rule.
#pragma once

#include "PlatformRandom.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <unordered_map>

template <class T> class TKarst3D_IDIndex
{
public:
    void Add(int32_t id, T* item) { Items.emplace(id, item); }
    // Takes back one holding of the ID by that item; nothing when it holds none.
    void Remove(int32_t id, const T* item)
    {
        auto [first, last] = Items.equal_range(id);
        for (auto it = first; it != last; ++it)
            if (it->second == item) {
                Items.erase(it);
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
    // Random(range) until no item holds the draw: the same draws as a search of the list.
    int32_t DrawFreeID(int32_t range) const
    {
        int32_t id = 0;
        do
            id = Platform::Random(range);
        while (Contains(id));
        return id;
    }
    void Clear() { Items.clear(); }
    std::size_t Size() const { return Items.size(); }

private:
    std::unordered_multimap<int32_t, T*> Items;
};
