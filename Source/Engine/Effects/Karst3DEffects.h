// The effects list: an object list that nothing fills.
#pragma once

#include <memory>
#include <vector>

class TKarst3D_DefaultActor;

class TKarst3D_Effects
{
public:
    std::vector<std::unique_ptr<TKarst3D_DefaultActor>> Items;
    int Count() const { return static_cast<int>(Items.size()); }
};
