#pragma once
// The typed values that travel in event payloads, remote-call arguments, creation data and
// properties: byte, bool, 16/32/64-bit ints, float, double, string, byte array, 2- and 3-float
// vectors, arrays and string-keyed dictionaries. A payload is usually an array of them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "services/rooms/protocol/Bytes.h"

namespace zv::rooms {

struct WireVec2 {
  float x = 0, y = 0;
  bool operator==(const WireVec2&) const = default;
};
struct WireVec3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const WireVec3&) const = default;
};

struct WireValue;
using WireArray = std::vector<WireValue>;
using WireDict = std::vector<std::pair<std::string, WireValue>>;

struct WireValue {
  using Storage = std::variant<std::monostate, bool, uint8_t, int16_t, int32_t, int64_t, float, double,
                               std::string, std::vector<uint8_t>, WireVec2, WireVec3, WireArray, WireDict>;
  Storage v;

  WireValue() = default;
  template <class T>
    requires std::is_constructible_v<Storage, T&&> && (!std::is_same_v<std::decay_t<T>, WireValue>)
  WireValue(T&& x) : v(std::forward<T>(x)) {}  // NOLINT: values convert implicitly by design
  WireValue(const char* s) : v(std::string(s)) {}

  bool IsNull() const { return std::holds_alternative<std::monostate>(v); }
  template <class T>
  bool Is() const { return std::holds_alternative<T>(v); }
  template <class T>
  const T* Get() const { return std::get_if<T>(&v); }
  bool operator==(const WireValue& o) const = default;
};

// Limits a decoder holds a payload to; everything is also bounded by the input's own length.
struct WireLimits {
  int maxDepth = 8;
  size_t maxString = 64 * 1024;
};

// Wire tags of the value types (one byte each, followed by the value).
enum class WireTag : uint8_t {
  Null = 0, False = 1, True = 2, Byte = 3, Int16 = 4, Int32 = 5, Int64 = 6, Float = 7, Double = 8,
  String = 9, Bytes = 10, Vec2 = 11, Vec3 = 12, Array = 13, Dict = 14,
};

void WriteValue(ByteWriter& w, const WireValue& value);
// Reads one value; on malformed input the reader fails and the result is meaningless.
WireValue ReadValue(ByteReader& r, const WireLimits& limits = {}, int depth = 0);
// Walks over one value without building it (the server checks what it relays this way).
void SkipValue(ByteReader& r, const WireLimits& limits = {}, int depth = 0);

// A whole payload: exactly one value filling the buffer (an empty buffer is "no payload").
std::vector<uint8_t> EncodePayload(const WireValue& value);
std::optional<WireValue> DecodePayload(std::span<const uint8_t> bytes, const WireLimits& limits = {});
bool ValidPayload(std::span<const uint8_t> bytes, const WireLimits& limits = {});

}  // namespace zv::rooms
