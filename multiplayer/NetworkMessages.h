#pragma once
// The messages of a match: every custom event, remote call, character creation data and player
// property the game exchanges in a room, each as a typed record that writes itself into a payload
// and reads itself back. A reader refuses a payload of the wrong shape (element count or types, or
// a value outside its stated range) and returns nothing, so handlers never index past a payload.
//
// Element order and types are the wire format shared with every other client: never reorder.
// All times are room-service time (RoomService::ServerTime, seconds).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/NetworkView.h"
#include "platform/RoomService.h"

namespace zv::net {

// How an event travels: receivers, room cache, reliability, and whether the sender flushes its
// outgoing queue right after raising it.
struct EventTraits {
  ReceiverGroup receivers;
  EventCaching caching;
  bool reliable;
  bool flush;
};

// --- value helpers ---

// Horizontal input -1..1 as whole tenths plus 10 (0..20): truncate(input * 10 + 10).
uint8_t InputToByte(float input);
// The receiver's side: (byte - 10) / 10.
float InputFromByte(uint8_t b);

// Item roulette index 0..8 (carrot .. bubble) and the byte `UseItem` carries (index + 9).
inline constexpr uint8_t kFirstItemCode = 9;
inline constexpr uint8_t kLastItemCode = 17;
inline constexpr uint8_t RouletteToItemCode(int rouletteIndex) { return uint8_t(rouletteIndex + kFirstItemCode); }
inline constexpr int ItemCodeToRoulette(uint8_t itemCode) { return int(itemCode) - kFirstItemCode; }

// --- custom events ---

// Code 1: the owner's character state, sent periodically.
struct MovementState {
  static constexpr uint8_t Code = 1;
  static constexpr EventTraits Traits{ReceiverGroup::Others, EventCaching::DoNotCache, false, true};
  double time = 0;
  float velocityX = 0;
  float velocityY = 0;
  float localX = 0;
  float localY = 0;
  Vector3 positionDelta;
  uint8_t input = 10;    // InputToByte
  bool facingRight = true;
  int32_t emeralds = 0;  // eighths of an emerald; receivers divide by 8
  int32_t ping = 0;      // ms
  int32_t resentCommands = 0;  // during the last 1.2 s

  RoomValue ToPayload() const;
  static std::optional<MovementState> FromPayload(const RoomValue& payload);
  bool operator==(const MovementState&) const = default;
};

// Code 2: the owner's input when it or the state changed.
struct MovementInput {
  static constexpr uint8_t Code = 2;
  static constexpr EventTraits Traits{ReceiverGroup::Others, EventCaching::DoNotCache, false, true};
  double time = 0;       // scheduled time of the input
  float velocityX = 0;   // input × 2.5
  float velocityY = 0;
  float localX = 0;
  float localY = 0;
  bool jump = false;
  Vector3 positionDelta;
  uint8_t input = 10;    // InputToByte
  int16_t platformChange = 0;  // 0 none, 1 left its platform, n >= 2 on moving platform n - 2
  bool facingRight = true;

  // Reliable when jumping, crouching (not carried) or changing platform, otherwise unreliable.
  bool Reliable(bool crouch) const { return jump || crouch || platformChange != 0; }
  RoomValue ToPayload() const;
  static std::optional<MovementInput> FromPayload(const RoomValue& payload);
  bool operator==(const MovementInput&) const = default;
};

// Code 4: a single double, not an array. Receivers take no action.
struct InputStartTime {
  static constexpr uint8_t Code = 4;
  static constexpr EventTraits Traits{ReceiverGroup::Others, EventCaching::DoNotCache, true, true};
  double time = 0;

  RoomValue ToPayload() const;
  static std::optional<InputStartTime> FromPayload(const RoomValue& payload);
  bool operator==(const InputStartTime&) const = default;
};

// Code 6: a single 16-bit int. Never raised; receivers take no action.
struct GadgetUse {
  static constexpr uint8_t Code = 6;
  static constexpr EventTraits Traits{ReceiverGroup::Others, EventCaching::DoNotCache, true, false};
  int16_t value = 0;

  RoomValue ToPayload() const;
  static std::optional<GadgetUse> FromPayload(const RoomValue& payload);
  bool operator==(const GadgetUse&) const = default;
};

// Code 7: a pack of the level from the master client, kept for later joiners.
struct LevelChunk {
  static constexpr uint8_t Code = 7;
  static constexpr EventTraits Traits{ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal, true, false};
  double time = 0;
  RoomValue::Bytes itemBoxDecisions;  // every decision so far, one per item box or egg holder
  RoomValue::Bytes chunk;             // [chunk number, level part index, level part index, ...]
  float lengthToWait = 0;
  int32_t stageGroup = 0;
  int32_t stage = 0;

  uint8_t ChunkNumber() const { return chunk.empty() ? 0 : chunk[0]; }
  std::vector<uint8_t> Parts() const {
    return chunk.size() > 1 ? std::vector<uint8_t>(chunk.begin() + 1, chunk.end()) : std::vector<uint8_t>{};
  }
  RoomValue ToPayload() const;
  // Also refuses an empty chunk array (it must hold at least the chunk number).
  static std::optional<LevelChunk> FromPayload(const RoomValue& payload);
  bool operator==(const LevelChunk&) const = default;
};

// Code 8, item box form (4 elements).
struct ItemBoxTaken {
  static constexpr uint8_t Code = 8;
  static constexpr EventTraits Traits{ReceiverGroup::Others, EventCaching::DoNotCache, true, true};
  int32_t index = 0;          // in the match object's list of item boxes
  double respawnTime = 0;     // taking time + 10 s
  int32_t collectorThisID = 0;
  uint8_t rouletteStartIndex = 0;

  RoomValue ToPayload() const;
  static std::optional<ItemBoxTaken> FromPayload(const RoomValue& payload);
  // The index (element 1) of either form, for the handler to look up the box or holder first.
  static std::optional<int32_t> ReadIndex(const RoomValue& payload);
  bool operator==(const ItemBoxTaken&) const = default;
};

// Code 8, egg holder form (2 elements: index, 0). The handler only hides the holder.
struct EggTaken {
  static constexpr uint8_t Code = 8;
  static constexpr EventTraits Traits = ItemBoxTaken::Traits;
  int32_t index = 0;

  RoomValue ToPayload() const;
  static std::optional<EggTaken> FromPayload(const RoomValue& payload);
  bool operator==(const EggTaken&) const = default;
};

// Code 25: an emerald was collected; kept for later joiners.
struct EmeraldTaken {
  static constexpr uint8_t Code = 25;
  static constexpr EventTraits Traits{ReceiverGroup::Others, EventCaching::AddToRoomCacheGlobal, true, true};
  double respawnTime = 0;  // collection time + 10 s
  int32_t index = 0;       // in the match object's list of emeralds

  RoomValue ToPayload() const;
  static std::optional<EmeraldTaken> FromPayload(const RoomValue& payload);
  bool operator==(const EmeraldTaken&) const = default;
};

// Code 26: the kinds of a spawner's emeralds, chosen by the master client.
struct EmeraldRarities {
  static constexpr uint8_t Code = 26;
  static constexpr EventTraits Traits{ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal, true, false};
  static constexpr uint8_t kNoEmerald = 4;
  int32_t spawnerId = 0;
  RoomValue::Bytes rarities;  // 0 normal, 1 blue, 2 red, 3 gold, 4 none

  RoomValue ToPayload() const;
  static std::optional<EmeraldRarities> FromPayload(const RoomValue& payload);
  bool operator==(const EmeraldRarities&) const = default;
};

// Code 27: an impulse charge landed (or fell out of the level).
struct ImpulseExplode {
  static constexpr uint8_t Code = 27;
  static constexpr EventTraits Traits{ReceiverGroup::All, EventCaching::DoNotCache, true, true};
  double time = 0;         // landing + 0.6 s
  Vector2 localPosition;
  int32_t platformId = -1; // -1 for none
  int32_t ownerThisID = 0;

  RoomValue ToPayload() const;
  static std::optional<ImpulseExplode> FromPayload(const RoomValue& payload);
  bool operator==(const ImpulseExplode&) const = default;
};

// Code 35: a flytrap snaps.
struct FlytrapSnap {
  static constexpr uint8_t Code = 35;
  static constexpr EventTraits Traits{ReceiverGroup::All, EventCaching::DoNotCache, false, true};
  double time = 0;  // touch + 0.1 s
  int32_t flytrapId = 0;

  RoomValue ToPayload() const;
  static std::optional<FlytrapSnap> FromPayload(const RoomValue& payload);
  bool operator==(const FlytrapSnap&) const = default;
};

// Code 100: the lobby's start; every client moves to the run scene.
struct MatchStart {
  static constexpr uint8_t Code = 100;
  static constexpr EventTraits Traits{ReceiverGroup::All, EventCaching::DoNotCache, true, false};
  std::string roomName;
  uint8_t playerCount = 0;  // the expected player count of the race

  RoomValue ToPayload() const;
  static std::optional<MatchStart> FromPayload(const RoomValue& payload);
  bool operator==(const MatchStart&) const = default;
};

// Code 101: the host started the countdown. No payload.
struct StartCountdown {
  static constexpr uint8_t Code = 101;
  static constexpr EventTraits Traits{ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal, true, false};

  RoomValue ToPayload() const { return RoomValue(); }
  static std::optional<StartCountdown> FromPayload(const RoomValue& payload);
  bool operator==(const StartCountdown&) const = default;
};

// Raises a catalogue event with its traits (flushing when they say so). `reliable` overrides the
// traits' delivery, for MovementInput's Reliable(crouch).
template <class M>
bool Raise(RoomService& rooms, const M& message, std::optional<bool> reliable = std::nullopt) {
  RaiseEventOptions options{M::Traits.receivers, M::Traits.caching};
  SendOptions send{reliable.value_or(M::Traits.reliable)};
  bool ok = rooms.RaiseEvent(M::Code, message.ToPayload(), options, send);
  if (ok && M::Traits.flush) rooms.SendAllOutgoingCommands();
  return ok;
}

// --- remote procedure calls ---

// On the match object.
struct StartGame {
  static constexpr std::string_view Name = "StartGame";
  static constexpr RpcTarget Target = RpcTarget::AllBufferedViaServer;
  double timeToStart = 0;

  RoomValue::Array ToArgs() const;
  static std::optional<StartGame> FromArgs(const RoomValue::Array& args);
  bool operator==(const StartGame&) const = default;
};

struct CountPlaying {
  static constexpr std::string_view Name = "CountPlaying";
  static constexpr RpcTarget Target = RpcTarget::AllBufferedViaServer;
  int32_t actorNumber = 0;

  RoomValue::Array ToArgs() const;
  static std::optional<CountPlaying> FromArgs(const RoomValue::Array& args);
  bool operator==(const CountPlaying&) const = default;
};

struct GameStartTimeF {
  static constexpr std::string_view Name = "GameStartTimeF";
  static constexpr RpcTarget Target = RpcTarget::AllBuffered;
  double time = 0;

  RoomValue::Array ToArgs() const;
  static std::optional<GameStartTimeF> FromArgs(const RoomValue::Array& args);
  bool operator==(const GameStartTimeF&) const = default;
};

// On the match UI.
struct StartNextGame {
  static constexpr std::string_view Name = "StartNextGame";
  static constexpr RpcTarget Target = RpcTarget::Others;
  double timeToStart = 0;
  bool activePlayersRemain = false;

  RoomValue::Array ToArgs() const;
  static std::optional<StartNextGame> FromArgs(const RoomValue::Array& args);
  bool operator==(const StartNextGame&) const = default;
};

struct GameOver {
  static constexpr std::string_view Name = "GameOver";
  static constexpr RpcTarget Target = RpcTarget::All;
  float winnerDistance = 0;  // world units
  int32_t winnerThisID = 0;

  RoomValue::Array ToArgs() const;
  static std::optional<GameOver> FromArgs(const RoomValue::Array& args);
  bool operator==(const GameOver&) const = default;
};

struct GameOverDiedBefore {
  static constexpr std::string_view Name = "GameOverDiedBefore";
  static constexpr RpcTarget Target = RpcTarget::All;

  RoomValue::Array ToArgs() const { return {}; }
  static std::optional<GameOverDiedBefore> FromArgs(const RoomValue::Array& args);
  bool operator==(const GameOverDiedBefore&) const = default;
};

// On a player's character.
struct UseItem {
  static constexpr std::string_view Name = "UseItem";
  uint8_t itemCode = kFirstItemCode;  // 9..17

  // Carrot, balloons, umbrella, double jump and bubble go to the others (the owner runs its own
  // effect directly), lightning to all, invert to all via server. Impulse (14) and emeralds (16)
  // have calls of their own and no target here.
  static std::optional<RpcTarget> TargetFor(uint8_t itemCode);
  RoomValue::Array ToArgs() const;
  // Refuses codes outside 9..17.
  static std::optional<UseItem> FromArgs(const RoomValue::Array& args);
  bool operator==(const UseItem&) const = default;
};

struct UseItemWithPowerFactor {
  static constexpr std::string_view Name = "UseItemWithPowerFactor";
  static constexpr RpcTarget Target = RpcTarget::All;
  static constexpr uint8_t kEmeraldsItemCode = 16;
  uint8_t itemCode = kEmeraldsItemCode;
  uint8_t amount = 0;  // emeralds

  RoomValue::Array ToArgs() const;
  static std::optional<UseItemWithPowerFactor> FromArgs(const RoomValue::Array& args);
  bool operator==(const UseItemWithPowerFactor&) const = default;
};

struct UseImpulseRPC {
  static constexpr std::string_view Name = "UseImpulseRPC";
  static constexpr RpcTarget Target = RpcTarget::All;
  double time = 0;  // call time + 0.05 s
  Vector2 localPosition;

  RoomValue::Array ToArgs() const;
  static std::optional<UseImpulseRPC> FromArgs(const RoomValue::Array& args);
  bool operator==(const UseImpulseRPC&) const = default;
};

struct DieAnm {
  static constexpr std::string_view Name = "DieAnm";
  static constexpr RpcTarget Target = RpcTarget::AllViaServer;
  uint8_t deathReason = 0;  // 1 fall, 2 comet, 3 lava, 4 zone, 5 cactus, 6 flytrap
  float distance = 0;       // world units

  RoomValue::Array ToArgs() const;
  static std::optional<DieAnm> FromArgs(const RoomValue::Array& args);
  bool operator==(const DieAnm&) const = default;
};

// Calls a catalogue remote method on a view with its target.
template <class R>
bool Call(NetworkView& view, const R& call) {
  return view.RPC(R::Name, R::Target, call.ToArgs());
}
// UseItem's target depends on the item; false for codes that have no UseItem target.
bool Call(NetworkView& view, const UseItem& call);

// Registers a handler for a catalogue remote method; calls of the wrong shape are dropped with a
// warning instead of reaching the handler.
template <class R>
void OnRpc(NetworkView& view, Object* owner, std::function<void(const R&, const RpcInfo&)> handler) {
  NetworkView* v = &view;
  view.RegisterRpc(owner, std::string(R::Name),
                   [v, handler = std::move(handler)](const RoomValue::Array& args, const RpcInfo& info) {
                     if (auto call = R::FromArgs(args)) {
                       handler(*call, info);
                     } else {
                       v->world().log().Warning("Malformed remote call " + std::string(R::Name) +
                                                " from actor " + std::to_string(info.sender));
                     }
                   });
}

// --- networked creation ---

// What every client reads when its copy of a player's character is created.
struct CharacterCreationData {
  static constexpr uint8_t kNone = 255;
  int32_t thisID = 0;           // 1-based place of the creator in the player list by actor number
  uint8_t cavemanHead = kNone;  // index into the run hub's outfit list
  uint8_t dinosaurHead = kNone;
  uint8_t cavemanWeapon = kNone;
  uint8_t dinosaur = 1;         // selected dinosaur's identifier + 1 (0: the starter dinosaur)

  RoomValue::Array ToData() const;
  static std::optional<CharacterCreationData> FromData(const RoomValue::Array& data);
  bool operator==(const CharacterCreationData&) const = default;
};

// What every client reads when its copy of a comet is created (the master spawns them).
struct CometCreationData {
  double timeToExecute = 0;  // server time at which the comet starts moving
  float speedFactor = 1;     // 1..1.2

  RoomValue::Array ToData() const { return {timeToExecute, speedFactor}; }
  static std::optional<CometCreationData> FromData(const RoomValue::Array& data);
  bool operator==(const CometCreationData&) const = default;
};

// --- player properties ---

// "Ping": the player's round-trip time in ms, written by each client for itself.
struct PingProperty {
  static constexpr const char* Key = "Ping";
  static void Write(RoomProperties& properties, int32_t ms) { properties[Key] = RoomValue(ms); }
  // Missing or of another type: nothing.
  static std::optional<int32_t> Read(const RoomProperties& properties);
};

}  // namespace zv::net
