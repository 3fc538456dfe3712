// The list of skeletal models. Nothing in the program adds a model, so the list is always
// empty; the scene pass asks for its count and the map clear empties it.
#pragma once

#include <cstdint>

class TKarst3D_ModelList
{
public:
    int32_t Count() const { return 0; }
    void Clear() {}
    // There is never a model to delete.
    void Delete(int32_t /*index*/) {}
};
