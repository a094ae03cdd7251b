#pragma once
// The realtime room service as the game sees it.
//
// Threading and timing. Everything is asynchronous and main-thread only. An operation returns at
// once: `false` means it could not even be sent (wrong state, not master, bad argument) and nothing
// will follow; `true` means the answer comes later as a notification. Notifications and received
// events are delivered only inside the service's Pump (the first step of a frame), never from inside
// an operation call, so a handler can call any operation safely. Nothing here blocks a frame.
//
// State. `State()` and the queries built on it (IsConnected, IsConnectedAndReady, InRoom) change
// when the service learns of the change: online when the server's answer is pumped, offline at
// once (the notification still follows in the next pump). `CurrentRoom()`, `LocalPlayer()` and
// `PlayerList()` are the client's copy of the room as last heard.
//
// Players. Each player of a room has an actor number (1, 2, ... in joining order, never reused in
// a room). One player is the master client; when the master leaves or goes inactive the server
// makes the lowest active actor number master, and the master may hand the role over. A player
// who drops out (or leaves with `becomeInactive`) keeps the slot as inactive for the room's player
// time-to-live and may come back; after that the player is removed. `PlayerList()` is sorted by
// actor number and includes inactive players (flagged); `RoomInfo::playerCount` counts the same.
// Master-only operations (kick, master hand-over, room properties, clearing the room cache) are
// refused with `false` on other clients, and the server refuses them again if they get through.
//
// Events. A custom event has a code 0..199 (200 and up are the service's own: remote calls,
// networked creation and destruction) and a payload `RoomValue`, usually an array. Receivers:
// Others (everyone but the sender), All (the sender too: its copy comes back through the service,
// in a later pump, not at once), MasterClient. Caching: DoNotCache, or AddToRoomCacheGlobal: the
// room keeps the event and gives it to every later joiner, in the order the server received it,
// after the room and player properties and before live traffic; it outlives its sender unless the
// room was created with `cleanupCacheOnLeave`, which removes a leaving player's cached events and
// networked objects. `ClearRoomCache()` (master) drops every cached event and buffered call.
// Delivery: reliable (resent until acknowledged, in order) or unreliable. Outgoing traffic leaves
// at the send tick (`SendRate` per second) unless `SendAllOutgoingCommands()` flushes it now.
// The server stamps the sender of everything it relays: `RoomEvent::sender`, `RpcInfo::sender`
// and a networked object's owner are the actor who really sent it.
//
// Remote calls (see NetworkView.h). Targets: All (runs on the caller at once, then on the others
// when it arrives), Others, MasterClient (at once when the caller is master), AllViaServer (goes
// through the server and comes back to the caller too, so every client runs the calls in one
// order), and the buffered forms, which the room also keeps for later joiners until the caller
// leaves. A call to a view this client does not have yet (its scene is still loading) is held
// for a few seconds and delivered when the view appears.
//
// Networked objects. `Instantiate` builds a named template on every client of the room with the
// given creation data; the creator's copy is built at once and returned. Its networked views get
// view ids `creator * kViewIdsPerActor + n`; scene views use ids below kViewIdsPerActor and are
// owned by the room (their IsMine follows the master client). `Destroy` removes the object for all.
//
// Scene sync. With `SetAutomaticallySyncScene(true)` a client follows the scene loads that the
// master makes with `LoadLevel`, also when it joins later.
//
// Clock. `ServerTime()` is the room's shared clock in seconds as a double; online the server's
// time estimated from ping exchanges, offline the local game time (world.time().time).
//
// Offline mode. `SetOfflineMode(true)` makes a local room service: no traffic, connected to the
// "master server" at once, any join or create gives a local room with the local player (actor 1)
// as master; events to All or MasterClient come back in the next pump, to Others go nowhere;
// remote calls follow their targets locally (via-server calls come back in the next pump);
// networked creation builds the template locally with its creation data; ping 0, no resends.
//
// The plain records and enums are in services/rooms/common/RoomTypes.h (shared with the server),
// the value encoding in RoomCodec.h and the service's own in-room messages in RoomProtocol.h there.
// Implementations: services/rooms/client/RoomServiceBase.h carries offline mode, the listener
// registries, views, remote-call dispatch and networked creation for every implementation.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"
#include "platform/World.h"
#include "services/rooms/common/RoomTypes.h"
#include "services/rooms/common/RoomValue.h"

namespace zv {

class NetworkView;

// The service's notifications. A component that wants them derives from this as well and registers
// with AddCallbackTarget; every method has an empty default.
class RoomCallbacks {
 public:
  virtual ~RoomCallbacks() = default;
  virtual void OnConnectedToMaster() {}
  virtual void OnDisconnected(DisconnectCause cause) {}
  virtual void OnJoinedLobby() {}
  virtual void OnLeftLobby() {}
  virtual void OnLobbyStatisticsUpdate(const LobbyStatistics& stats) {}
  virtual void OnCreatedRoom() {}
  virtual void OnCreateRoomFailed(int returnCode, const std::string& message) {}
  virtual void OnJoinedRoom() {}
  virtual void OnJoinRoomFailed(int returnCode, const std::string& message) {}
  virtual void OnJoinRandomFailed(int returnCode, const std::string& message) {}
  virtual void OnLeftRoom() {}
  virtual void OnPlayerEnteredRoom(const RoomPlayer& newPlayer) {}
  virtual void OnPlayerLeftRoom(const RoomPlayer& otherPlayer) {}
  virtual void OnMasterClientSwitched(const RoomPlayer& newMasterClient) {}
  virtual void OnRoomPropertiesUpdate(const RoomProperties& changed) {}
  virtual void OnPlayerPropertiesUpdate(const RoomPlayer& target, const RoomProperties& changed) {}
};

using RoomEventHandler = std::function<void(const RoomEvent&)>;
using RoomListenerId = uint64_t;

// Added to the world as a system (it is pumped at the start of every frame) and found with
// world.GetSystem<RoomService>().
class RoomService : public WorldSystem {
 public:
  ~RoomService() override = default;

  // --- connection ---
  // Connects with the service settings of this implementation; OnConnectedToMaster or
  // OnDisconnected follows. A different application version is refused by the server.
  virtual bool ConnectUsingSettings(std::string_view appVersion) = 0;
  // OnDisconnected(DisconnectByClientLogic) follows, also when already disconnected.
  virtual void Disconnect() = 0;
  virtual ClientState State() const = 0;
  virtual bool IsConnected() const {
    ClientState s = State();
    return s != ClientState::Disconnected && s != ClientState::Connecting;
  }
  virtual bool IsConnectedAndReady() const {
    ClientState s = State();
    return s == ClientState::ConnectedToMaster || s == ClientState::JoinedLobby ||
           s == ClientState::Joined;
  }
  bool InRoom() const { return State() == ClientState::Joined; }
  bool InLobby() const { return State() == ClientState::JoinedLobby; }
  virtual void SetOfflineMode(bool on) = 0;
  virtual bool OfflineMode() const = 0;
  virtual std::string AppVersion() const = 0;

  // Messages per second the client sends, and how often networked views would serialise state.
  virtual void SetSendRate(int perSecond) = 0;
  virtual int SendRate() const = 0;
  virtual void SetSerializationRate(int perSecond) = 0;
  virtual int SerializationRate() const = 0;

  // --- lobby and matchmaking ---
  virtual bool JoinLobby() = 0;
  virtual LobbyStatistics Statistics() const = 0;
  // A random open and visible room of the default lobby whose maximum equals expectedMaxPlayers
  // (0: any); OnJoinedRoom or OnJoinRandomFailed(NoRandomMatchFound, "No match found").
  virtual bool JoinRandomRoom(int expectedMaxPlayers) = 0;
  // OnCreatedRoom and OnJoinedRoom, or OnCreateRoomFailed.
  virtual bool CreateRoom(std::string_view roomName, const RoomOptions& options) = 0;
  // OnJoinedRoom or OnJoinRoomFailed.
  virtual bool JoinRoom(std::string_view roomName) = 0;
  // Joins the room, creating it with the options when it does not exist.
  virtual bool JoinOrCreateRoom(std::string_view roomName, const RoomOptions& options) = 0;
  // Leaves the room; with becomeInactive the slot is kept for the player time-to-live.
  // OnLeftRoom follows.
  virtual bool LeaveRoom(bool becomeInactive = true) = 0;

  // --- the room (master-only where noted) ---
  // nullptr when not in a room.
  virtual const RoomInfo* CurrentRoom() const = 0;
  virtual bool SetRoomOpen(bool open) = 0;              // master
  virtual bool SetRoomVisible(bool visible) = 0;        // master
  virtual bool SetRoomMaxPlayers(int maxPlayers) = 0;   // master
  virtual bool SetRoomProperties(const RoomProperties& changed) = 0;  // master
  // Disconnects a player from the service (kick); master only, not oneself.
  virtual bool CloseConnection(int actorNumber) = 0;
  // Hands the master client role to another player; master only.
  virtual bool SetMasterClient(int actorNumber) = 0;

  // --- players ---
  // The local player; actor number 0 while not in a room.
  virtual const RoomPlayer& LocalPlayer() const = 0;
  virtual bool IsMasterClient() const = 0;
  // Every player of the room sorted by actor number; empty while not in a room.
  virtual std::vector<RoomPlayer> PlayerList() const = 0;
  // The player of that actor number in the current room, or nullptr.
  virtual const RoomPlayer* FindPlayer(int actorNumber) const = 0;
  virtual void SetNickName(std::string_view nickName) = 0;
  virtual std::string NickName() const = 0;
  // Merges into the local player's properties; OnPlayerPropertiesUpdate follows on every client.
  virtual bool SetLocalPlayerProperties(const RoomProperties& changed) = 0;

  // --- scene sync ---
  virtual void SetAutomaticallySyncScene(bool on) = 0;
  virtual bool AutomaticallySyncScene() const = 0;
  // The master loads a scene here and every client with scene sync follows; others load locally.
  virtual void LoadLevel(std::string_view sceneName) = 0;
  // The scene the room's master last loaded with LoadLevel (known from the join on); empty when
  // none was loaded or offline.
  virtual std::string RoomSceneName() const { return {}; }

  // --- events ---
  // Code 0..199; false when not in a room or the payload exceeds the event size limit.
  virtual bool RaiseEvent(uint8_t eventCode, const RoomValue& content, const RaiseEventOptions& options,
                          const SendOptions& sendOptions) = 0;
  // Sends the outgoing queue now instead of at the next send tick.
  virtual void SendAllOutgoingCommands() = 0;
  // Drops every cached event and buffered call of the room; master only.
  virtual bool ClearRoomCache() = 0;

  // Every listener receives every custom event and filters by code. A listener ends with its owner
  // (a component or object) or by RemoveEventListener.
  virtual RoomListenerId AddEventListener(Object* owner, RoomEventHandler handler) = 0;
  virtual void RemoveEventListener(RoomListenerId id) = 0;
  // `target` is usually the owner itself (a component deriving from RoomCallbacks).
  virtual void AddCallbackTarget(Object* owner, RoomCallbacks* target) = 0;
  virtual void RemoveCallbackTarget(RoomCallbacks* target) = 0;

  // --- networked objects and views ---
  // Builds the named template at a position and rotation (degrees about z) on every client of the
  // room, in an interest group, with creation data readable from each of its NetworkViews. Returns
  // the local copy, or nullptr when not in a room or the template is unknown.
  virtual GameObject* Instantiate(std::string_view templateName, Vector3 position, float rotation,
                                  uint8_t group, RoomValue::Array data) = 0;
  // Destroys a networked object on every client; allowed to its owner and to the master client.
  virtual bool Destroy(GameObject* networkedObject) = 0;

  // Used by NetworkView: a view registers while it exists, and sends its calls through here.
  virtual void RegisterView(NetworkView& view) = 0;
  virtual void UnregisterView(NetworkView& view) = 0;
  virtual bool SendRpc(NetworkView& view, std::string_view methodName, RpcTarget target,
                       RoomValue::Array args) = 0;
  virtual NetworkView* FindView(int viewId) const = 0;

  // --- clock and connection quality ---
  virtual double ServerTime() const = 0;
  // Round-trip time to the service in ms (0 offline).
  virtual int RoundTripTime() const = 0;
  // Reliable commands resent since the connection started (0 offline); sample it to get a rate.
  virtual int ResentReliableCommands() const = 0;
};

}  // namespace zv
