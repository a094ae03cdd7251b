#pragma once
// The service's own messages inside a room, carried as events with the reserved codes: remote
// calls, networked creation and destruction. Clients write them, the server relays (and caches
// the buffered ones), clients read them back. Each is an array of values in a fixed order, so it
// travels through the same encoding and the same strict decoder as every custom event.
#include <cstdint>
#include <optional>
#include <string>

#include "services/rooms/common/RoomTypes.h"
#include "services/rooms/common/RoomValue.h"

namespace zv {

inline constexpr uint8_t kRpcEventCode = 200;
inline constexpr uint8_t kInstantiateEventCode = 202;
inline constexpr uint8_t kDestroyEventCode = 204;

// [Int32 viewId, String method, Byte target, Double sentServerTime, Array args]
struct RpcCall {
  int viewId = 0;
  std::string method;
  RpcTarget target = RpcTarget::All;
  double sentServerTime = 0;
  RoomValue::Array args;

  RoomValue ToValue() const;
  static std::optional<RpcCall> FromValue(const RoomValue& v);
};

// [String template, Vector3 position, Float rotation, Byte group, Int32 firstViewId,
//  Int32 viewCount, Double serverTime, Array data]
struct InstantiateCall {
  std::string templateName;
  Vector3 position;
  float rotation = 0;
  uint8_t group = 0;
  int firstViewId = 0;  // the object's views get firstViewId, firstViewId + 1, ... in hierarchy order
  int viewCount = 0;
  double serverTime = 0;
  RoomValue::Array data;

  RoomValue ToValue() const;
  static std::optional<InstantiateCall> FromValue(const RoomValue& v);
};

// [Int32 firstViewId]: the object created with that first view id goes on every client.
struct DestroyCall {
  int firstViewId = 0;

  RoomValue ToValue() const;
  static std::optional<DestroyCall> FromValue(const RoomValue& v);
};

// Targets that the room keeps for later joiners, and those the server sends back to the caller.
inline bool IsBuffered(RpcTarget t) {
  return t == RpcTarget::AllBuffered || t == RpcTarget::OthersBuffered ||
         t == RpcTarget::AllBufferedViaServer;
}
inline bool IsViaServer(RpcTarget t) {
  return t == RpcTarget::AllViaServer || t == RpcTarget::AllBufferedViaServer;
}

}  // namespace zv
