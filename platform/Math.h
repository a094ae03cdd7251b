/*
 * Plain float arithmetic, with operators that work component by component and helpers that build
 * on each other. Clamp01 limits the fraction in Lerp and InverseLerp, and the vector forms of Lerp
 * pass each component through the float one. No state is held here: SmoothDamp keeps its motion in
 * a velocity that the caller must store and pass back on the next call. Equality is exact, with no
 * tolerance for rounding.
 */
#pragma once
// Small value types shared by every facility: vectors, colours and the float helpers the game uses.
#include <algorithm>
#include <cmath>

namespace zv {

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  constexpr bool operator==(const Vector2&) const = default;
  float Magnitude() const { return std::sqrt(x * x + y * y); }
  // A length of 1e-6 or less gives the zero vector instead of a division by almost nothing, so
  // callers can't count on a result of length 1.
  Vector2 Normalized() const { float m = Magnitude(); return m > 1e-6f ? *this / m : Vector2{}; }
  static float Distance(Vector2 a, Vector2 b) { return (a - b).Magnitude(); }
  static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
  // A Vector2 passed where a Vector3 is expected arrives with z = 0, so any depth has to be put
  // back by the caller.
  constexpr Vector3(Vector2 v) : x(v.x), y(v.y), z(0) {}  // NOLINT: implicit like the engine types
  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr bool operator==(const Vector3&) const = default;
  constexpr Vector2 XY() const { return {x, y}; }
  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
};

struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  constexpr bool operator==(const Color&) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  // Channels run from 0 to 255 and aren't clamped; the float divisor avoids integer division, so
  // 51 becomes 0.2 and not 0.
  static constexpr Color Rgb(int r, int g, int b, int a = 255) {
    return {r / 255.f, g / 255.f, b / 255.f, a / 255.f};
  }
};

namespace Mathf {
inline constexpr float PI = 3.14159265358979f;
inline constexpr float Deg2Rad = PI / 180.f;
inline constexpr float Rad2Deg = 180.f / PI;
inline float Clamp(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }
inline float Clamp01(float v) { return Clamp(v, 0.f, 1.f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
// Equal ends would divide by zero, hence the 0. Reversed ends work: a = 10, b = 0, v = 7.5 gives
// 0.25.
inline float InverseLerp(float a, float b, float v) { return a == b ? 0.f : Clamp01((v - a) / (b - a)); }
inline float MoveTowards(float cur, float target, float maxDelta) {
  // Landing exactly on the target stops the value from stepping back and forth across it.
  if (std::fabs(target - cur) <= maxDelta) return target;
  return cur + (target > cur ? maxDelta : -maxDelta);
}
// Zero counts as positive, so the result is never 0.
inline float Sign(float v) { return v >= 0 ? 1.f : -1.f; }
// Ping-pong of t between 0 and length.
inline float PingPong(float t, float length) {
  if (length <= 0) return 0;
  // Folds t into one round trip: with length 3, t = 4 is one past the turn and gives 2.
  float m = std::fmod(std::fabs(t), 2 * length);
  return length - std::fabs(m - length);
}
inline float Repeat(float t, float length) {
  // Floor rounds down, so negative t wraps too: t = -1 with length 3 gives 2.
  return length <= 0 ? 0 : t - std::floor(t / length) * length;
}
// Moves `current` toward `target` like a critically damped spring that gets there in about
// `smoothTime` seconds; `velocity` is the spring's state between calls. Never overshoots.
inline float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.f / smoothTime;
  const float x = omega * dt;
  // Approximates exp(-x) and stays between 0 and 1 for positive dt, so a long frame can't blow the
  // spring up.
  const float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // Both sides agree when the step reached or passed the target: from 0 towards 10, an out of 10.2
  // becomes 10. Clearing the velocity keeps the next call from carrying on past it.
  if ((target - current > 0) == (out > target)) {
    out = target;
    velocity = 0;
  }
  return out;
}
inline Vector2 Lerp(Vector2 a, Vector2 b, float t) { return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t)}; }
inline Vector3 Lerp(Vector3 a, Vector3 b, float t) {
  return {Lerp(a.x, b.x, t), Lerp(a.y, b.y, t), Lerp(a.z, b.z, t)};
}
}  // namespace Mathf

}  // namespace zv
