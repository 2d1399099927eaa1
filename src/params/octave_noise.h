#pragma once
// Smooth one-dimensional value noise: the flicker and jitter of screen
// effects, the flame background and lightning all draw from it, so the same
// arguments give the same numbers everywhere.
//
//   HashNoise(n)     a pseudo-random value in [-1, 1] for each integer n
//   CosineNoise(x)   HashNoise at the integers around x, blended by a cosine
//                    weight: continuous in x
//   OctaveNoise      the sum over j = 0 .. octaves - 1 of
//                    persistence^j x CosineNoise(x x 2^j / wavelength)
//
// All arithmetic is double precision; the hash wraps in 32 bits.
#include <cstdint>

namespace vel {

double HashNoise(std::int32_t n);
double CosineNoise(double x);
double OctaveNoise(int octaves, double x, double wavelength, double persistence);

}  // namespace vel
