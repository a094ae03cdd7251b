#pragma once
// The match interface of the run: the item roulette and the held item and the floating messages
// in every run (the icons of active items are SetStatusImage's); in a race also the place text, the progress bar of
// all players, the result panel with distances, emeralds and bonus, spectating, the race end and
// the return to the lobby. The race end is decided once by the master client; the winner names
// itself with `GameOver`, and every receiver checks who sent what before it obeys.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "multiplayer/lobby/MatchTexts.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;
class InGameNetwork;

// One row of the result panel and of the score board.
struct ResultRow {
  Ref<GameObject> root;
  Ref<Image> background;  // blue for a living player, grey for a dead one
  Ref<Image> head;        // alive, dead or the cross of a player who left
  Ref<Text> rank, name, distance, emeralds;
};

class MultiplayerUI : public Component {
 public:
  static constexpr int kRouletteSteps = 12;
  static constexpr double kRouletteStepSeconds = 0.15;
  static constexpr int kItemCount = 9;
  static constexpr int kMaxRows = 8;
  static constexpr int kLobbySize = 8;            // players a lobby takes back
  static constexpr double kReturnSeconds = 8.5;   // from the race end to the lobby
  static constexpr double kMessageSeconds = 4;
  static constexpr double kCountdownStep = 0.1;

  // One player's standing for the race-end rules.
  struct Standing {
    float meters = 0;  // world units
    bool alive = false;
  };
  // What this client knows of one racer of the roster.
  struct RacerState {
    bool created = false;  // the racer's character was made here
    bool alive = false;    // ... and is alive
    bool present = false;  // the racer is in the room
    float meters = 0;
  };

  bool GameEnded = false;
  int CurrentItem = -1;  // item won and not yet used; -1 none
  bool AlreadyPicking = false;  // a roulette has been started and not reset
  bool rotating = false;        // the local roulette is turning
  int PlayersAlive = 0;
  int ActivePlayers = 0;
  bool LocalPlayerDied = false;
  bool IsMultiplayer = false;
  // Developer setting: an item index at which the local roulette may stop early (half the time at
  // each pass); a value that is no item index leaves the walk whole.
  int TestItemID = -1;
  std::vector<std::string> Messages;  // floating messages shown so far
  std::array<int, 8> IsItemActiveOnPlayer{-1, -1, -1, -1, -1, -1, -1, -1};
  // Items left out of this run's roulette (lightning, invert and bubble alone; bubble in a race).
  std::array<bool, kItemCount> ItemRemoved{};
  int RouletteShown = -1;  // the item the roulette points at now
  // Starts the held item on the own character (set by the character when it is set up).
  std::function<void(int item)> OnUseItem;

  // --- the race ---
  float PassFirstAfterX = 0.8f;  // lead in world units that decides a race
  std::vector<int> SortedProfiles;  // profile indexes, furthest first
  bool IAmHighest = false;
  bool AliveIsHighest = false;
  bool NextGameStarted = false;  // this master client started the return
  bool dead = false, AboutToDie = false;
  bool EmeraldsGiven = false, BonusEmeraldAdded = false;
  int MyCurrentBonus = 0;
  int countdownToReplay = 7;
  double TimeToStartG = 0;
  bool EndScreenMaximized = true, EndMaximizing = false, showingScore = false;
  int WinnerID = 0;        // the winner's place in the roster once GameOver named one
  int WinnerActor = 0;     // ... and the winner's actor number
  int SpectatedID = -1;    // the sorted rank a spectator follows; -1 any living player
  bool ReturnRunning = false;
  bool RoomFull = false;   // this spectator was one too many for the lobby
  // The standings as the race ended here: (profile index, whole metres), furthest first, and the
  // local player's place in them (0 for a spectator).
  std::vector<std::pair<int, int>> FinalStandings;
  int FinalPlace = 0;

  // --- what the player sees (filled by BuildItemHud and BuildRaceHud; each may be missing) ---
  std::array<Sprite, kItemCount> AllItems;  // roulette icons by item index
  Ref<GameObject> RouletteDisplay;          // the held-item slot
  Ref<Image> RouletteImage;
  Ref<GameObject> UseButton;                // phones: uses the held item
  Ref<Image> UseButtonImage;
  bool ShowUseButton = false;

  Ref<GameObject> EndScreen;  // the result panel
  Ref<Animator> EndScreenAnimator;
  Ref<Text> EndTitle;
  std::array<ResultRow, kMaxRows> Rows;
  Ref<GameObject> LeaveButton;
  Ref<Button> LeaveButtonControl;
  Ref<GameObject> SizeButton;
  Ref<Text> ReturnText, ReturnTextOutline;
  Ref<Text> PlaceText, PlaceTextOutline;
  Ref<GameObject> ProgressBar;
  Ref<RectTransform> ZoneMarker;
  std::array<Ref<RectTransform>, kMaxRows> ProgressDots;
  std::array<Ref<Image>, kMaxRows> ProgressDotImages;
  Ref<GameObject> DistanceBox;
  Ref<Text> DistanceText, DistanceTextOutline;
  Ref<GameObject> MessageContainer;
  Ref<GameObject> SpectatorBar;  // "Spectating" with the followed player's name
  Ref<Text> SpectatorText;
  Sprite HeadAlive, HeadDead, HeadGone, DotAlive, DotDead;

  void Awake() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;

  void ItemReset();
  bool isHoldingItem() const { return CurrentItem >= 0 || AlreadyPicking; }
  // Starts the roulette; returns its start index, -1 when one is running already.
  int RandomItemFound();
  void DistantItemFound(int PlayerID, uint8_t StartID);
  // The use control (and Left Shift): starts the held item and clears it.
  void UseItem();
  // The local player dies: the death routine.
  void GameEnd();
  void InstantiateTextMessage(std::string Message);
  // The index after `at` whose item is in the roulette (wrapping from 8 to 0).
  int NextItem(int at) const;

  // The remote calls, with the actor who sent them.
  void GameOver(float WinnerMeters, int WinnerID, int sender);
  void GameOverDiedBefore(int sender);
  void StartNextGame(double TimeToStart, bool Active, int sender);

  void SpectatePlayer(int ID);
  void MaximizeMinimizeEndscreen();
  void GoMenu();
  void showScores(bool on);

  // The bonus of the player at `rank` (0-based) among `count` sorted players with `metres`.
  static int Bonus(int rank, int count, float metres, float multiplier);
  // Whether the race is over: nobody alive, or the one survivor more than `margin` ahead of every
  // dead player.
  static bool RaceDecided(const std::vector<Standing>& standings, float margin);
  // The standings of the roster: a racer whose character has not come yet still races while it is
  // in the room and the start is recent (`arriving`).
  static std::vector<Standing> RaceStandings(const std::vector<RacerState>& racers, bool arriving);
  // Who must leave so that `limit` players go back to the lobby: spectators (actors not in the
  // roster) who joined last first, never `keep`.
  static std::vector<int> ExcessPlayers(const std::vector<RoomPlayer>& players, const std::vector<int>& roster,
                                        int limit, int keep);
  // A racer's name plate where its character carries it: centre and size in world units.
  struct PlateBox {
    float x = 0, y = 0, width = 0, height = 0;
  };
  // How far each plate is raised so that no two overlap: the lowest plate keeps its place (among
  // plates at one height the earlier one), and each further plate goes above those it would cover,
  // `gap` apart.
  static std::vector<float> StackPlates(const std::vector<PlateBox>& plates, float gap);
  // Profile indexes by distance, furthest first; among equal distances the later profile first.
  std::vector<int> SortProfiles() const;
  // The local row's rank among the sorted profiles, -1 for a spectator.
  int RankOf(int profileIndex) const;
  bool IsSpectator() const;

 private:
  void FillRoulette();
  void RefreshDisplay();
  bool LocalRunOn() const;
  MainReferences* Hub() const;
  InGameNetwork* Net() const;
  RoomService* Rooms() const;
  int LocalIndex() const;  // the local player's profile index, -1 for a spectator
  // Counts `PlayersAlive` and `ActivePlayers` and returns the standings.
  std::vector<Standing> CountPlayers();
  void RaceFrame();
  void FillRows();
  void ClearMessages();
  void ShowRaceEnd();
  void PayRunEmeralds();
  void PayBonus();
  void SnapshotStandings();
  void PlayGameOver();
  void StartReturn();
  void ShowReturn(const std::string& text);
  void TrimAndLoadLobby();
  void FollowedRoulette();
  void ProgressFrame(GameObject* followed);
  void SpectatorControls();
  void KeepNamePlatesApart();
  void ShowRunHints();
  GameObject* Followed() const;
  Routine Roulette(int start);
  Routine Replay(int PlayerID, int start);
  Routine DeathIE();
  Routine WinIE(bool loneStart);
  Routine ReturnIE();
  Routine RoomFullIE();
  Routine ShiftCamera(float to);
  bool winStarted_ = false;
  bool deathStarted_ = false;
  bool runOpened_ = false;
  Vector2 endScreenHome_{};
  float framingX_ = -1;
  // The lift given to each profile's name plate last frame, so the plate's own place is known.
  struct PlateLift {
    Ref<GameObject> plate;
    float lift = 0;
  };
  std::vector<PlateLift> plateLifts_;
  Ref<GameObject> hints_;  // the run's hints (how to run and jump)
  MatchTexts texts_;
};

// The held-item slot with its roulette and the phone's use button, top right of the run's canvas.
void BuildItemHud(World& w, MultiplayerUI& ui, Transform* canvas);

}  // namespace zv
