#pragma once
// The messages between the room server and its clients. One ENet packet carries one message: a
// type byte and the fields below. Every decoder checks lengths, ranges and that the packet ends
// where the message ends; a packet that fails is dropped by the receiver and counted.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "services/rooms/protocol/Bytes.h"
#include "services/rooms/protocol/WireValue.h"

namespace zv::rooms {

constexpr uint16_t kProtocolVersion = 1;
constexpr uint8_t kReliableChannel = 0;
constexpr uint8_t kUnreliableChannel = 1;
constexpr uint8_t kChannelCount = 2;

// Decoder limits for names and sizes; servers may set lower ones of their own.
constexpr size_t kMaxNameLength = 64;        // room names, nicknames, user ids, versions, scenes
constexpr size_t kMaxMethodLength = 64;      // remote-call names, template names
constexpr size_t kMaxPayloadBytes = 64 * 1024;
constexpr size_t kMaxProperties = 64;        // keys in one property table
constexpr size_t kMaxPlayersInMessage = 255;

// Actor numbers: 1-based within a room; 0 is "nobody".
using ActorNumber = int32_t;
// Networked views created by a player have ids in that player's own block, so the server can check
// who owns what: owner = viewId / kViewIdsPerActor. Block 0 is the scene's own views.
constexpr uint32_t kViewIdsPerActor = 100000;

enum class MsgType : uint8_t {
  // client to server
  Hello = 1, Ping = 2, JoinLobby = 3, LeaveLobby = 4, CreateRoom = 5, JoinRoom = 6, JoinRandom = 7,
  JoinOrCreate = 8, LeaveRoom = 9, SetRoomProps = 10, SetPlayerProps = 11, RaiseEvent = 12,
  ClearCache = 13, Rpc = 14, Instantiate = 15, Destroy = 16, LoadScene = 17, TransferMaster = 18,
  Kick = 19,
  // server to client
  Welcome = 64, Refused = 65, Pong = 66, LobbyStats = 67, JoinFailed = 68, Joined = 69,
  JoinComplete = 70, PlayerJoined = 71, PlayerLeft = 72, MasterChanged = 73, RoomPropsChanged = 74,
  PlayerPropsChanged = 75, EventIn = 76, RpcIn = 77, Instantiated = 78, Destroyed = 79,
  SceneLoad = 80, LeftRoom = 81, OpError = 82,
};

// Why a connection was refused or ended; the number also travels as ENet's disconnect data.
enum class RefuseCode : uint8_t {
  None = 0, ProtocolVersion = 1, AppVersion = 2, ServerFull = 3, Malformed = 4, Flooding = 5,
  HelloTimeout = 6, Shutdown = 7, BadHello = 8,
};

// Join failures, each with its message text.
enum class JoinError : uint8_t {
  None = 0, GameClosed = 1, GameFull = 2, GameDoesNotExist = 3, GameAlreadyExists = 4,
  NoMatchFound = 5, TooManyRooms = 6, InvalidOptions = 7, AlreadyInRoom = 8, NotReady = 9,
};
const char* JoinErrorMessage(JoinError e);

// Operation errors (refused operations that are not joins).
enum class OpErrorCode : uint8_t {
  NotInRoom = 1, NotMaster = 2, NotOwner = 3, NoSuchActor = 4, TooLarge = 5, CacheFull = 6,
  InvalidValue = 7,
};
const char* OpErrorMessage(OpErrorCode e);

enum class Receivers : uint8_t { Others = 0, All = 1, MasterClient = 2 };
enum class EventCaching : uint8_t {
  None = 0,
  AddToRoomCache = 1,        // kept for joiners; removed with its sender when the room cleans up
  AddToRoomCacheGlobal = 2,  // kept for joiners, also after its sender has left
};
enum class RpcTarget : uint8_t {
  All = 0, Others = 1, AllViaServer = 2, AllBuffered = 3, AllViaServerBuffered = 4, OthersBuffered = 5,
};
bool IsBuffered(RpcTarget t);
bool IsViaServer(RpcTarget t);
// What ClearCache removes; the default clears everything.
enum CacheScope : uint8_t { kCacheEvents = 1, kCacheRpcs = 2, kCacheObjects = 4, kCacheAll = 7 };
enum class LeaveReason : uint8_t { Requested = 0, Kicked = 1 };

// One property: its key and its value already encoded (a null value removes the key).
struct Property {
  std::string key;
  std::vector<uint8_t> value;
  bool operator==(const Property&) const = default;
};
using PropertyList = std::vector<Property>;
bool IsNullValue(std::span<const uint8_t> encoded);

struct RoomOptions {
  bool visible = true;
  bool open = true;
  uint8_t maxPlayers = 8;           // 0: the server's limit
  uint32_t playerTtlMs = 0;         // an actor who drops out keeps the slot as inactive this long
  bool cleanupCacheOnLeave = true;  // a leaving actor's cached events and objects go with it
  bool publishUserId = false;
  bool operator==(const RoomOptions&) const = default;
};

struct PlayerInfo {
  ActorNumber actor = 0;
  std::string nickname;
  std::string userId;  // empty unless the room publishes user ids
  bool active = true;
  PropertyList properties;
};

// --- client to server ---
struct HelloMsg { uint16_t protocol = kProtocolVersion; std::string appVersion, nickname, userId; };
struct PingMsg { double clientTime = 0; };
struct CreateRoomMsg { std::string name; RoomOptions options; PropertyList properties; };
struct JoinRoomMsg { std::string name; uint64_t rejoinToken = 0; };
struct JoinRandomMsg { uint8_t expectedMaxPlayers = 0; };
struct LeaveRoomMsg { bool becomeInactive = false; };
struct SetRoomPropsMsg {
  std::optional<bool> open, visible;
  std::optional<uint8_t> maxPlayers;
  PropertyList properties;
};
struct SetPlayerPropsMsg { PropertyList properties; };
struct RaiseEventMsg {
  uint8_t code = 0;
  Receivers receivers = Receivers::Others;
  EventCaching caching = EventCaching::None;
  std::vector<uint8_t> payload;
};
struct ClearCacheMsg { uint8_t scope = kCacheAll; };
struct RpcMsg { uint32_t viewId = 0; std::string method; RpcTarget target = RpcTarget::All; std::vector<uint8_t> args; };
struct InstantiateMsg {
  uint32_t viewId = 0;
  std::string prefab;
  WireVec3 position;
  float rotation = 0;
  uint8_t group = 0;
  std::vector<uint8_t> data;
};
struct DestroyMsg { uint32_t viewId = 0; };
struct LoadSceneMsg { std::string scene; };
struct ActorMsg { ActorNumber actor = 0; };  // TransferMaster, Kick

// --- server to client ---
struct WelcomeMsg { uint32_t connectionId = 0; double serverTime = 0; };
struct RefusedMsg { RefuseCode code = RefuseCode::None; std::string reason; };
struct PongMsg { double clientTime = 0, serverTime = 0; };
struct LobbyStatsMsg { uint32_t players = 0, playersInRooms = 0, playersLooking = 0, rooms = 0; };
struct JoinFailedMsg { MsgType op = MsgType::JoinRoom; JoinError code = JoinError::None; std::string message; };
struct JoinedMsg {
  std::string roomName;
  ActorNumber actor = 0;
  uint64_t rejoinToken = 0;
  bool created = false;
  RoomOptions options;
  PropertyList properties;
  ActorNumber master = 0;
  std::string scene;
  double serverTime = 0;
  std::vector<PlayerInfo> players;
};
struct PlayerLeftMsg { ActorNumber actor = 0; bool inactive = false; };
struct RoomPropsChangedMsg {
  bool open = true, visible = true;
  uint8_t maxPlayers = 0;
  PropertyList properties;  // only the keys that changed
  ActorNumber by = 0;
};
struct PlayerPropsChangedMsg { ActorNumber actor = 0; PropertyList properties; };
struct EventInMsg { ActorNumber sender = 0; uint8_t code = 0; std::vector<uint8_t> payload; };
struct RpcInMsg { ActorNumber sender = 0; uint32_t viewId = 0; std::string method; std::vector<uint8_t> args; double serverTime = 0; };
struct InstantiatedMsg { ActorNumber owner = 0; InstantiateMsg object; double serverTime = 0; };
struct LeftRoomMsg { LeaveReason reason = LeaveReason::Requested; };
struct OpErrorMsg { MsgType op = MsgType::Ping; OpErrorCode code = OpErrorCode::NotInRoom; std::string message; };

// Encoders: the whole packet, type byte first.
std::vector<uint8_t> Encode(const HelloMsg&);
std::vector<uint8_t> Encode(const PingMsg&);
std::vector<uint8_t> EncodeEmpty(MsgType type);  // JoinLobby, LeaveLobby, JoinComplete
std::vector<uint8_t> Encode(const CreateRoomMsg&, MsgType type = MsgType::CreateRoom);  // or JoinOrCreate
std::vector<uint8_t> Encode(const JoinRoomMsg&);
std::vector<uint8_t> Encode(const JoinRandomMsg&);
std::vector<uint8_t> Encode(const LeaveRoomMsg&);
std::vector<uint8_t> Encode(const SetRoomPropsMsg&);
std::vector<uint8_t> Encode(const SetPlayerPropsMsg&);
std::vector<uint8_t> Encode(const RaiseEventMsg&);
std::vector<uint8_t> Encode(const ClearCacheMsg&);
std::vector<uint8_t> Encode(const RpcMsg&);
std::vector<uint8_t> Encode(const InstantiateMsg&);
std::vector<uint8_t> Encode(const DestroyMsg&, MsgType type = MsgType::Destroy);  // or Destroyed
std::vector<uint8_t> Encode(const LoadSceneMsg&, MsgType type = MsgType::LoadScene);  // or SceneLoad
std::vector<uint8_t> Encode(const ActorMsg&, MsgType type);  // TransferMaster, Kick, MasterChanged
std::vector<uint8_t> Encode(const WelcomeMsg&);
std::vector<uint8_t> Encode(const RefusedMsg&);
std::vector<uint8_t> Encode(const PongMsg&);
std::vector<uint8_t> Encode(const LobbyStatsMsg&);
std::vector<uint8_t> Encode(const JoinFailedMsg&);
std::vector<uint8_t> Encode(const JoinedMsg&);
std::vector<uint8_t> Encode(const PlayerInfo&);  // PlayerJoined
std::vector<uint8_t> Encode(const PlayerLeftMsg&);
std::vector<uint8_t> Encode(const RoomPropsChangedMsg&);
std::vector<uint8_t> Encode(const PlayerPropsChangedMsg&);
std::vector<uint8_t> Encode(const EventInMsg&);
std::vector<uint8_t> Encode(const RpcInMsg&);
std::vector<uint8_t> Encode(const InstantiatedMsg&);
std::vector<uint8_t> Encode(const LeftRoomMsg&);
std::vector<uint8_t> Encode(const OpErrorMsg&);

// The type byte of a packet, if it has one.
std::optional<MsgType> PeekType(std::span<const uint8_t> packet);

// Decoders take the whole packet (type byte included) and fail on anything malformed.
bool Decode(std::span<const uint8_t> p, HelloMsg&);
bool Decode(std::span<const uint8_t> p, PingMsg&);
bool DecodeEmpty(std::span<const uint8_t> p);
bool Decode(std::span<const uint8_t> p, CreateRoomMsg&);
bool Decode(std::span<const uint8_t> p, JoinRoomMsg&);
bool Decode(std::span<const uint8_t> p, JoinRandomMsg&);
bool Decode(std::span<const uint8_t> p, LeaveRoomMsg&);
bool Decode(std::span<const uint8_t> p, SetRoomPropsMsg&);
bool Decode(std::span<const uint8_t> p, SetPlayerPropsMsg&);
bool Decode(std::span<const uint8_t> p, RaiseEventMsg&);
bool Decode(std::span<const uint8_t> p, ClearCacheMsg&);
bool Decode(std::span<const uint8_t> p, RpcMsg&);
bool Decode(std::span<const uint8_t> p, InstantiateMsg&);
bool Decode(std::span<const uint8_t> p, DestroyMsg&);
bool Decode(std::span<const uint8_t> p, LoadSceneMsg&);
bool Decode(std::span<const uint8_t> p, ActorMsg&);
bool Decode(std::span<const uint8_t> p, WelcomeMsg&);
bool Decode(std::span<const uint8_t> p, RefusedMsg&);
bool Decode(std::span<const uint8_t> p, PongMsg&);
bool Decode(std::span<const uint8_t> p, LobbyStatsMsg&);
bool Decode(std::span<const uint8_t> p, JoinFailedMsg&);
bool Decode(std::span<const uint8_t> p, JoinedMsg&);
bool Decode(std::span<const uint8_t> p, PlayerInfo&);
bool Decode(std::span<const uint8_t> p, PlayerLeftMsg&);
bool Decode(std::span<const uint8_t> p, RoomPropsChangedMsg&);
bool Decode(std::span<const uint8_t> p, PlayerPropsChangedMsg&);
bool Decode(std::span<const uint8_t> p, EventInMsg&);
bool Decode(std::span<const uint8_t> p, RpcInMsg&);
bool Decode(std::span<const uint8_t> p, InstantiatedMsg&);
bool Decode(std::span<const uint8_t> p, LeftRoomMsg&);
bool Decode(std::span<const uint8_t> p, OpErrorMsg&);

// Properties as a table of decoded values, and back.
PropertyList ToProperties(const WireDict& dict);
std::optional<WireDict> FromProperties(const PropertyList& props);

}  // namespace zv::rooms
