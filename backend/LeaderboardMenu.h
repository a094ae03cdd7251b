#pragma once
// The main menu's weekly board: the top 20, the player's own place between its neighbours, a
// prompt when the player has no weekly result yet, and a refresh once a minute up to the weekly
// reset, timed by the backend's clock.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

// One row of the board.
struct leaderboardObject {
  Ref<Image> ThisImage;
  Ref<Text> PlaceText, PlayerName, MetersReached;
  Ref<Image> PlayerHat;
  Ref<GameObject> row;  // shown while the row holds an entry
};

class LeaderboardMenu : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<GameObject> VisibleHeader, Loading, NewHighScore, YouAreFirstPlace, NextResetText;
  Ref<RectTransform> Content;
  std::vector<leaderboardObject> leaderboardPlayer;        // 20 top rows
  std::vector<leaderboardObject> leaderboardPlayerAround;  // 3 neighbourhood rows
  Color SelectedGreenColor = Color::Rgb(120, 220, 110);
  Color RowColor = Color::White();  // the colour of every other row
  int Wait = 0;
  int64_t startTimeG = 0, endTimeG = 0;  // backend time and the next reset, ms UTC
  int SecondsOnStart = 0;
  static constexpr Vector2 kContentStart{-7.7f, -259.6736f};

  void OnEnable() override;

  // Scene button: a fresh refresh, when a player is signed in.
  void LoadLeaderboard();
  void ResetHighScore();

  // The backend's time now, as the last time answer and the real time since it tell.
  int64_t BackendNow() const;

 private:
  Routine LeaderboardRefresh();
  Routine Countdown();
  void ShowRow(leaderboardObject& row, const PlayerLeaderboardEntry& entry, bool own);
  void ShowTimeLeft(int64_t msLeft);
  double timeAnswerRealtime_ = 0;
};

}  // namespace zv
