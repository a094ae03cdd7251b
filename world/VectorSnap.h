#pragma once
// Rounding of positions for the level art and for comparing replicated positions.
#include "platform/Math.h"

namespace zv {

struct VectorSnap {
  // x and y to the nearest multiple of `factor` (halves to even), z -1; (0, 0, 0) for a factor <= 0.
  static Vector3 SnapPosition(Vector3 position, float factor);
  // x and y of both points equal once rounded to `Digits` decimals (halves to even).
  static bool CompareVectors(Vector3 first, Vector3 second, int Digits);
};

}  // namespace zv
