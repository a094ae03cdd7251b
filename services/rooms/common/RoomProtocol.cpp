/*
 * Turns the room's built-in messages into arrays of values and back. ToValue lays the fields out
 * in a fixed order and the matching FromValue takes them apart by index, so the two must change
 * together. Bad input gives an empty optional, not a partly filled message.
 */
#include "services/rooms/common/RoomProtocol.h"

namespace zv {
namespace {

// Null covers both a value that is no array and an array of another length, so one check lets the
// caller index freely. The pointer refers into v.
const RoomValue::Array* Shape(const RoomValue& v, size_t size) {
  const auto* a = v.AsArray();
  return (a && a->size() == size) ? a : nullptr;
}

}  // namespace

RoomValue RpcCall::ToValue() const {
  return RoomValue::Array{int32_t(viewId), method, uint8_t(target), sentServerTime, args};
}

std::optional<RpcCall> RpcCall::FromValue(const RoomValue& v) {
  const auto* a = Shape(v, 5);
  if (!a) return std::nullopt;
  auto* id = (*a)[0].Get<int32_t>();
  auto* method = (*a)[1].Get<std::string>();
  auto* target = (*a)[2].Get<uint8_t>();
  auto* time = (*a)[3].Get<double>();
  auto* args = (*a)[4].AsArray();
  // Get does no conversion, so a Float in the time slot fails like a wrong type anywhere else.
  // Target bytes 0 to 6 pass; 7 is refused before the cast.
  if (!id || !method || !target || !time || !args || *target > uint8_t(RpcTarget::AllBufferedViaServer))
    return std::nullopt;
  return RpcCall{*id, *method, RpcTarget(*target), *time, *args};
}

RoomValue InstantiateCall::ToValue() const {
  return RoomValue::Array{templateName, position,          rotation,   group,
                          int32_t(firstViewId), int32_t(viewCount), serverTime, data};
}

std::optional<InstantiateCall> InstantiateCall::FromValue(const RoomValue& v) {
  const auto* a = Shape(v, 8);
  if (!a) return std::nullopt;
  auto* name = (*a)[0].Get<std::string>();
  auto* pos = (*a)[1].Get<Vector3>();
  auto* rot = (*a)[2].Get<float>();
  auto* group = (*a)[3].Get<uint8_t>();
  auto* first = (*a)[4].Get<int32_t>();
  auto* count = (*a)[5].Get<int32_t>();
  auto* time = (*a)[6].Get<double>();
  auto* data = (*a)[7].AsArray();
  if (!name || !pos || !rot || !group || !first || !count || !time || !data) return std::nullopt;
  // An actor's block holds 999 ids: actor 2 numbers from 2001 to 2999, and a count of 1000 would
  // run on to 3000. A count of 0 passes.
  if (*first <= 0 || *count < 0 || *count >= kViewIdsPerActor) return std::nullopt;
  return InstantiateCall{*name, *pos, *rot, *group, *first, *count, *time, *data};
}

RoomValue DestroyCall::ToValue() const { return RoomValue::Array{int32_t(firstViewId)}; }

std::optional<DestroyCall> DestroyCall::FromValue(const RoomValue& v) {
  const auto* a = Shape(v, 1);
  if (!a) return std::nullopt;
  auto* id = (*a)[0].Get<int32_t>();
  if (!id) return std::nullopt;
  return DestroyCall{*id};
}

}  // namespace zv
