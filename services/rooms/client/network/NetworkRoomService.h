#pragma once
// The room service over the network: RoomServiceBase (offline mode, views, calls, networked objects)
// plus a RoomConnection to zidovezi-rooms. Pumped on the main thread; nothing blocks a frame.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/rooms/client/RoomServiceBase.h"
#include "services/rooms/client/network/RoomConnection.h"

namespace zv {

struct NetworkRoomSettings {
  std::string host = "127.0.0.1";
  uint16_t port = 27015;
  std::string userId;  // empty: a random one per service
};

// "HOST:PORT" (or "HOST", port 27015) as given to `zidovezi --rooms`; nullopt when malformed.
std::optional<NetworkRoomSettings> ParseRoomsAddress(std::string_view text);

class NetworkRoomService : public RoomServiceBase, private rooms::ConnectionListener {
 public:
  NetworkRoomService(World& world, NetworkRoomSettings settings);
  ~NetworkRoomService() override;

  bool ConnectUsingSettings(std::string_view appVersion) override;
  void Disconnect() override;
  void SetOfflineMode(bool on) override;

  bool JoinLobby() override;
  LobbyStatistics Statistics() const override;
  bool JoinRandomRoom(int expectedMaxPlayers) override;
  bool CreateRoom(std::string_view roomName, const RoomOptions& options) override;
  bool JoinRoom(std::string_view roomName) override;
  bool JoinOrCreateRoom(std::string_view roomName, const RoomOptions& options) override;
  bool LeaveRoom(bool becomeInactive = true) override;

  bool SetRoomOpen(bool open) override;
  bool SetRoomVisible(bool visible) override;
  bool SetRoomMaxPlayers(int maxPlayers) override;
  bool SetRoomProperties(const RoomProperties& changed) override;
  bool CloseConnection(int actorNumber) override;
  bool SetMasterClient(int actorNumber) override;

  void SetNickName(std::string_view nickName) override;
  bool SetLocalPlayerProperties(const RoomProperties& changed) override;
  void LoadLevel(std::string_view sceneName) override;
  std::string RoomSceneName() const override { return OnlineInRoom() ? roomScene_ : std::string(); }

  bool RaiseEvent(uint8_t eventCode, const RoomValue& content, const RaiseEventOptions& options,
                  const SendOptions& sendOptions) override;
  void SendAllOutgoingCommands() override;
  bool ClearRoomCache() override;

  GameObject* Instantiate(std::string_view templateName, Vector3 position, float rotation, uint8_t group,
                          RoomValue::Array data) override;
  bool Destroy(GameObject* networkedObject) override;
  bool SendRpc(NetworkView& view, std::string_view methodName, RpcTarget target, RoomValue::Array args) override;

  double ServerTime() const override;
  int RoundTripTime() const override;
  int ResentReliableCommands() const override;

  // The rejoin token of the current room (a client that dropped out may come back with it).
  uint64_t RejoinToken() const { return rejoinToken_; }
  // Joins back into the slot kept for this client after it dropped out (within the time-to-live).
  bool RejoinRoom(std::string_view roomName, uint64_t token);
  const NetworkRoomSettings& settings() const { return settings_; }
  // "HOST:PORT" of the server this client talks to: the master, or the game server of its room.
  std::string ServerAddress() const;

 protected:
  void PumpTransport() override;

 private:
  // --- rooms::ConnectionListener ---
  void OnWelcome(const rooms::WelcomeMsg&) override;
  void OnClosed(rooms::RefuseCode code, const std::string& reason, bool wasConnected) override;
  void OnLobbyStats(const rooms::LobbyStatsMsg&) override;
  void OnJoinFailed(const rooms::JoinFailedMsg&) override;
  void OnJoined(const rooms::JoinedMsg&) override;
  void OnJoinComplete() override;
  void OnPlayerJoined(const rooms::PlayerInfo&) override;
  void OnPlayerLeft(const rooms::PlayerLeftMsg&) override;
  void OnMasterChanged(rooms::ActorNumber) override;
  void OnRoomProps(const rooms::RoomPropsChangedMsg&) override;
  void OnPlayerProps(const rooms::PlayerPropsChangedMsg&) override;
  void OnNickname(const rooms::NicknameMsg&) override;
  void OnEvent(rooms::EventInMsg& event, bool reliable) override;
  void OnSceneLoad(const std::string& scene) override;
  void OnLeftRoom(rooms::LeaveReason) override;
  void OnOpError(const rooms::OpErrorMsg&) override;
  void OnMalformed(std::span<const uint8_t> packet) override;
  void OnGoToGameServer(const rooms::GoToGameServerMsg&) override;

  // The hop between the master and the game server of a room.
  void JoinFailedHere(rooms::MsgType op, int code, const std::string& message);
  void ReportJoinFailed(rooms::MsgType op, int code, const std::string& message);
  void ReturnToMaster();
  rooms::HelloMsg Hello() const;

  bool Online() const { return !offline_ && connection_->connected(); }
  bool OnlineInRoom() const { return Online() && state_ == ClientState::Joined; }
  bool OnlineMaster(const char* what);
  bool StartJoin(std::vector<uint8_t> packet);
  RoomPlayer ToPlayer(const rooms::PlayerInfo& p) const;
  void RefreshMasterFlags();
  void SyncScene(const std::string& scene);
  // Hands work to the game in arrival order; held while a synced scene is loading.
  void Deliver(std::function<void()> work);
  void ReleaseHeld();

  NetworkRoomSettings settings_;
  // The master for the lobby and matchmaking, the game server for the life of a room; room
  // operations go to whichever holds the room (a standalone server is both).
  rooms::RoomConnection master_, game_;
  rooms::RoomConnection* connection_ = &master_;
  bool servicingGame_ = false;  // the listener calls come from game_
  bool returning_ = false;      // on the way back to the master after leaving a game server's room
  std::vector<uint8_t> joinPacket_;  // what the master was asked, asked again of the game server
  std::vector<uint8_t> gamePacket_;
  std::string gameAddress_;
  LobbyStatistics stats_;
  ClientState stateBeforeJoin_ = ClientState::ConnectedToMaster;
  uint64_t rejoinToken_ = 0;
  std::string sentNickname_;
  std::string sceneLoading_;
  std::string roomScene_;
  uint64_t sceneRequestFrame_ = 0;
  double heldSince_ = 0;
  bool joinComplete_ = false;
  std::vector<std::function<void()>> held_;
};

std::unique_ptr<NetworkRoomService> MakeNetworkRoomService(World& world, NetworkRoomSettings settings);

}  // namespace zv
