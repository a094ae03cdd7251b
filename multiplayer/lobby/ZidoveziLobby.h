#pragma once
// The room lobby on "_LobbyLogic": the player list, the room code and count, the host's controls
// (visibility, kick, promote, play), the auto-start of public rooms, the idle check and the start
// of the match (StartCountdown, then MatchStart from the host).
//
// Only the room's current master client is obeyed: a StartCountdown from anyone else is ignored.
// A start is requested once per lobby (the play button, a full room and the countdown can all ask),
// and a host who leaves between StartCountdown and MatchStart leaves the start to the new master.
#include <string>
#include <vector>

#include "multiplayer/lobby/MatchTexts.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"
#include "platform/UI.h"

namespace zv {

class ZidoveziMultiplayer;
class AfkCheckPanel;
class PlayerListItem;

class ZidoveziLobby : public Component, public RoomCallbacks {
 public:
  static constexpr const char* kObjectName = "_LobbyLogic";
  static constexpr int kFullRoom = 8;
  static constexpr double kCountdownSeconds = 10;
  static constexpr double kJoiningSeconds = 2;

  std::vector<RoomPlayer> playersInRoom;
  RoomProperties _customProperties;
  bool GameStarted = false;
  bool countingDown = false;
  bool someonejoining = false;
  bool startingAsFiveTimerIsRunning = false;
  float timeToGameStartLeft = 10;
  Ref<ZidoveziMultiplayer> mp;

  // Interface elements (set with the scene).
  Ref<Text> roomCodeText, playerCountText;
  Ref<GameObject> listContainer;
  std::string rowTemplate = "PlayerListItem";
  Ref<GameObject> settingsPanel;
  Ref<GameObject> messageObject;
  Ref<Text> messageText;
  Ref<Toggle> visibilityToggle;
  Ref<Text> visibilityText;
  Ref<Button> playButton;
  Ref<AfkCheckPanel> afkPanel;
  Ref<GameObject> addBotButton;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  void LateUpdate() override;

  void StartGame();
  void ChangeLobbyFill(bool value);
  void ShowSettings(bool showing);
  void LeaveRoom();
  // Kick and promote act on the actor number; the by-name forms refuse a name two players share.
  void KickPlayer(int actorNumber);
  void PromotePlayer(int actorNumber);
  void KickPlayerByName(const std::string& name);
  void PromotePlayerByName(const std::string& name);
  void CheckIfConnected();
  void AddBot();

  // The lobby's one message line: persistent (until the match starts or the host role is lost) or
  // for 3 s.
  void ShowMessage(std::string text, bool persistent);
  std::string CurrentMessage() const;
  bool IsHost() const;
  bool StartRequested() const { return startRequested_; }
  bool CanStart() const;

  void OnPlayerEnteredRoom(const RoomPlayer& newPlayer) override;
  void OnPlayerLeftRoom(const RoomPlayer& otherPlayer) override;
  void OnMasterClientSwitched(const RoomPlayer& newMasterClient) override;
  void OnLeftRoom() override;
  void OnRoomPropertiesUpdate(const RoomProperties& changed) override;

 private:
  RoomService* Rooms() const;
  int RoomPlayerCount() const;
  bool RoomVisible() const;
  void AddPlayer(const RoomPlayer& player);
  void LobbyUpdate();
  void RebuildRows();
  void UpdateCount();
  void ApplyVisibilityRule();
  void ApplyPlayButton();
  void AutoStartCheck();
  void IdleCheck();
  void StopCountdown();
  void OnStartCountdown(int sender);
  void PlaySound(const char* name);
  Routine HostGreeting();
  Routine MessageIE(std::string text, bool persistent);
  Routine HostStartIE();
  Routine HideLoadingScreen();
  Routine BackToMain();

  void ShowVisibility(bool visible);
  RoomListenerId listener_ = 0;
  MatchTexts texts_;
  bool startRequested_ = false;
  bool hostStartRunning_ = false;
};

}  // namespace zv
