#pragma once
// The one pseudo-random generator of the process. Every random draw of the
// system goes through vel::rand(), so a run repeats exactly from a given seed
// and draw order. Never use the C library's rand() or <random> engines for
// scene behaviour: they would break that guarantee.
//
// Inside namespace vel an unqualified rand() finds this one; outside, call it
// as vel::rand().
#include <cstdint>

namespace vel {

inline constexpr int kRandMax = 0x7FFF;

// Sets the generator's state (1 when the process starts).
void srand(std::uint32_t seed);

// state = state * 214013 + 2531011 (mod 2^32); returns (state >> 16) & 0x7FFF,
// a value from 0 to 32767.
int rand();

// a + (rand() / 32767) * (b - a), in single precision: a value from a to b
// inclusive (b < a is allowed and gives a value from b to a).
float RandomRange(float a, float b);

// -1 when rand() is odd, else +1.
float RandomSign();

}  // namespace vel
