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
#include "services/rooms/common/RoomCodec.h"
#include "services/rooms/common/RoomTypes.h"
#include "services/rooms/common/RoomValue.h"

namespace zv::rooms {

using zv::EventCaching;
using zv::ReceiverGroup;
using zv::RoomOptions;
using zv::RoomProperties;
using zv::RoomValue;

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
// Payloads are room values in the shared encoding (RoomCodec.h). Remote calls, networked creation
// and destruction travel as events with the reserved codes of RoomProtocol.h, which the server
// reads to route, buffer and check them.

enum class MsgType : uint8_t {
  // client to server
  Hello = 1, Ping = 2, JoinLobby = 3, LeaveLobby = 4, CreateRoom = 5, JoinRoom = 6, JoinRandom = 7,
  JoinOrCreate = 8, LeaveRoom = 9, SetRoomProps = 10, SetPlayerProps = 11, RaiseEvent = 12,
  ClearCache = 13, LoadScene = 17, TransferMaster = 18, Kick = 19, SetNickname = 20,
  // game server to master
  RegisterGameServer = 32, GameServerReport = 33,
  // server to client
  Welcome = 64, Refused = 65, Pong = 66, LobbyStats = 67, JoinFailed = 68, Joined = 69,
  JoinComplete = 70, PlayerJoined = 71, PlayerLeft = 72, MasterChanged = 73, RoomPropsChanged = 74,
  PlayerPropsChanged = 75, EventIn = 76, SceneLoad = 80, LeftRoom = 81, OpError = 82,
  NicknameChanged = 83, GoToGameServer = 84,
};

// Why a connection was refused or ended; the number also travels as ENet's disconnect data.
enum class RefuseCode : uint8_t {
  None = 0, ProtocolVersion = 1, AppVersion = 2, ServerFull = 3, Malformed = 4, Flooding = 5,
  HelloTimeout = 6, Shutdown = 7, BadHello = 8, Kicked = 9,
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

// What ClearCache removes: cached events and buffered calls by default; objects on request.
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

struct WireRoomOptions {
  bool visible = true;
  bool open = true;
  uint8_t maxPlayers = 8;           // 0: the server's limit
  uint32_t playerTtlMs = 0;         // an actor who drops out keeps the slot as inactive this long
  uint32_t emptyRoomTtlMs = 0;      // an empty room is kept this long
  bool cleanupCacheOnLeave = true;  // a leaving actor's cached events and objects go with it
  bool publishUserId = false;
  bool operator==(const WireRoomOptions&) const = default;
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
struct CreateRoomMsg { std::string name; WireRoomOptions options; PropertyList properties; };
struct JoinRoomMsg { std::string name; uint64_t rejoinToken = 0; };
struct JoinRandomMsg { uint8_t expectedMaxPlayers = 0; };
struct LeaveRoomMsg { bool becomeInactive = false; };
struct SetRoomPropsMsg {
  std::optional<bool> open, visible;
  std::optional<uint8_t> maxPlayers;
  PropertyList properties;
};
struct SetPlayerPropsMsg { PropertyList properties; };
// The receivers and caching of a reserved-code event are the server's to decide.
struct RaiseEventMsg {
  uint8_t code = 0;
  ReceiverGroup receivers = ReceiverGroup::Others;
  EventCaching caching = EventCaching::DoNotCache;
  std::vector<uint8_t> payload;  // an encoded room value; empty for none
};
struct ClearCacheMsg { uint8_t scope = kCacheEvents | kCacheRpcs; };
struct LoadSceneMsg { std::string scene; };
struct ActorMsg { ActorNumber actor = 0; };  // TransferMaster, Kick
struct NicknameMsg { ActorNumber actor = 0; std::string nickname; };  // SetNickname (actor unused), NicknameChanged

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
  WireRoomOptions options;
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
struct LeftRoomMsg { LeaveReason reason = LeaveReason::Requested; };
struct OpErrorMsg { MsgType op = MsgType::Ping; OpErrorCode code = OpErrorCode::NotInRoom; std::string message; };

// --- between the master and its game servers ---
// A game server says where players reach it and how many it takes; the key is the cluster's
// shared secret (a master without one takes game servers from its own machine only).
struct RegisterGameServerMsg { std::string host; uint16_t port = 0; uint32_t capacity = 0; std::string key; };
// One room as the master's directory sees it.
struct RoomEntry {
  std::string name;
  bool open = true, visible = true;
  uint8_t maxPlayers = 0, players = 0;
  bool operator==(const RoomEntry&) const = default;
};
// The rooms that changed since the last report and those that closed, with the server's load.
struct GameServerReportMsg {
  uint32_t players = 0, playersInRooms = 0;
  std::vector<RoomEntry> changed;
  std::vector<std::string> closed;
};
// The master sends a joining player on to the game server of the room: the client connects there
// and asks again (`op`) for `roomName`, which the master picked for random joins and unnamed rooms.
// An empty host is the master's own host, as the client reached it.
struct GoToGameServerMsg { MsgType op = MsgType::JoinRoom; std::string host; uint16_t port = 0; std::string roomName; };
constexpr size_t kMaxRoomsInReport = 4096;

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
std::vector<uint8_t> Encode(const LoadSceneMsg&, MsgType type = MsgType::LoadScene);  // or SceneLoad
std::vector<uint8_t> Encode(const ActorMsg&, MsgType type);  // TransferMaster, Kick, MasterChanged
std::vector<uint8_t> Encode(const NicknameMsg&, MsgType type);  // SetNickname, NicknameChanged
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
std::vector<uint8_t> Encode(const LeftRoomMsg&);
std::vector<uint8_t> Encode(const OpErrorMsg&);
std::vector<uint8_t> Encode(const RegisterGameServerMsg&);
std::vector<uint8_t> Encode(const GameServerReportMsg&);
std::vector<uint8_t> Encode(const GoToGameServerMsg&);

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
bool Decode(std::span<const uint8_t> p, LoadSceneMsg&);
bool Decode(std::span<const uint8_t> p, ActorMsg&);
bool Decode(std::span<const uint8_t> p, NicknameMsg&);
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
bool Decode(std::span<const uint8_t> p, LeftRoomMsg&);
bool Decode(std::span<const uint8_t> p, OpErrorMsg&);
bool Decode(std::span<const uint8_t> p, RegisterGameServerMsg&);
bool Decode(std::span<const uint8_t> p, GameServerReportMsg&);
bool Decode(std::span<const uint8_t> p, GoToGameServerMsg&);

// Properties as a table of values, and back; nullopt when a value does not decode.
PropertyList ToProperties(const RoomProperties& props);
std::optional<RoomProperties> FromProperties(const PropertyList& props);
// Options of the interface on the wire, and back.
WireRoomOptions ToWire(const RoomOptions& o);

}  // namespace zv::rooms
