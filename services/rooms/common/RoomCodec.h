#pragma once
// Binary encoding of room values, shared by the clients and the server.
//
// Layout: one tag byte (RoomValueType), then the body, little-endian throughout:
//   Null: nothing          Double: 8 bytes (IEEE 754)   Float: 4 bytes   Int32: 4   Int16: 2
//   Byte: 1                Bool: 1 byte, 0 or 1         Vector2: 2 floats        Vector3: 3 floats
//   String: u32 length + UTF-8 bytes   ByteArray: u32 length + bytes   Array: u32 count + values
// The decoder is strict: unknown tags, bools other than 0/1, invalid UTF-8, lengths or counts
// beyond the input or the limits, nesting deeper than the limit and trailing bytes are errors. It
// never reads past the end of its input and never allocates more than the input can justify.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "services/rooms/common/RoomValue.h"

namespace zv {

struct RoomCodecLimits {
  size_t maxInputBytes = 512 * 1024;  // one encoded value
  size_t maxElements = 65536;         // values in one decoded tree, all levels together
  int maxDepth = 16;                  // arrays inside arrays
};

// The largest event payload (encoded) a client may raise; bigger ones are refused before sending.
inline constexpr size_t kMaxEventPayloadBytes = 64 * 1024;

struct RoomDecodeResult {
  RoomValue value;
  std::string error;   // empty on success
  size_t offset = 0;   // where the error was found, or the bytes consumed on success
  bool ok() const { return error.empty(); }
};

void AppendRoomValue(std::vector<uint8_t>& out, const RoomValue& value);
std::vector<uint8_t> EncodeRoomValue(const RoomValue& value);
size_t EncodedRoomValueSize(const RoomValue& value);

// Decodes exactly one value that fills the whole input.
RoomDecodeResult DecodeRoomValue(std::span<const uint8_t> input, const RoomCodecLimits& limits = {});
// Decodes one value from the front of the input; `offset` of the result tells how far it went.
RoomDecodeResult DecodeRoomValuePrefix(std::span<const uint8_t> input,
                                       const RoomCodecLimits& limits = {});
// Whether the input is exactly one value DecodeRoomValue would accept, checked without building it.
bool IsValidRoomValue(std::span<const uint8_t> input, const RoomCodecLimits& limits = {});

}  // namespace zv
