/*
 * Checks the binary form of RoomValue: that values come back unchanged, that the bytes are laid
 * out as expected, and that bad or oversized input is turned down with a fitting message.
 * Encodings start with a type tag, and strings, byte blocks and arrays follow it with a four-byte
 * length or count. Nearly all decoding goes through the Decode helper, which also holds the
 * validity check to the decoder's verdict. Only the prefix test calls the decoding functions
 * directly, since its input holds two values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "services/rooms/common/RoomCodec.h"

namespace zv {
namespace {

using Bytes = std::vector<uint8_t>;

// Every decode here also asks the check that builds nothing (the server's, for relayed events),
// which must accept exactly what the decoder accepts.
RoomDecodeResult Decode(const Bytes& b, const RoomCodecLimits& limits = {}) {
  const std::span<const uint8_t> input(b.data(), b.size());
  auto r = DecodeRoomValue(input, limits);
  // A disagreement is recorded as a failure of the running test, but the result is still returned
  // so that the test's own checks go on.
  EXPECT_EQ(IsValidRoomValue(input, limits), r.ok()) << r.error;
  return r;
}

TEST(RoomCodec, EveryTypeRoundTripsInsideNestedArrays) {
  // Holds extremes and empty values next to ordinary ones. The smallest int32 is written as a
  // subtraction because 2147483648 does not fit in an int.
  RoomValue v = RoomValue::Array{
      RoomValue(),
      3.141592653589793,
      -0.5f,
      int32_t(-2147483647 - 1),
      int16_t(-32768),
      uint8_t(255),
      true,
      false,
      std::string("Zidovezi \xC3\xA9\xF0\x9F\xA6\x96"),  // e-acute and a dinosaur
      std::string(),
      RoomValue::Bytes{0, 1, 254, 255},
      RoomValue::Bytes{},
      Vector2{1.5f, -2.25f},
      Vector3{0.f, 1e-30f, -7.f},
      RoomValue::Array{RoomValue::Array{int32_t(1)}, RoomValue::Array{}},
  };
  Bytes encoded = EncodeRoomValue(v);
  // The size function must agree with the bytes really written, including all nested lengths.
  EXPECT_EQ(encoded.size(), EncodedRoomValueSize(v));
  auto r = Decode(encoded);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value, v);
  // Types survive exactly: a float stays a float, an int16 stays an int16.
  const auto& a = *r.value.AsArray();
  // The indexes follow the list above, counted from zero: 2 is -0.5f, 4 is the int16 and 5 the
  // byte.
  EXPECT_TRUE(a[2].Is<float>());
  EXPECT_TRUE(a[4].Is<int16_t>());
  EXPECT_TRUE(a[5].Is<uint8_t>());
}

TEST(RoomCodec, LayoutIsLittleEndianWithLengthPrefixes) {
  // Tag 3, then the lowest byte first: 0x01020304 becomes 4, 3, 2, 1.
  EXPECT_EQ(EncodeRoomValue(int32_t(0x01020304)), (Bytes{3, 4, 3, 2, 1}));
  EXPECT_EQ(EncodeRoomValue(int16_t(-2)), (Bytes{4, 0xFE, 0xFF}));
  EXPECT_EQ(EncodeRoomValue(std::string("ab")), (Bytes{7, 2, 0, 0, 0, 'a', 'b'}));
  // Tag 11 and a count of 1 in four bytes, then the element with its own tag: 6 for bool, 1 for
  // true.
  EXPECT_EQ(EncodeRoomValue(RoomValue::Array{true}), (Bytes{11, 1, 0, 0, 0, 6, 1}));
  Bytes d = EncodeRoomValue(1.0);
  // The bits of 1.0 are 0x3FF0000000000000, so the two bytes that are not zero come last.
  EXPECT_EQ(d, (Bytes{1, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
}

TEST(RoomCodec, NonFiniteFloatsKeepTheirBits) {
  auto r = Decode(EncodeRoomValue(RoomValue::Array{std::numeric_limits<double>::infinity(),
                                                   std::numeric_limits<float>::quiet_NaN()}));
  ASSERT_TRUE(r.ok());
  // A NaN is not equal even to itself, so these values are tested by kind and not with an equality
  // check.
  EXPECT_TRUE(std::isinf(*(*r.value.AsArray())[0].Get<double>()));
  EXPECT_TRUE(std::isnan(*(*r.value.AsArray())[1].Get<float>()));
}

// One row of the rejection table. The text in what also becomes the test's name, so it must stay
// unique after the replacement of characters below.
struct BadInput {
  const char* what;
  Bytes bytes;
  const char* error;  // a fragment of the expected message
};

class RoomCodecRejects : public ::testing::TestWithParam<BadInput> {};

TEST_P(RoomCodecRejects, MalformedInput) {
  const auto& c = GetParam();
  auto r = Decode(c.bytes);
  EXPECT_FALSE(r.ok()) << c.what;
  EXPECT_NE(r.error.find(c.error), std::string::npos) << c.what << ": " << r.error;
  // A failed decode hands out no partial value, even if some array elements had already been read.
  EXPECT_TRUE(r.value.IsNull()) << c.what;
  EXPECT_LE(r.offset, c.bytes.size()) << c.what;
}

// An array's count is checked against the bytes left, as an element takes at least one: a count of
// 3 with 2 bytes left fails at once. A count of 2 with 4 bytes left passes, and the fault is found
// later, in the second element.
INSTANTIATE_TEST_SUITE_P(
    Table, RoomCodecRejects,
    ::testing::Values(
        BadInput{"empty", {}, "empty"},
        BadInput{"unknown tag", {12}, "unknown type tag"},
        BadInput{"tag far out", {0xFF}, "unknown type tag"},
        BadInput{"double cut short", {1, 0, 0, 0, 0, 0, 0, 0}, "truncated"},
        BadInput{"float cut short", {2, 0, 0}, "truncated"},
        BadInput{"int32 cut short", {3, 1, 2, 3}, "truncated"},
        BadInput{"int16 cut short", {4, 1}, "truncated"},
        BadInput{"byte missing", {5}, "truncated"},
        BadInput{"bool neither 0 nor 1", {6, 2}, "bool"},
        BadInput{"string length beyond input", {7, 5, 0, 0, 0, 'a', 'b'}, "length exceeds"},
        BadInput{"string length huge", {7, 0xFF, 0xFF, 0xFF, 0xFF}, "length exceeds"},
        BadInput{"string length cut short", {7, 1, 0}, "truncated"},
        BadInput{"string not UTF-8", {7, 2, 0, 0, 0, 0xC3, 0x28}, "UTF-8"},
        BadInput{"string overlong UTF-8", {7, 2, 0, 0, 0, 0xC0, 0xAF}, "UTF-8"},
        BadInput{"string surrogate", {7, 3, 0, 0, 0, 0xED, 0xA0, 0x80}, "UTF-8"},
        BadInput{"bytes length beyond input", {8, 9, 0, 0, 0, 1}, "length exceeds"},
        BadInput{"vector2 cut short", {9, 0, 0, 0, 0, 0, 0}, "truncated"},
        BadInput{"vector3 cut short", {10, 0, 0, 0, 0, 0, 0, 0, 0}, "truncated"},
        BadInput{"array count beyond input", {11, 3, 0, 0, 0, 0, 0}, "array count exceeds"},
        BadInput{"array count huge", {11, 0xFF, 0xFF, 0xFF, 0x7F}, "array count exceeds"},
        BadInput{"array element cut short", {11, 2, 0, 0, 0, 5, 1, 3, 0}, "truncated"},
        BadInput{"bad element inside array", {11, 1, 0, 0, 0, 6, 7}, "bool"},
        BadInput{"trailing bytes", {5, 1, 0}, "trailing"}),
    [](const auto& p) {
      std::string n = p.param.what;
      // Test names may hold only letters, digits and underscores, so "byte missing" becomes
      // "byte_missing". The cast is needed because isalnum is undefined for negative char values.
      for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

TEST(RoomCodec, LimitsBoundDepthElementsAndSize) {
  // 20 nested arrays against a depth limit of 16.
  Bytes deep;
  // Each round opens an array with one element, which is the next array. The zero pushed
  // afterwards is the null inside the innermost one.
  for (int i = 0; i < 20; ++i) deep.insert(deep.end(), {11, 1, 0, 0, 0});
  deep.push_back(0);
  auto r = Decode(deep);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("nested"), std::string::npos);

  RoomCodecLimits limits;
  limits.maxDepth = 32;
  // The same bytes pass with a limit of 32, so depth was the only reason for the refusal.
  EXPECT_TRUE(Decode(deep, limits).ok());

  // Many nulls: fine by the input length, too many by the element limit.
  RoomValue::Array many(100);
  // A null is a single tag byte, so this takes 5 + 100 = 105 bytes.
  Bytes flat = EncodeRoomValue(many);
  limits = {};
  limits.maxElements = 50;
  r = Decode(flat, limits);
  EXPECT_FALSE(r.ok());
  limits.maxElements = 101;  // the array itself counts too
  EXPECT_TRUE(Decode(flat, limits).ok());

  limits = {};
  // One byte less than the input, 104 against 105, to test the limit right at its edge.
  limits.maxInputBytes = flat.size() - 1;
  r = Decode(flat, limits);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("larger than"), std::string::npos);
}

TEST(RoomCodec, PrefixDecodeReportsWhereTheValueEnds) {
  Bytes two = EncodeRoomValue(int32_t(7));
  Bytes second = EncodeRoomValue(std::string("x"));
  two.insert(two.end(), second.begin(), second.end());
  auto r = DecodeRoomValuePrefix(std::span<const uint8_t>(two));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value, RoomValue(int32_t(7)));
  // An int32 takes one tag byte and four value bytes, so the second value starts at 5. The offset
  // lets a caller read values stored back to back.
  EXPECT_EQ(r.offset, 5u);
  auto rest = DecodeRoomValue(std::span<const uint8_t>(two).subspan(r.offset));
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest.value, RoomValue("x"));
}

// Every cut of a valid encoding is rejected, never read past (the sanitizer build catches reads).
TEST(RoomCodec, EveryTruncationOfAValidPayloadIsRejected) {
  Bytes full = EncodeRoomValue(RoomValue::Array{1.0, std::string("room"), Vector3{1, 2, 3},
                                                RoomValue::Bytes{1, 2, 3}, int16_t(4)});
  // Starts with the empty input and stops one byte short of the full one. A cut right after a
  // complete element fails too, as the header still promises five.
  for (size_t n = 0; n < full.size(); ++n) {
    Bytes cut(full.begin(), full.begin() + long(n));
    EXPECT_FALSE(Decode(cut).ok()) << "cut at " << n;
  }
}

}  // namespace
}  // namespace zv
