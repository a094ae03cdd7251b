#pragma once
// The seeded random source. One per world serves every draw of the game, so a seed repeats a run.
#include <cstdint>

namespace zv {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }
  void Seed(uint64_t seed);
  uint64_t NextU64();
  // A draw from lo..hi, both included ("a draw from 0..4" gives 0, 1, 2, 3 or 4).
  int Range(int lo, int hi);
  // Uniform in [a, b].
  float Range(float a, float b);
  // Uniform in [0, 1].
  float Value();
  bool Chance(float probability) { return Value() < probability; }

 private:
  uint64_t s_[4]{};
};

}  // namespace zv
