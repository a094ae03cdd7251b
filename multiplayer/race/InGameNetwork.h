#pragma once
// The network side of a run, on the scene object "Network". In a race it waits for the players
// that MatchStart announced, takes one common start time from the master client (`StartGame`),
// shows the waiting text and the countdown, creates the own character with its creation data,
// turns late arrivals into spectators, reopens the room for spectators after the start and leaves
// for "Main" when the connection is lost. A single-player run uses the offline room service and
// starts at once.
#include <string>
#include <vector>

#include "multiplayer/lobby/MatchTexts.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"

namespace zv {

class MainReferences;
class PlayerReferences;
class Text;

class InGameNetwork : public Component, public RoomCallbacks {
 public:
  // Waiting: polls of the room, and how many before the start goes ahead without everyone.
  static constexpr double kPollSeconds = 0.25;
  static constexpr int kPollAttempts = 32;
  static constexpr double kMasterLead = 6.5;     // the master's start lead
  static constexpr double kNewMasterLead = 5.5;  // lead of a master who took over while waiting
  static constexpr int kMasterWaitAttempts = 8;  // 1 s waits of a non-master for the start
  // A non-master keeps waiting while the master is still in the room (it may still be loading),
  // up to this many further seconds.
  static constexpr int kMasterWaitBound = 30;
  static constexpr double kCountdownSeconds = 3;
  static constexpr int kSpectatorMaxPlayers = 16;
  // Another player's lightning and invert clean up after this long whatever became of them.
  static constexpr double kItemSafeguardSeconds = 8.1;
  static constexpr double kInvertLead = 1.4;  // the invert shows this long before it acts

  enum class StartKind { None, Normal, Fast, Go, Spectator };

  bool IsMultiplayer = false;
  int ExpectedPlayers = 0;
  bool JustSpectator = false;
  double GameStartTimeR = 0;  // room-service seconds; 0 until known
  double StartLead = 0;       // how far ahead the start lay when it arrived (negative: late)
  bool GameStarted = false;
  bool stop = false;
  bool AlreadySpawned = false;
  int AlreadySent = 0;
  int ThisID = 0;  // the own character's 1-based place in the roster; 0 until created
  StartKind StartedAs = StartKind::None;  // how StartGame found this client
  std::vector<int> PlayingPlayerIDs;
  // Actor numbers of the race's players, sorted, as they stood at MatchStart.
  std::vector<int> Roster;
  float GlobalAdditionalInputDelay = 0.05f;
  float StartLocalTimeInRoom = 0;
  std::string ToSpawn = "Player";  // the networked character template
  Ref<MainReferences> mr;
  Ref<GameObject> SpawnedCharacter;
  // The item boxes and egg spots of the level in the order they were built (their index is the
  // box's id in events). The moving platforms are numbered in the world's HazardRegistry.
  std::vector<Ref<GameObject>> AllItems;
  // Another player's lightning darkens the screen around the followed character.
  bool VignetteActive = false;

  // What the player sees while waiting and counting down (scene data; each may be missing).
  Ref<GameObject> WaitForPlayers;
  Ref<Text> WaitingText, PlayersJoinedText;
  Ref<GameObject> GameStartAnm;  // the countdown
  Ref<Text> CountdownText;
  Ref<GameObject> GameStartAnmGo;
  Ref<GameObject> ConnectionErr;

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

  // Called every frame by the hub while a started offline run has no start time yet.
  void MasterClientGameStart();
  // The agreed start; `sender` is the actor whose call it was.
  void StartGame(double TimeToStart, int sender);
  void GameStartTimeF(double time);
  void CountPlaying(int ID);
  double GetWaitTime() const;

  // The lightning and the invert of the player whose character has `ComesFromPlayerWithID` as its
  // ThisID, on every client; started by that character's "UseItem" call (codes 13 and 15).
  void StartUseLightning(int ComesFromPlayerWithID);
  void StartUseInvert(int ComesFromPlayerWithID);
  Routine UseLightning(int ComesFromPlayerWithID);
  Routine UseInvert(int ComesFromPlayerWithID);

  void OnDisconnected(DisconnectCause cause) override;
  void OnMasterClientSwitched(const RoomPlayer& newMasterClient) override;

 private:
  MatchTexts texts_;
  RoomService* Rooms() const;
  double Now() const;
  void SendStartGame(double time);
  void ShowWaiting(bool on);
  void LeaveToMain();
  int RosterPlace(int actorNumber) const;
  // The characters of a cast: the caster's and everyone else's.
  struct Cast {
    Ref<PlayerReferences> caster;
    std::vector<Ref<PlayerReferences>> others;
    bool casterIsMe = false;
  };
  Cast SplitPlayers(int casterId) const;
  void SetLocalControlsInverted(bool on);
  // One per caster, so that a second caster's cast cannot lose the first one's cleanup.
  Routine LightningSafeguard(Cast cast);
  Routine InvertSafeguard(Cast cast);
  std::vector<Ref<PlayerReferences>> lightningShown_, invertShown_;  // by the running cast
  int lightningCaster_ = 0, invertCaster_ = 0;
  Routine WaitingIE();
  Routine MasterWaitIE(int a);
  Routine CountdownWaitIE();
  Routine CountdownIE();
  Routine GoIE();
  Routine ReopenRoomIE();
  Routine ConnectionLostIE();
  Routine SpawnIE();
  bool leaving_ = false;
};

}  // namespace zv
