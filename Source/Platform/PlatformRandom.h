// The one process-wide random generator (a 32-bit linear congruential generator).
// Seedable for tests; reseeded from the clock where the system says so.
#pragma once

#include <cstdint>

namespace Platform
{
// Reseeds from a steady clock, or from the source set below.
void Randomize();
// Where Randomize takes its seeds: the clock (nullptr, the default), or a function of a
// benchmark's or a test's own, so that a run that reseeds plays the same way every time.
void SetRandomizeSource(uint32_t (*source)());
void SetRandSeed(uint32_t seed);
uint32_t GetRandSeed();

// An integer from 0 to range - 1; 0 when range < 1.
int32_t Random(int32_t range);
// The same for ranges beyond 32 bits; 0 when range < 1.
int64_t Random64(int64_t range);
// A real in [0, 1).
double RandomUnit();
}
