#pragma once
// Little-endian byte writer and a bounds-checked reader. A reader that runs past its end or meets a
// bad length goes into a failed state and returns zeros from then on, so a decoder can read a whole
// message and check `ok()` once at the end.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv::rooms {

class ByteWriter {
 public:
  void U8(uint8_t v) { out_.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void I16(int16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void I64(int64_t v) { Raw(&v, 8); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F32(float v) { Raw(&v, 4); }
  void F64(double v) { Raw(&v, 8); }
  // Unsigned LEB128, used for lengths and counts.
  void VarU32(uint32_t v) {
    while (v >= 0x80) {
      U8(static_cast<uint8_t>(v | 0x80));
      v >>= 7;
    }
    U8(static_cast<uint8_t>(v));
  }
  void String(std::string_view s) {
    VarU32(static_cast<uint32_t>(s.size()));
    out_.insert(out_.end(), s.begin(), s.end());
  }
  void Bytes(std::span<const uint8_t> b) {
    VarU32(static_cast<uint32_t>(b.size()));
    out_.insert(out_.end(), b.begin(), b.end());
  }
  // Appends bytes as they are, without a length.
  void Append(std::span<const uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }

  std::vector<uint8_t>& data() { return out_; }
  const std::vector<uint8_t>& data() const { return out_; }
  std::vector<uint8_t> Take() { return std::move(out_); }
  size_t size() const { return out_.size(); }

 private:
  void Raw(const void* p, size_t n) {
    // The wire is little-endian, as is every machine we ship on.
    auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  std::vector<uint8_t> out_;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const uint8_t> data) : data_(data) {}

  bool ok() const { return ok_; }
  bool AtEnd() const { return pos_ == data_.size(); }
  size_t remaining() const { return ok_ ? data_.size() - pos_ : 0; }
  size_t position() const { return pos_; }
  void Fail() { ok_ = false; }
  std::span<const uint8_t> Slice(size_t from, size_t to) const { return data_.subspan(from, to - from); }
  std::span<const uint8_t> Rest() const { return ok_ ? data_.subspan(pos_) : std::span<const uint8_t>{}; }

  uint8_t U8() {
    uint8_t v = 0;
    Raw(&v, 1);
    return v;
  }
  // Only 0 and 1 are booleans; anything else is malformed.
  bool Bool() {
    uint8_t v = U8();
    if (v > 1) ok_ = false;
    return v == 1;
  }
  uint16_t U16() { return Get<uint16_t>(); }
  int16_t I16() { return Get<int16_t>(); }
  uint32_t U32() { return Get<uint32_t>(); }
  int32_t I32() { return Get<int32_t>(); }
  int64_t I64() { return Get<int64_t>(); }
  uint64_t U64() { return Get<uint64_t>(); }
  float F32() { return Get<float>(); }
  double F64() { return Get<double>(); }
  uint32_t VarU32() {
    uint32_t v = 0;
    for (int shift = 0; shift < 35; shift += 7) {
      uint8_t b = U8();
      if (!ok_) return 0;
      if (shift == 28 && (b & 0xF0)) break;  // more than 32 bits
      v |= static_cast<uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return v;
    }
    ok_ = false;
    return 0;
  }
  // A length is checked against what is left, so no decoder allocates more than its input.
  std::string String(size_t maxLength) {
    uint32_t n = VarU32();
    if (!ok_ || n > maxLength || n > remaining()) {
      ok_ = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  std::vector<uint8_t> Bytes(size_t maxLength) {
    auto span = BytesView(maxLength);
    return {span.begin(), span.end()};
  }
  std::span<const uint8_t> BytesView(size_t maxLength) {
    uint32_t n = VarU32();
    if (!ok_ || n > maxLength || n > remaining()) {
      ok_ = false;
      return {};
    }
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void Skip(size_t n) {
    if (!ok_ || n > remaining()) {
      ok_ = false;
      return;
    }
    pos_ += n;
  }

 private:
  template <class T>
  T Get() {
    T v{};
    Raw(&v, sizeof(T));
    return v;
  }
  void Raw(void* p, size_t n) {
    if (!ok_ || data_.size() - pos_ < n) {
      ok_ = false;
      return;
    }
    std::memcpy(p, data_.data() + pos_, n);
    pos_ += n;
  }
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace zv::rooms
