#include "world/VectorSnap.h"

#include <cmath>

namespace zv {

namespace {
// std::nearbyint rounds in the current mode, which is to nearest with ties to even.
double RoundEven(double v) { return std::nearbyint(v); }
double RoundDigits(double v, int digits) {
  const double scale = std::pow(10.0, digits);
  return RoundEven(v * scale) / scale;
}
}  // namespace

Vector3 VectorSnap::SnapPosition(Vector3 position, float factor) {
  if (factor <= 0) return {0, 0, 0};
  const double f = factor;
  return {static_cast<float>(RoundEven(position.x / f) * f), static_cast<float>(RoundEven(position.y / f) * f), -1};
}

bool VectorSnap::CompareVectors(Vector3 first, Vector3 second, int Digits) {
  return RoundDigits(first.x, Digits) == RoundDigits(second.x, Digits) &&
         RoundDigits(first.y, Digits) == RoundDigits(second.y, Digits);
}

}  // namespace zv
