#pragma once
// The typed values that travel in room payloads: event contents, remote-call arguments, creation
// data and properties. A value is one of a fixed set of types; a payload is usually an array of
// them whose element order is fixed by the message catalogue. The binary encoding lives in
// RoomCodec.h; this header is the value model only, so game code can build and read payloads.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Math.h"

namespace zv {

// The tag of each type on the wire; never renumber.
enum class RoomValueType : uint8_t {
  Null = 0,
  Double = 1,
  Float = 2,
  Int32 = 3,
  Int16 = 4,
  Byte = 5,
  Bool = 6,
  String = 7,
  ByteArray = 8,
  Vector2 = 9,
  Vector3 = 10,
  Array = 11,
};

const char* RoomValueTypeName(RoomValueType type);

class RoomValue {
 public:
  using Array = std::vector<RoomValue>;
  using Bytes = std::vector<uint8_t>;

  // Implicit on purpose: payloads are written as `RoomValue::Array{time, vx, int32_t(3)}`. A plain
  // int literal is an Int32; bytes and shorts must be spelled (uint8_t / int16_t).
  RoomValue() = default;
  RoomValue(double v) : v_(v) {}                           // NOLINT
  RoomValue(float v) : v_(v) {}                            // NOLINT
  RoomValue(int32_t v) : v_(v) {}                          // NOLINT
  RoomValue(int16_t v) : v_(v) {}                          // NOLINT
  RoomValue(uint8_t v) : v_(v) {}                          // NOLINT
  RoomValue(bool v) : v_(v) {}                             // NOLINT
  RoomValue(std::string v) : v_(std::move(v)) {}           // NOLINT
  RoomValue(std::string_view v) : v_(std::string(v)) {}    // NOLINT
  RoomValue(const char* v) : v_(std::string(v)) {}         // NOLINT: not a bool
  RoomValue(Bytes v) : v_(std::move(v)) {}                 // NOLINT
  RoomValue(Vector2 v) : v_(v) {}                          // NOLINT
  RoomValue(Vector3 v) : v_(v) {}                          // NOLINT
  RoomValue(Array v) : v_(std::move(v)) {}                 // NOLINT

  RoomValueType type() const { return static_cast<RoomValueType>(v_.index()); }
  bool IsNull() const { return type() == RoomValueType::Null; }

  template <class T>
  bool Is() const { return std::holds_alternative<T>(v_); }
  // The value as T, or nullptr when it holds another type (no conversions: a float is not a double).
  template <class T>
  const T* Get() const { return std::get_if<T>(&v_); }
  template <class T>
  T* Get() { return std::get_if<T>(&v_); }

  const Array* AsArray() const { return Get<Array>(); }

  bool operator==(const RoomValue& o) const { return v_ == o.v_; }
  bool operator!=(const RoomValue& o) const { return !(*this == o); }

 private:
  // The alternative order equals RoomValueType.
  std::variant<std::monostate, double, float, int32_t, int16_t, uint8_t, bool, std::string, Bytes,
               Vector2, Vector3, Array>
      v_;
};

// Player and room properties: string keys to values ("Ping" -> Int32 ms).
using RoomProperties = std::map<std::string, RoomValue, std::less<>>;

inline const char* RoomValueTypeName(RoomValueType type) {
  switch (type) {
    case RoomValueType::Null: return "null";
    case RoomValueType::Double: return "double";
    case RoomValueType::Float: return "float";
    case RoomValueType::Int32: return "int32";
    case RoomValueType::Int16: return "int16";
    case RoomValueType::Byte: return "byte";
    case RoomValueType::Bool: return "bool";
    case RoomValueType::String: return "string";
    case RoomValueType::ByteArray: return "byte array";
    case RoomValueType::Vector2: return "vector2";
    case RoomValueType::Vector3: return "vector3";
    case RoomValueType::Array: return "array";
  }
  return "unknown";
}

}  // namespace zv
