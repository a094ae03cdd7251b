#pragma once
// Connection and matchmaking: connects to the room service with the stored network version, brings
// the player into a room (quick play, a new room under a fresh code, or a room by its code) and
// loads the lobby when that happens in the hub. Lives on "_ZidoveziMultiplayer"; the lobby finds it
// there to leave the room.
//
// One request at a time: `Busy()` is true from a matchmaking request until it is answered (joined,
// refused) or the time-out releases it, and while a room is joined. Retries (the panel's one-time
// retry, the re-join of a closed room) wait for that and never leave a room that was just joined.
#include <functional>
#include <string>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"
#include "platform/UI.h"

namespace zv {

class ZidoveziMultiplayer : public Component, public RoomCallbacks {
 public:
  static constexpr const char* kObjectName = "_ZidoveziMultiplayer";
  static constexpr double kTimeOutSeconds = 6.5;
  static constexpr double kRejoinDelay = 3;
  static constexpr int kMaxRejoins = 3;
  // A create refused because the code is taken draws a new code this many times before giving up.
  static constexpr int kMaxCodeRedraws = 3;

  int SendRate = 20;
  int CountFailed = 0;
  std::string LastJoined;
  Ref<GameObject> JoinFailedPanel;
  Ref<Text> Failmessage;
  bool showDebug = false;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;
  void OnGUI() override;

  void QuickMatch();
  void CreateRoom();
  void JoinRoomWithCode(std::string roomcode);
  void LeaveRoom();
  Routine ConnectAgain(std::string roomcode);
  Routine TimeOutWait();
  Routine WaitForOpen();
  void DownloadPlayfabDisplayname();

  // A request is in flight or a room is joined: nothing may start another request meanwhile.
  bool Busy() const;
  // The failure panel with its message (also what the bench reads as the errors a player saw).
  void ShowJoinFailed(const std::string& message);

  void OnConnectedToMaster() override;
  void OnDisconnected(DisconnectCause cause) override;
  void OnJoinedRoom() override;
  void OnJoinRandomFailed(int returnCode, const std::string& message) override;
  void OnJoinRoomFailed(int returnCode, const std::string& message) override;
  void OnCreateRoomFailed(int returnCode, const std::string& message) override;
  void OnLeftRoom() override;

 private:
  RoomService* Rooms() const;
  void Connect();
  // Starts (or restarts) the one time-out of the current request.
  void BeginRequest();
  void EndRequest();
  void Act(const std::string& roomcode);
  void Matchmake(std::string reconnectAs, const std::function<void(RoomService&)>& send);
  bool requesting_ = false;
  int codeRedraws_ = 0;
};

// The room-service nickname: "displayName", or the world's fallback "Varoved#" + a number drawn once
// per start of the game.
std::string RoomNickname(World& world);

}  // namespace zv
