/*
 * Advances one shared state; each range or sign helper consumes exactly one draw.
 */
#include "params/random.h"

namespace vel {

namespace {
std::uint32_t g_randState = 1;
}  // namespace

void srand(std::uint32_t seed) { g_randState = seed; }

int rand() {
  g_randState = g_randState * 214013u + 2531011u;  // unsigned: wraps mod 2^32
  // The low 16 bits repeat soonest, so they are dropped: state 2745024 returns 41.
  return static_cast<int>((g_randState >> 16) & 0x7FFFu);
}

float RandomRange(float a, float b) {
  const float unit = static_cast<float>(vel::rand()) / static_cast<float>(kRandMax);
  return a + unit * (b - a);
}

float RandomSign() { return (vel::rand() & 1) ? -1.0f : 1.0f; }

}  // namespace vel
