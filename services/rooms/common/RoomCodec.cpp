/*
 * Turns a RoomValue tree into tagged little-endian bytes and back by recursing over it. Encoder,
 * EncodedRoomValueSize and Decoder::Value must agree on the width of every type, so a new type
 * needs a case in all three. Both public decode functions go through one Decode helper and differ
 * in whether the value must fill the input. IsValidRoomValue runs the same Decoder without an
 * output. A Decoder keeps one position, one element count and the first error for the whole tree,
 * so an instance serves a single decode.
 */
#include "services/rooms/common/RoomCodec.h"

#include <bit>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace zv {
namespace {

// Copies the bits into an unsigned integer of the same width and emits the low byte first,
// whatever the host's byte order. An int32_t of 300 becomes 2C 01 00 00. make_unsigned rejects
// floating-point types, so those are first mapped to a signed integer of their size.
template <class T>
void PutLE(std::vector<uint8_t>& out, T v) {
  using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                    std::conditional_t<sizeof(T) == 8, int64_t, int32_t>, T>>;
  U bits;
  std::memcpy(&bits, &v, sizeof(T));
  for (size_t i = 0; i < sizeof(T); ++i) out.push_back(static_cast<uint8_t>(bits >> (8 * i)));
}

void PutLength(std::vector<uint8_t>& out, size_t n) { PutLE<uint32_t>(out, static_cast<uint32_t>(n)); }

struct Encoder {
  std::vector<uint8_t>& out;
  // Applies none of the RoomCodecLimits: a tree nested beyond maxDepth is still written and is
  // refused only when decoded.
  void operator()(const RoomValue& v) {
    out.push_back(static_cast<uint8_t>(v.type()));
    switch (v.type()) {
      case RoomValueType::Null: break;
      case RoomValueType::Double: PutLE(out, *v.Get<double>()); break;
      case RoomValueType::Float: PutLE(out, *v.Get<float>()); break;
      case RoomValueType::Int32: PutLE(out, *v.Get<int32_t>()); break;
      case RoomValueType::Int16: PutLE(out, *v.Get<int16_t>()); break;
      case RoomValueType::Byte: out.push_back(*v.Get<uint8_t>()); break;
      case RoomValueType::Bool: out.push_back(*v.Get<bool>() ? 1 : 0); break;
      case RoomValueType::String: {
        const auto& s = *v.Get<std::string>();
        PutLength(out, s.size());
        out.insert(out.end(), s.begin(), s.end());
        break;
      }
      case RoomValueType::ByteArray: {
        const auto& b = *v.Get<RoomValue::Bytes>();
        PutLength(out, b.size());
        out.insert(out.end(), b.begin(), b.end());
        break;
      }
      case RoomValueType::Vector2: {
        auto p = *v.Get<Vector2>();
        PutLE(out, p.x);
        PutLE(out, p.y);
        break;
      }
      case RoomValueType::Vector3: {
        auto p = *v.Get<Vector3>();
        PutLE(out, p.x);
        PutLE(out, p.y);
        PutLE(out, p.z);
        break;
      }
      case RoomValueType::Array: {
        const auto& a = *v.Get<RoomValue::Array>();
        PutLength(out, a.size());
        // Each element carries its own tag, so an array may mix types. The count written above
        // covers direct children only.
        for (const auto& e : a) (*this)(e);
        break;
      }
    }
  }
};

// The lead byte gives the number n of continuation bytes, and cp collects the code point. C3 A9
// has n = 1 and starts with cp = 3, then becomes (3 << 6) | 0x29 = 0xE9, which is accepted. C0 80
// ends with cp = 0, an overlong form, and is refused. An empty string is valid.
bool ValidUtf8(std::span<const uint8_t> s) {
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = s[i];
    size_t n;
    uint32_t cp;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    // The remainder still includes the lead byte, so n + 1 bytes are needed: with n = 2 and two
    // bytes left the sequence is cut short.
    if (s.size() - i <= n) return false;
    for (size_t k = 1; k <= n; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += n + 1;
  }
  return true;
}

// Keeps a view of the input and a reference to the limits, so both must outlive it. After a
// failure the position is not rewound; callers just pass the false upwards.
class Decoder {
 public:
  Decoder(std::span<const uint8_t> in, const RoomCodecLimits& limits) : in_(in), limits_(limits) {}

  // Reads one value into `out`, or with `out` null only checks it (nothing is built or allocated).
  bool Value(RoomValue* out, int depth) {
    // Counts across the whole tree, arrays included: [1, [2, 3]] uses five.
    if (++elements_ > limits_.maxElements) return Fail("too many values");
    uint8_t tag;
    if (!Byte(tag)) return false;
    switch (static_cast<RoomValueType>(tag)) {
      case RoomValueType::Null:
        if (out) *out = RoomValue();
        return true;
      case RoomValueType::Double: return Scalar<double>(out);
      case RoomValueType::Float: return Scalar<float>(out);
      case RoomValueType::Int32: return Scalar<int32_t>(out);
      case RoomValueType::Int16: return Scalar<int16_t>(out);
      case RoomValueType::Byte: {
        uint8_t b;
        if (!Byte(b)) return false;
        if (out) *out = RoomValue(b);
        return true;
      }
      case RoomValueType::Bool: {
        uint8_t b;
        if (!Byte(b)) return false;
        // The byte has already been consumed, so one is subtracted to point the error at it.
        if (b > 1) return Fail("bool is neither 0 nor 1", pos_ - 1);
        if (out) *out = RoomValue(b == 1);
        return true;
      }
      case RoomValueType::String: {
        std::span<const uint8_t> body;
        if (!Counted(body)) return false;
        if (!ValidUtf8(body)) return Fail("string is not UTF-8");
        if (out) *out = RoomValue(std::string(body.begin(), body.end()));
        return true;
      }
      case RoomValueType::ByteArray: {
        std::span<const uint8_t> body;
        if (!Counted(body)) return false;
        if (out) *out = RoomValue(RoomValue::Bytes(body.begin(), body.end()));
        return true;
      }
      case RoomValueType::Vector2: {
        float x, y;
        if (!Read(x) || !Read(y)) return false;
        if (out) *out = RoomValue(Vector2{x, y});
        return true;
      }
      case RoomValueType::Vector3: {
        float x, y, z;
        if (!Read(x) || !Read(y) || !Read(z)) return false;
        if (out) *out = RoomValue(Vector3{x, y, z});
        return true;
      }
      case RoomValueType::Array: {
        // The root has depth 0, so with maxDepth 16 sixteen nested arrays pass and the seventeenth
        // fails. This also bounds the recursion, and with it the stack.
        if (depth >= limits_.maxDepth) return Fail("arrays nested too deeply");
        uint32_t count;
        if (!Read(count)) return false;
        // Every value takes at least its tag byte, so a count beyond the rest is a lie.
        if (count > in_.size() - pos_) return Fail("array count exceeds the input", pos_ - 4);
        // Must come before the reserve below, which takes the count at its word. Several arrays
        // that each pass here are still caught together by the running total in elements_.
        if (count > limits_.maxElements) return Fail("array too long", pos_ - 4);
        // Checking only: walks the same bytes under the same rules, so it has to accept exactly
        // what the building branch accepts.
        if (!out) {
          for (uint32_t i = 0; i < count; ++i)
            if (!Value(nullptr, depth + 1)) return false;
          return true;
        }
        RoomValue::Array items;
        items.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
          // The element is decoded in place. The pointer holds because nothing is added to items
          // until the nested call returns.
          items.emplace_back();
          if (!Value(&items.back(), depth + 1)) return false;
        }
        *out = RoomValue(std::move(items));
        return true;
      }
    }
    // Every case above returns, so only a tag matching none of them gets here.
    return Fail("unknown type tag " + std::to_string(tag), pos_ - 1);
  }

  size_t pos() const { return pos_; }
  const std::string& error() const { return error_; }
  size_t errorOffset() const { return errorOffset_; }

 private:
  bool Fail(std::string what) { return Fail(std::move(what), pos_); }
  bool Fail(std::string what, size_t at) {
    // Only the first error is kept, together with its offset, so a later failure cannot replace
    // the original cause.
    if (error_.empty()) {
      error_ = std::move(what);
      errorOffset_ = at;
    }
    return false;
  }
  bool Byte(uint8_t& b) {
    if (pos_ >= in_.size()) return Fail("truncated");
    b = in_[pos_++];
    return true;
  }
  template <class T>
  bool Read(T& v) {
    // pos_ never exceeds the input size, so the subtraction cannot wrap, while adding to pos_
    // could.
    if (in_.size() - pos_ < sizeof(T)) return Fail("truncated");
    using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                      std::conditional_t<sizeof(T) == 8, int64_t, int32_t>, T>>;
    U bits = 0;
    // Widened before the shift so that high bytes are not lost. The bytes 2C 01 read as an int16_t
    // give 0x2C | 0x0100 = 300.
    for (size_t i = 0; i < sizeof(T); ++i) bits |= static_cast<U>(static_cast<U>(in_[pos_ + i]) << (8 * i));
    std::memcpy(&v, &bits, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  template <class T>
  bool Scalar(RoomValue* out) {
    T v;
    if (!Read(v)) return false;
    if (out) *out = RoomValue(v);
    return true;
  }
  // Returns a view into the input and copies nothing. The length is checked first, so a claim of
  // 10 bytes with 6 left fails before a caller allocates, with the error placed at the length
  // field.
  bool Counted(std::span<const uint8_t>& body) {
    uint32_t n;
    if (!Read(n)) return false;
    if (n > in_.size() - pos_) return Fail("length exceeds the input", pos_ - 4);
    body = in_.subspan(pos_, n);
    pos_ += n;
    return true;
  }

  std::span<const uint8_t> in_;
  const RoomCodecLimits& limits_;
  size_t pos_ = 0;
  size_t elements_ = 0;
  std::string error_;
  size_t errorOffset_ = 0;
};

RoomDecodeResult Decode(std::span<const uint8_t> input, const RoomCodecLimits& limits, bool whole) {
  RoomDecodeResult r;
  // Only a whole decode is refused for its size, since a prefix may be followed by unrelated data.
  // There the view is cut to the limit instead, and a value crossing it fails as truncated.
  if (input.size() > limits.maxInputBytes && whole) {
    r.error = "input larger than " + std::to_string(limits.maxInputBytes) + " bytes";
    return r;
  }
  if (input.empty()) {
    r.error = "empty input";
    return r;
  }
  // A prefix decode never looks beyond the limit either.
  Decoder d(input.first(std::min(input.size(), limits.maxInputBytes)), limits);
  if (!d.Value(&r.value, 0)) {
    r.value = RoomValue();
    r.error = d.error();
    r.offset = d.errorOffset();
    return r;
  }
  if (whole && d.pos() != input.size()) {
    // The value was fully built by now, so it is cleared to keep a refused input from yielding a
    // usable result.
    r.value = RoomValue();
    r.error = "trailing bytes after the value";
    r.offset = d.pos();
    return r;
  }
  r.offset = d.pos();
  return r;
}

}  // namespace

// Leaves what is already in the buffer in place, so a value can follow other data.
void AppendRoomValue(std::vector<uint8_t>& out, const RoomValue& value) { Encoder{out}(value); }

std::vector<uint8_t> EncodeRoomValue(const RoomValue& value) {
  std::vector<uint8_t> out;
  // Walks the tree once more to learn the exact size, so the buffer is allocated only once.
  out.reserve(EncodedRoomValueSize(value));
  AppendRoomValue(out, value);
  return out;
}

// Sizes include the tag byte, and the counted types add four bytes of length or count. The string
// "hi" takes 1 + 4 + 2 = 7, and an array of an Int32 and a Bool takes 5 + 5 + 2 = 12.
size_t EncodedRoomValueSize(const RoomValue& v) {
  switch (v.type()) {
    case RoomValueType::Null: return 1;
    case RoomValueType::Double: return 9;
    case RoomValueType::Float: return 5;
    case RoomValueType::Int32: return 5;
    case RoomValueType::Int16: return 3;
    case RoomValueType::Byte: return 2;
    case RoomValueType::Bool: return 2;
    case RoomValueType::String: return 5 + v.Get<std::string>()->size();
    case RoomValueType::ByteArray: return 5 + v.Get<RoomValue::Bytes>()->size();
    case RoomValueType::Vector2: return 9;
    case RoomValueType::Vector3: return 13;
    case RoomValueType::Array: {
      size_t n = 5;
      for (const auto& e : *v.AsArray()) n += EncodedRoomValueSize(e);
      return n;
    }
  }
  // For a type outside the cases Encoder writes just the tag, hence one byte.
  return 1;
}

RoomDecodeResult DecodeRoomValue(std::span<const uint8_t> input, const RoomCodecLimits& limits) {
  return Decode(input, limits, true);
}

RoomDecodeResult DecodeRoomValuePrefix(std::span<const uint8_t> input, const RoomCodecLimits& limits) {
  return Decode(input, limits, false);
}

bool IsValidRoomValue(std::span<const uint8_t> input, const RoomCodecLimits& limits) {
  // Decoder knows nothing of maxInputBytes, so the size has to be checked here to match
  // DecodeRoomValue.
  if (input.empty() || input.size() > limits.maxInputBytes) return false;
  Decoder d(input, limits);
  return d.Value(nullptr, 0) && d.pos() == input.size();
}

}  // namespace zv
