/*
 * Encodes typed values as a tag byte followed by their data, and reads them back. WriteValue
 * visits the variant with Writer and recurses through arrays and dictionaries; ReadValue mirrors
 * it, and SkipValue walks the same layout without building anything. Failure is kept in the
 * ByteReader, so nested calls need no error result and the payload functions check it once at the
 * end.
 */
#include "services/rooms/protocol/WireValue.h"

namespace zv::rooms {

namespace {

// What each overload writes must match the cases of ReadValue and SkipValue. A bool is its tag
// alone, so the array [true, null] becomes tag 13, the count 2, then 2 and 0.
struct Writer {
  ByteWriter& w;
  void operator()(std::monostate) { w.U8(uint8_t(WireTag::Null)); }
  void operator()(bool b) { w.U8(uint8_t(b ? WireTag::True : WireTag::False)); }
  void operator()(uint8_t b) { w.U8(uint8_t(WireTag::Byte)); w.U8(b); }
  void operator()(int16_t i) { w.U8(uint8_t(WireTag::Int16)); w.I16(i); }
  void operator()(int32_t i) { w.U8(uint8_t(WireTag::Int32)); w.I32(i); }
  void operator()(int64_t i) { w.U8(uint8_t(WireTag::Int64)); w.I64(i); }
  void operator()(float f) { w.U8(uint8_t(WireTag::Float)); w.F32(f); }
  void operator()(double d) { w.U8(uint8_t(WireTag::Double)); w.F64(d); }
  void operator()(const std::string& s) { w.U8(uint8_t(WireTag::String)); w.String(s); }
  void operator()(const std::vector<uint8_t>& b) { w.U8(uint8_t(WireTag::Bytes)); w.Bytes(b); }
  void operator()(const WireVec2& p) { w.U8(uint8_t(WireTag::Vec2)); w.F32(p.x); w.F32(p.y); }
  void operator()(const WireVec3& p) {
    w.U8(uint8_t(WireTag::Vec3));
    w.F32(p.x); w.F32(p.y); w.F32(p.z);
  }
  void operator()(const WireArray& a) {
    w.U8(uint8_t(WireTag::Array));
    w.VarU32(static_cast<uint32_t>(a.size()));
    for (auto& e : a) WriteValue(w, e);
  }
  void operator()(const WireDict& d) {
    w.U8(uint8_t(WireTag::Dict));
    w.VarU32(static_cast<uint32_t>(d.size()));
    for (auto& [k, e] : d) {
      w.String(k);
      WriteValue(w, e);
    }
  }
};

// Every element takes at least one byte, so a count beyond what is left is a lie.
uint32_t ReadCount(ByteReader& r) {
  // With 3 bytes left, a count of 5 fails the reader and comes back as 0, so the caller reserves
  // nothing and its loop does not run.
  uint32_t n = r.VarU32();
  if (n > r.remaining()) r.Fail();
  return r.ok() ? n : 0;
}

}  // namespace

void WriteValue(ByteWriter& w, const WireValue& value) { std::visit(Writer{w}, value.v); }

WireValue ReadValue(ByteReader& r, const WireLimits& limits, int depth) {
  // The outermost value has depth 0, so the default limit of 8 allows eight arrays nested around a
  // scalar. Without the check, the input would decide how deep the recursion goes.
  if (depth > limits.maxDepth) {
    r.Fail();
    return {};
  }
  auto tag = static_cast<WireTag>(r.U8());
  if (!r.ok()) return {};
  switch (tag) {
    case WireTag::Null: return {};
    case WireTag::False: return false;
    case WireTag::True: return true;
    case WireTag::Byte: return r.U8();
    case WireTag::Int16: return r.I16();
    case WireTag::Int32: return r.I32();
    case WireTag::Int64: return r.I64();
    case WireTag::Float: return r.F32();
    case WireTag::Double: return r.F64();
    case WireTag::String: return r.String(limits.maxString);
    case WireTag::Bytes: return r.Bytes(limits.maxString);
    case WireTag::Vec2: {
      WireVec2 p;
      p.x = r.F32();
      p.y = r.F32();
      return p;
    }
    case WireTag::Vec3: {
      WireVec3 p;
      p.x = r.F32();
      p.y = r.F32();
      p.z = r.F32();
      return p;
    }
    case WireTag::Array: {
      uint32_t n = ReadCount(r);
      WireArray a;
      a.reserve(n);
      for (uint32_t i = 0; i < n && r.ok(); ++i) a.push_back(ReadValue(r, limits, depth + 1));
      return a;
    }
    case WireTag::Dict: {
      uint32_t n = ReadCount(r);
      WireDict d;
      d.reserve(n);
      for (uint32_t i = 0; i < n && r.ok(); ++i) {
        // The key is read in its own statement because function arguments are evaluated in no
        // fixed order; inside the call below, the value could be read first.
        std::string key = r.String(limits.maxString);
        d.emplace_back(std::move(key), ReadValue(r, limits, depth + 1));
      }
      return d;
    }
  }
  // Reached by a tag that no case names, such as 15.
  r.Fail();
  return {};
}

void SkipValue(ByteReader& r, const WireLimits& limits, int depth) {
  if (depth > limits.maxDepth) {
    r.Fail();
    return;
  }
  auto tag = static_cast<WireTag>(r.U8());
  if (!r.ok()) return;
  // The sizes must agree with what ReadValue consumes, or the walk would take the middle of a
  // value for the next tag; a Vec3 is three 4-byte floats, hence 12.
  switch (tag) {
    case WireTag::Null:
    case WireTag::False:
    case WireTag::True: return;
    case WireTag::Byte: r.Skip(1); return;
    case WireTag::Int16: r.Skip(2); return;
    case WireTag::Int32:
    case WireTag::Float: r.Skip(4); return;
    case WireTag::Int64:
    case WireTag::Double:
    case WireTag::Vec2: r.Skip(8); return;
    case WireTag::Vec3: r.Skip(12); return;
    case WireTag::String:
    case WireTag::Bytes: r.BytesView(limits.maxString); return;
    case WireTag::Array: {
      uint32_t n = ReadCount(r);
      for (uint32_t i = 0; i < n && r.ok(); ++i) SkipValue(r, limits, depth + 1);
      return;
    }
    case WireTag::Dict: {
      uint32_t n = ReadCount(r);
      for (uint32_t i = 0; i < n && r.ok(); ++i) {
        r.BytesView(limits.maxString);
        SkipValue(r, limits, depth + 1);
      }
      return;
    }
  }
  r.Fail();
}

std::vector<uint8_t> EncodePayload(const WireValue& value) {
  // Only a null payload shrinks to nothing; a null inside an array or dictionary still takes its
  // tag byte.
  if (value.IsNull()) return {};
  ByteWriter w;
  WriteValue(w, value);
  return w.Take();
}

std::optional<WireValue> DecodePayload(std::span<const uint8_t> bytes, const WireLimits& limits) {
  if (bytes.empty()) return WireValue{};
  ByteReader r(bytes);
  WireValue v = ReadValue(r, limits);
  // The end check rejects trailing bytes: 0 0 reads as one null with a byte left over, so it gives
  // nullopt.
  if (!r.ok() || !r.AtEnd()) return std::nullopt;
  return v;
}

bool ValidPayload(std::span<const uint8_t> bytes, const WireLimits& limits) {
  if (bytes.empty()) return true;
  ByteReader r(bytes);
  SkipValue(r, limits);
  return r.ok() && r.AtEnd();
}

}  // namespace zv::rooms
