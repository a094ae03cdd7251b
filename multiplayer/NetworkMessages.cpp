/*
 * Converts match records to room values and back. On the way out a record lists its fields in wire
 * order; on the way in, its FromPayload, FromArgs or FromData usually takes them through a Reader
 * in that same order and asks ok() once at the end, with range checks added for some fields. The
 * two halves of a record and the element count given to the Reader must therefore change together.
 * Payloads that are a single value or empty are tested directly, without a Reader. The conversions
 * keep no state between calls; only Call touches the network view.
 */
#include "multiplayer/NetworkMessages.h"

#include <cmath>

namespace zv::net {
namespace {

// Reads an array of exactly `size` elements in order; any missing element or wrong type spoils it.
class Reader {
 public:
  // A null array or a wrong element count clears ok_ at once, so Take never touches a_ in that
  // case. The exact count is also what keeps next_ in bounds: a caller must not Take more often
  // than the size it passed.
  Reader(const RoomValue::Array* a, size_t size) : a_(a), ok_(a && a->size() == size) {}
  Reader(const RoomValue& v, size_t size) : Reader(v.AsArray(), size) {}
  template <class T>
  T Take() {
    // After the first failure each further Take returns a default value and leaves next_ alone, so
    // callers can read all fields without testing each one.
    if (!ok_) return T{};
    const T* p = (*a_)[next_++].Get<T>();
    if (!p) {
      ok_ = false;
      return T{};
    }
    return *p;
  }
  // Meaningful only after the last Take, because a wrong type is found when its element is read.
  bool ok() const { return ok_; }

 private:
  const RoomValue::Array* a_;
  bool ok_;
  size_t next_ = 0;
};

// The byte InputToByte gives for full right, 1 * 10 + 10; a larger one would decode to more than
// 1, as 30 would to 2.0.
constexpr uint8_t kMaxInputByte = 20;

}  // namespace

// NaN needs its own case, since clamping by comparison need not remove it and converting NaN to an
// integer is undefined; it becomes 0, the neutral byte 10.
uint8_t InputToByte(float input) {
  // Outside -1..1 the input is clamped first, so the byte stays 0..20.
  float clamped = std::isnan(input) ? 0.f : Mathf::Clamp(input, -1.f, 1.f);
  // The sum is never negative, so truncation rounds down, towards -1: 0.25 gives 12.5 and byte 12,
  // while -0.25 gives 7.5 and byte 7.
  return uint8_t(std::trunc(clamped * 10.f + 10.f));
}

// Returns tenths, not the exact input: 0.25 sent as 12 comes back as 0.2. Bytes 0, 10 and 20 give
// -1, 0 and 1.
float InputFromByte(uint8_t b) { return (float(b) - 10.f) / 10.f; }

// --- events ---

RoomValue MovementState::ToPayload() const {
  // Each element takes its type from the field, and the reader asks for that same type, so
  // changing a field from float to double here would alter the wire format.
  return RoomValue::Array{time,   velocityX, velocityY, localX,   localY,        positionDelta,
                          input, facingRight, emeralds, ping, resentCommands};
}

std::optional<MovementState> MovementState::FromPayload(const RoomValue& payload) {
  // The Takes are separate statements because their order is the element order; as arguments of
  // one function call they could run in any order.
  Reader r(payload, 11);
  MovementState m;
  m.time = r.Take<double>();
  m.velocityX = r.Take<float>();
  m.velocityY = r.Take<float>();
  m.localX = r.Take<float>();
  m.localY = r.Take<float>();
  m.positionDelta = r.Take<Vector3>();
  m.input = r.Take<uint8_t>();
  m.facingRight = r.Take<bool>();
  m.emeralds = r.Take<int32_t>();
  m.ping = r.Take<int32_t>();
  m.resentCommands = r.Take<int32_t>();
  if (!r.ok() || m.input > kMaxInputByte) return std::nullopt;
  return m;
}

RoomValue MovementInput::ToPayload() const {
  // The order differs from MovementState: jump comes before positionDelta, and platformChange sits
  // between input and facingRight.
  return RoomValue::Array{time, velocityX,      velocityY,     localX, localY,
                          jump, positionDelta, input, platformChange, facingRight};
}

std::optional<MovementInput> MovementInput::FromPayload(const RoomValue& payload) {
  Reader r(payload, 10);
  MovementInput m;
  m.time = r.Take<double>();
  m.velocityX = r.Take<float>();
  m.velocityY = r.Take<float>();
  m.localX = r.Take<float>();
  m.localY = r.Take<float>();
  m.jump = r.Take<bool>();
  m.positionDelta = r.Take<Vector3>();
  m.input = r.Take<uint8_t>();
  m.platformChange = r.Take<int16_t>();
  m.facingRight = r.Take<bool>();
  // Negative platformChange values have no meaning: 0 and 1 are states, and from 2 up the platform
  // is n - 2, so 5 means platform 3.
  if (!r.ok() || m.input > kMaxInputByte || m.platformChange < 0) return std::nullopt;
  return m;
}

RoomValue InputStartTime::ToPayload() const { return RoomValue(time); }

std::optional<InputStartTime> InputStartTime::FromPayload(const RoomValue& payload) {
  // The payload is the bare double, so an array holding one double is refused.
  if (const double* t = payload.Get<double>()) return InputStartTime{*t};
  return std::nullopt;
}

RoomValue GadgetUse::ToPayload() const { return RoomValue(value); }

std::optional<GadgetUse> GadgetUse::FromPayload(const RoomValue& payload) {
  if (const int16_t* v = payload.Get<int16_t>()) return GadgetUse{*v};
  return std::nullopt;
}

RoomValue LevelChunk::ToPayload() const {
  return RoomValue::Array{time, itemBoxDecisions, chunk, lengthToWait, stageGroup, stage};
}

std::optional<LevelChunk> LevelChunk::FromPayload(const RoomValue& payload) {
  Reader r(payload, 6);
  LevelChunk m;
  m.time = r.Take<double>();
  m.itemBoxDecisions = r.Take<RoomValue::Bytes>();
  m.chunk = r.Take<RoomValue::Bytes>();
  m.lengthToWait = r.Take<float>();
  m.stageGroup = r.Take<int32_t>();
  m.stage = r.Take<int32_t>();
  // ChunkNumber() would report 0 for an empty chunk, which could pass for a real first pack. An
  // empty itemBoxDecisions is accepted.
  if (!r.ok() || m.chunk.empty()) return std::nullopt;
  return m;
}

RoomValue ItemBoxTaken::ToPayload() const {
  return RoomValue::Array{index, respawnTime, collectorThisID, rouletteStartIndex};
}

std::optional<ItemBoxTaken> ItemBoxTaken::FromPayload(const RoomValue& payload) {
  Reader r(payload, 4);
  ItemBoxTaken m;
  m.index = r.Take<int32_t>();
  m.respawnTime = r.Take<double>();
  m.collectorThisID = r.Take<int32_t>();
  m.rouletteStartIndex = r.Take<uint8_t>();
  if (!r.ok() || m.index < 0) return std::nullopt;
  return m;
}

// The two forms share an event code and are told apart by shape: 4 elements against 2, so at most
// one reader can succeed. The whole payload has to be valid, not just its index.
std::optional<int32_t> ItemBoxTaken::ReadIndex(const RoomValue& payload) {
  if (auto box = FromPayload(payload)) return box->index;
  if (auto egg = EggTaken::FromPayload(payload)) return egg->index;
  return std::nullopt;
}

// The explicit int32_t matches the type the reader takes for the second element.
RoomValue EggTaken::ToPayload() const { return RoomValue::Array{index, int32_t(0)}; }

std::optional<EggTaken> EggTaken::FromPayload(const RoomValue& payload) {
  Reader r(payload, 2);
  EggTaken m;
  m.index = r.Take<int32_t>();
  int32_t zero = r.Take<int32_t>();
  // The second element is a fixed 0 that carries no data; any other value means this is not an egg
  // message.
  if (!r.ok() || m.index < 0 || zero != 0) return std::nullopt;
  return m;
}

RoomValue EmeraldTaken::ToPayload() const { return RoomValue::Array{respawnTime, index}; }

std::optional<EmeraldTaken> EmeraldTaken::FromPayload(const RoomValue& payload) {
  Reader r(payload, 2);
  EmeraldTaken m;
  // The time comes first here, whereas ItemBoxTaken starts with the index.
  m.respawnTime = r.Take<double>();
  m.index = r.Take<int32_t>();
  if (!r.ok() || m.index < 0) return std::nullopt;
  return m;
}

RoomValue EmeraldRarities::ToPayload() const { return RoomValue::Array{spawnerId, rarities}; }

std::optional<EmeraldRarities> EmeraldRarities::FromPayload(const RoomValue& payload) {
  Reader r(payload, 2);
  EmeraldRarities m;
  m.spawnerId = r.Take<int32_t>();
  m.rarities = r.Take<RoomValue::Bytes>();
  if (!r.ok()) return std::nullopt;
  // One kind above 4 refuses the whole message, so no spawner gets a partly usable list. An empty
  // list passes.
  for (uint8_t k : m.rarities)
    if (k > kNoEmerald) return std::nullopt;
  return m;
}

RoomValue ImpulseExplode::ToPayload() const {
  return RoomValue::Array{time, localPosition, platformId, ownerThisID};
}

std::optional<ImpulseExplode> ImpulseExplode::FromPayload(const RoomValue& payload) {
  Reader r(payload, 4);
  ImpulseExplode m;
  m.time = r.Take<double>();
  m.localPosition = r.Take<Vector2>();
  m.platformId = r.Take<int32_t>();
  m.ownerThisID = r.Take<int32_t>();
  // -1 is the legal "no platform" value, so the limit lies just below it.
  if (!r.ok() || m.platformId < -1) return std::nullopt;
  return m;
}

RoomValue FlytrapSnap::ToPayload() const { return RoomValue::Array{time, flytrapId}; }

std::optional<FlytrapSnap> FlytrapSnap::FromPayload(const RoomValue& payload) {
  Reader r(payload, 2);
  FlytrapSnap m;
  m.time = r.Take<double>();
  m.flytrapId = r.Take<int32_t>();
  if (!r.ok()) return std::nullopt;
  return m;
}

RoomValue MatchStart::ToPayload() const { return RoomValue::Array{roomName, playerCount}; }

std::optional<MatchStart> MatchStart::FromPayload(const RoomValue& payload) {
  Reader r(payload, 2);
  MatchStart m;
  m.roomName = r.Take<std::string>();
  m.playerCount = r.Take<uint8_t>();
  if (!r.ok()) return std::nullopt;
  return m;
}

std::optional<StartCountdown> StartCountdown::FromPayload(const RoomValue& payload) {
  // A null payload is the valid form here: the result is then a filled optional around an empty
  // record, and a payload with any content gives nothing.
  if (payload.IsNull()) return StartCountdown{};
  return std::nullopt;
}

// --- remote calls ---

RoomValue::Array StartGame::ToArgs() const { return {timeToStart}; }
std::optional<StartGame> StartGame::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 1);
  // The Take must run before ok() is asked, or an argument of the wrong type would go unnoticed.
  StartGame m{r.Take<double>()};
  return r.ok() ? std::optional(m) : std::nullopt;
}

RoomValue::Array CountPlaying::ToArgs() const { return {actorNumber}; }
std::optional<CountPlaying> CountPlaying::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 1);
  CountPlaying m{r.Take<int32_t>()};
  return r.ok() ? std::optional(m) : std::nullopt;
}

RoomValue::Array GameStartTimeF::ToArgs() const { return {time}; }
std::optional<GameStartTimeF> GameStartTimeF::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 1);
  GameStartTimeF m{r.Take<double>()};
  return r.ok() ? std::optional(m) : std::nullopt;
}

RoomValue::Array StartNextGame::ToArgs() const { return {timeToStart, activePlayersRemain}; }
std::optional<StartNextGame> StartNextGame::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 2);
  StartNextGame m;
  m.timeToStart = r.Take<double>();
  m.activePlayersRemain = r.Take<bool>();
  return r.ok() ? std::optional(m) : std::nullopt;
}

RoomValue::Array GameOver::ToArgs() const { return {winnerDistance, winnerThisID}; }
std::optional<GameOver> GameOver::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 2);
  GameOver m;
  m.winnerDistance = r.Take<float>();
  m.winnerThisID = r.Take<int32_t>();
  return r.ok() ? std::optional(m) : std::nullopt;
}

std::optional<GameOverDiedBefore> GameOverDiedBefore::FromArgs(const RoomValue::Array& args) {
  // Having no arguments is the success case, so callers must test the optional, not look for data
  // in it.
  if (args.empty()) return GameOverDiedBefore{};
  return std::nullopt;
}

// The cases are roulette index + 9: index 4 travels as 13 and goes to all. Codes 14 and 16 fall
// into the default together with codes outside the range.
std::optional<RpcTarget> UseItem::TargetFor(uint8_t itemCode) {
  switch (itemCode) {
    case 9: case 10: case 11: case 12: case 17: return RpcTarget::Others;
    case 13: return RpcTarget::All;
    case 15: return RpcTarget::AllViaServer;
    default: return std::nullopt;
  }
}

RoomValue::Array UseItem::ToArgs() const { return {itemCode}; }
std::optional<UseItem> UseItem::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 1);
  UseItem m{r.Take<uint8_t>()};
  // Checks the range only, so 14 and 16 are read back although TargetFor gives them no target.
  if (!r.ok() || m.itemCode < kFirstItemCode || m.itemCode > kLastItemCode) return std::nullopt;
  return m;
}

// UseItem has no Target member, so the Call template could not compile for it; overload resolution
// prefers this plain function for an equal match.
bool Call(NetworkView& view, const UseItem& call) {
  auto target = UseItem::TargetFor(call.itemCode);
  if (!target) {
    view.world().log().Warning("UseItem has no target for item code " + std::to_string(call.itemCode));
    return false;
  }
  // The result is the view's own answer, so false can also mean that the call was not sent,
  // without the warning above.
  return view.RPC(UseItem::Name, *target, call.ToArgs());
}

RoomValue::Array UseItemWithPowerFactor::ToArgs() const { return {itemCode, amount}; }
std::optional<UseItemWithPowerFactor> UseItemWithPowerFactor::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 2);
  UseItemWithPowerFactor m;
  m.itemCode = r.Take<uint8_t>();
  m.amount = r.Take<uint8_t>();
  return r.ok() ? std::optional(m) : std::nullopt;
}

RoomValue::Array UseImpulseRPC::ToArgs() const { return {time, localPosition}; }
std::optional<UseImpulseRPC> UseImpulseRPC::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 2);
  UseImpulseRPC m;
  m.time = r.Take<double>();
  m.localPosition = r.Take<Vector2>();
  return r.ok() ? std::optional(m) : std::nullopt;
}

RoomValue::Array DieAnm::ToArgs() const { return {deathReason, distance}; }
std::optional<DieAnm> DieAnm::FromArgs(const RoomValue::Array& args) {
  Reader r(&args, 2);
  DieAnm m;
  m.deathReason = r.Take<uint8_t>();
  m.distance = r.Take<float>();
  return r.ok() ? std::optional(m) : std::nullopt;
}

// --- creation data and properties ---

RoomValue::Array CharacterCreationData::ToData() const {
  // Reading this back needs thisID as int32_t and the other four as uint8_t, in this order.
  return {thisID, cavemanHead, dinosaurHead, cavemanWeapon, dinosaur};
}

std::optional<CharacterCreationData> CharacterCreationData::FromData(const RoomValue::Array& data) {
  Reader r(&data, 5);
  CharacterCreationData m;
  m.thisID = r.Take<int32_t>();
  // Any byte is accepted for the three outfit fields, since kNone (255) is a legal value for them.
  m.cavemanHead = r.Take<uint8_t>();
  m.dinosaurHead = r.Take<uint8_t>();
  m.cavemanWeapon = r.Take<uint8_t>();
  m.dinosaur = r.Take<uint8_t>();
  // ThisID indexes the per-player arrays from 1. The dinosaur byte is the stored identifier + 1,
  // so the starter dinosaur (identifier -1) travels as 0.
  if (!r.ok() || m.thisID < 1) return std::nullopt;
  return m;
}

std::optional<CometCreationData> CometCreationData::FromData(const RoomValue::Array& data) {
  Reader r(&data, 2);
  CometCreationData m;
  // Mirrors ToData in the header: the double time first, then the float factor.
  m.timeToExecute = r.Take<double>();
  m.speedFactor = r.Take<float>();
  return r.ok() ? std::optional(m) : std::nullopt;
}

// Looks the key up without adding it, and returns a copy, so the result does not depend on the
// properties staying alive.
std::optional<int32_t> PingProperty::Read(const RoomProperties& properties) {
  auto it = properties.find(Key);
  if (it == properties.end()) return std::nullopt;
  if (const int32_t* ms = it->second.Get<int32_t>()) return *ms;
  return std::nullopt;
}

}  // namespace zv::net
