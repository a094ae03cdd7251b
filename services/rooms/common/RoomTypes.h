#pragma once
// Plain value types of the room service, shared by the client interface (platform/RoomService.h)
// and the room server: options, room and player records, receivers, caching, remote-call targets,
// return codes and disconnect causes. No runtime dependencies, so the server can use them alone.
#include <cstdint>
#include <string>

#include "services/rooms/common/RoomValue.h"

namespace zv {

// Views of a networked object created by actor a get ids a * kViewIdsPerActor + 1, + 2, ...
inline constexpr int kViewIdsPerActor = 1000;
// Custom event codes are below this; the service's own events use the codes from here on.
inline constexpr uint8_t kFirstReservedEventCode = 200;

enum class ClientState : uint8_t {
  Disconnected,
  Connecting,
  ConnectedToMaster,  // connected and ready; not in a lobby or room
  JoiningLobby,
  JoinedLobby,        // connected and ready; lobby statistics flow
  Joining,            // a join or create is on its way
  Joined,             // in a room
  Leaving,
  Disconnecting,
};

enum class DisconnectCause : uint8_t {
  None,
  DisconnectByClientLogic,  // this client asked for it (Disconnect, LoadMainMenu ...)
  ServerUnreachable,        // the connect did not get through, or no server is configured
  ClientTimeout,
  ServerTimeout,
  DisconnectByServerLogic,  // kicked by the master client, or refused by the server
  InvalidVersion,           // the application version differs from the server's
  ServerFull,
  Exception,                // the transport failed
};

inline const char* DisconnectCauseName(DisconnectCause c) {
  switch (c) {
    case DisconnectCause::None: return "None";
    case DisconnectCause::DisconnectByClientLogic: return "DisconnectByClientLogic";
    case DisconnectCause::ServerUnreachable: return "ServerUnreachable";
    case DisconnectCause::ClientTimeout: return "ClientTimeout";
    case DisconnectCause::ServerTimeout: return "ServerTimeout";
    case DisconnectCause::DisconnectByServerLogic: return "DisconnectByServerLogic";
    case DisconnectCause::InvalidVersion: return "InvalidVersion";
    case DisconnectCause::ServerFull: return "ServerFull";
    case DisconnectCause::Exception: return "Exception";
  }
  return "Unknown";
}

// Return codes of failed joins and creates, with the messages the server sends along.
namespace RoomErrorCode {
inline constexpr int GameFull = 1;           // "Game full"
inline constexpr int GameClosed = 2;         // "Game closed"
inline constexpr int GameDoesNotExist = 3;   // "Game does not exist"
inline constexpr int GameIdAlreadyExists = 4;  // "Game already exists"
inline constexpr int NoRandomMatchFound = 5;   // "No match found"
inline constexpr int InvalidOperation = 6;   // wrong state or arguments
inline constexpr int ServerError = 7;
}  // namespace RoomErrorCode

// Keys under which changes of the built-in room state are reported in OnRoomPropertiesUpdate.
namespace RoomPropertyKey {
inline constexpr const char* IsOpen = "open";            // Bool
inline constexpr const char* IsVisible = "visible";      // Bool
inline constexpr const char* MaxPlayers = "maxPlayers";  // Int32
}  // namespace RoomPropertyKey

// The messages that go with the return codes.
const char* RoomErrorMessage(int returnCode);

struct RoomOptions {
  bool isVisible = true;          // found by random join
  bool isOpen = true;             // accepts joiners
  int maxPlayers = 8;             // 0: no limit
  int playerTtl = 0;              // ms an inactive player keeps the slot
  int emptyRoomTtl = 0;           // ms an empty room is kept
  bool cleanupCacheOnLeave = true;  // a leaver's cached events and networked objects go with it
  bool publishUserId = false;     // other players see each player's user id
  RoomProperties customRoomProperties;
};

struct RoomInfo {
  std::string name;
  bool isOpen = true;
  bool isVisible = true;
  int maxPlayers = 0;
  int playerCount = 0;
  int masterClientId = 0;  // actor number of the master client
  int playerTtl = 0;
  bool cleanupCacheOnLeave = true;
  RoomProperties customProperties;
};

struct RoomPlayer {
  int actorNumber = 0;
  std::string nickName;
  std::string userId;  // empty unless the room publishes user ids
  bool isLocal = false;
  bool isMasterClient = false;
  bool isInactive = false;
  RoomProperties customProperties;
};

// The default lobby's counts.
struct LobbyStatistics {
  int countOfPlayers = 0;          // connected to the service
  int countOfPlayersInRooms = 0;
  int countOfPlayersOnMaster = 0;  // connected and looking for rooms
  int countOfRooms = 0;
};

enum class ReceiverGroup : uint8_t { Others = 0, All = 1, MasterClient = 2 };
enum class EventCaching : uint8_t { DoNotCache = 0, AddToRoomCacheGlobal = 1 };

struct RaiseEventOptions {
  ReceiverGroup receivers = ReceiverGroup::Others;
  EventCaching cachingOption = EventCaching::DoNotCache;
};

struct SendOptions {
  bool reliability = true;
};

struct RoomEvent {
  uint8_t code = 0;
  RoomValue content;
  int sender = 0;  // actor number stamped by the server; 0 for the service itself
};

enum class RpcTarget : uint8_t {
  All = 0,
  Others = 1,
  MasterClient = 2,
  AllBuffered = 3,
  OthersBuffered = 4,
  AllViaServer = 5,
  AllBufferedViaServer = 6,
};

struct RpcInfo {
  int sender = 0;              // actor number of the caller
  double sentServerTime = 0;   // the caller's ServerTime() when it called
};

inline const char* RoomErrorMessage(int returnCode) {
  switch (returnCode) {
    case RoomErrorCode::GameFull: return "Game full";
    case RoomErrorCode::GameClosed: return "Game closed";
    case RoomErrorCode::GameDoesNotExist: return "Game does not exist";
    case RoomErrorCode::GameIdAlreadyExists: return "Game already exists";
    case RoomErrorCode::NoRandomMatchFound: return "No match found";
    case RoomErrorCode::InvalidOperation: return "Invalid operation";
    default: return "Server error";
  }
}

}  // namespace zv
