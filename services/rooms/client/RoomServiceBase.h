#pragma once
// What every room service client shares: the offline mode (a complete local room), the listener
// and callback registries, the notification queue drained in the pump, the networked views,
// remote-call dispatch and networked object creation.
//
// This class on its own is the offline-capable client without a network: offline mode works in
// full, and a connect while offline mode is off reports OnDisconnected(ServerUnreachable). A network
// client derives from it, overrides the operations for the online case and calls the base version
// while OfflineMode() is on; it feeds what it receives through DispatchIncoming and Notify and keeps
// the room copy (room_, players_, local_, state_) up to date.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "services/rooms/common/RoomProtocol.h"

namespace zv {

class RoomServiceBase : public RoomService {
 public:
  explicit RoomServiceBase(World& world);
  ~RoomServiceBase() override;

  // --- RoomService ---
  bool ConnectUsingSettings(std::string_view appVersion) override;
  void Disconnect() override;
  ClientState State() const override { return state_; }
  void SetOfflineMode(bool on) override;
  bool OfflineMode() const override { return offline_; }
  std::string AppVersion() const override { return appVersion_; }
  void SetSendRate(int perSecond) override { sendRate_ = perSecond > 0 ? perSecond : 1; }
  int SendRate() const override { return sendRate_; }
  void SetSerializationRate(int perSecond) override { serializationRate_ = perSecond > 0 ? perSecond : 1; }
  int SerializationRate() const override { return serializationRate_; }

  bool JoinLobby() override;
  LobbyStatistics Statistics() const override;
  bool JoinRandomRoom(int expectedMaxPlayers) override;
  bool CreateRoom(std::string_view roomName, const RoomOptions& options) override;
  bool JoinRoom(std::string_view roomName) override;
  bool JoinOrCreateRoom(std::string_view roomName, const RoomOptions& options) override;
  bool LeaveRoom(bool becomeInactive = true) override;

  const RoomInfo* CurrentRoom() const override { return InRoom() ? &room_ : nullptr; }
  bool SetRoomOpen(bool open) override;
  bool SetRoomVisible(bool visible) override;
  bool SetRoomMaxPlayers(int maxPlayers) override;
  bool SetRoomProperties(const RoomProperties& changed) override;
  bool CloseConnection(int actorNumber) override;
  bool SetMasterClient(int actorNumber) override;

  const RoomPlayer& LocalPlayer() const override { return local_; }
  bool IsMasterClient() const override;
  std::vector<RoomPlayer> PlayerList() const override;
  const RoomPlayer* FindPlayer(int actorNumber) const override;
  void SetNickName(std::string_view nickName) override;
  std::string NickName() const override { return local_.nickName; }
  bool SetLocalPlayerProperties(const RoomProperties& changed) override;

  void SetAutomaticallySyncScene(bool on) override { syncScene_ = on; }
  bool AutomaticallySyncScene() const override { return syncScene_; }
  void LoadLevel(std::string_view sceneName) override;

  bool RaiseEvent(uint8_t eventCode, const RoomValue& content, const RaiseEventOptions& options,
                  const SendOptions& sendOptions) override;
  void SendAllOutgoingCommands() override {}
  bool ClearRoomCache() override;

  RoomListenerId AddEventListener(Object* owner, RoomEventHandler handler) override;
  void RemoveEventListener(RoomListenerId id) override;
  void AddCallbackTarget(Object* owner, RoomCallbacks* target) override;
  void RemoveCallbackTarget(RoomCallbacks* target) override;

  GameObject* Instantiate(std::string_view templateName, Vector3 position, float rotation,
                          uint8_t group, RoomValue::Array data) override;
  bool Destroy(GameObject* networkedObject) override;

  void RegisterView(NetworkView& view) override;
  void UnregisterView(NetworkView& view) override;
  bool SendRpc(NetworkView& view, std::string_view methodName, RpcTarget target,
               RoomValue::Array args) override;
  NetworkView* FindView(int viewId) const override;

  double ServerTime() const override;
  int RoundTripTime() const override { return 0; }
  int ResentReliableCommands() const override { return 0; }

  // --- WorldSystem ---
  void Pump(World& world) override;

  // Seconds a remote call to a view that does not exist yet waits for it.
  static constexpr double kPendingRpcSeconds = 10.0;

 protected:
  World& world() const { return world_; }

  // Runs `call` on every live callback target in the next pump (or in this one when called from
  // the transport inside the pump, before the queue is drained).
  void Notify(std::function<void(RoomCallbacks&)> call);
  // Runs `work` in the next pump.
  void Defer(std::function<void()> work);
  // Hands a received event to the game: custom codes to the listeners, the reserved codes to the
  // remote-call, creation and destruction handling. Malformed reserved events are dropped with a
  // warning. Call it from inside the pump.
  void DispatchIncoming(const RoomEvent& event);
  // Hook for a transport: receive and queue what arrived. Runs first in every pump.
  virtual void PumpTransport() {}

  // Builds a networked object here with fresh view ids for `owner`; fills `call` with what the
  // others need to build their copy. nullptr (and a warning) when the template is unknown.
  GameObject* InstantiateLocal(std::string_view templateName, Vector3 position, float rotation,
                               uint8_t group, RoomValue::Array data, InstantiateCall& call);
  // Builds the copy of an object another client created.
  GameObject* CreateRemoteObject(const InstantiateCall& call, int sender);
  // Destroys the networked object whose first view id is given; false when unknown.
  bool DestroyNetworkedObject(int firstViewId);
  // Removes the networked objects created by an actor (a leaver, with cache cleanup).
  void DestroyObjectsOf(int actorNumber);
  // Removes every networked object (leaving the room).
  void DestroyAllNetworkedObjects();
  // The first view id of the networked object owning `obj`, or 0.
  int FirstViewIdOf(GameObject* obj) const;
  // Runs a call on the local view (or holds it until the view appears).
  void RunRpc(const RpcCall& call, int sender);

  // The offline room.
  void EnterOfflineRoom(std::string_view name, const RoomOptions& options, bool created);
  void LeaveRoomState();

  World& world_;
  bool offline_ = false;
  ClientState state_ = ClientState::Disconnected;
  std::string appVersion_;
  int sendRate_ = 20;
  int serializationRate_ = 10;
  bool syncScene_ = false;
  RoomInfo room_;
  std::map<int, RoomPlayer> players_;  // by actor number, local included
  RoomPlayer local_;

 private:
  struct Listener {
    RoomListenerId id = 0;
    std::shared_ptr<LifeToken> owner;  // null: lives until removed
    RoomEventHandler handler;
    bool removed = false;
  };
  struct Target {
    std::shared_ptr<LifeToken> owner;
    RoomCallbacks* target = nullptr;
    bool removed = false;
  };
  struct NetworkedObject {
    Ref<GameObject> object;
    int owner = 0;
    int viewCount = 0;
  };
  struct PendingRpc {
    RpcCall call;
    int sender = 0;
    double deadline = 0;  // real time
  };

  bool CheckMaster(const char* what) const;
  bool CheckOfflineRoom(const char* what) const;
  int AllocateViewIds(int owner, int count);
  void PruneNetworkedObjects();
  static bool Alive(const std::shared_ptr<LifeToken>& owner) { return !owner || owner->alive; }

  std::vector<std::shared_ptr<Listener>> listeners_;
  std::vector<std::shared_ptr<Target>> targets_;
  RoomListenerId nextListenerId_ = 1;
  std::vector<std::function<void()>> queue_;
  std::map<int, NetworkView*> views_;
  std::map<int, NetworkedObject> networked_;  // by first view id
  std::vector<PendingRpc> pendingRpcs_;
  int nextViewSeq_ = 1;
};

// The room service the game runs on when no network client is wired: offline mode is complete, a
// connect while offline mode is off reports OnDisconnected(ServerUnreachable).
std::unique_ptr<RoomService> MakeOfflineCapableRoomService(World& world);

}  // namespace zv
