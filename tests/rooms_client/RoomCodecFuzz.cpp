// libFuzzer entry: the decoder must reject or accept any input without reading past it, the check
// must agree with it, and what it accepts must encode back to the very same bytes (the encoding has
// one form per value).
#include <cstdlib>
#include <span>

#include "services/rooms/common/RoomCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zv::RoomCodecLimits limits;
  limits.maxInputBytes = 64 * 1024;
  auto r = zv::DecodeRoomValue(std::span<const uint8_t>(data, size), limits);
  // The check that builds nothing accepts exactly what the decoder accepts.
  if (zv::IsValidRoomValue(std::span<const uint8_t>(data, size), limits) != r.ok()) std::abort();
  if (r.ok()) {
    auto again = zv::EncodeRoomValue(r.value);
    if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
  }
  return 0;
}
