#include "PlatformRandom.h"

#include <chrono>

namespace Platform
{
namespace
{
__extension__ typedef unsigned __int128 Wide;
uint32_t Seed = 0;
uint32_t (*RandomizeSource)() = nullptr;

uint32_t Next()
{
    Seed = Seed * 134775813u + 1u;
    return Seed;
}
}

void Randomize()
{
    if (RandomizeSource != nullptr) {
        Seed = RandomizeSource();
        return;
    }
    auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    Seed = static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
}

void SetRandomizeSource(uint32_t (*source)()) { RandomizeSource = source; }

void SetRandSeed(uint32_t seed) { Seed = seed; }

uint32_t GetRandSeed() { return Seed; }

int32_t Random(int32_t range)
{
    if (range < 1)
        return 0;
    // The product's top 32 bits are the result, always below range. From seed 0 the draws are 1
    // and 134775814, so Random(100) gives 0, then 3.
    return static_cast<int32_t>((static_cast<uint64_t>(Next()) * static_cast<uint64_t>(range)) >> 32);
}

int64_t Random64(int64_t range)
{
    if (range < 1)
        return 0;
    if (range <= INT32_MAX)
        return Random(static_cast<int32_t>(range));
    // Two draws make a 64-bit fraction of the range.
    uint64_t high = Next();
    uint64_t low = Next();
    Wide fraction = (static_cast<Wide>(high) << 32) | low;
    return static_cast<int64_t>((fraction * static_cast<Wide>(range)) >> 64);
}

double RandomUnit() { return static_cast<double>(Next()) / 4294967296.0; }
}
