#pragma once
// The tabbed board: one content area and one own-place row per record statistic (daily, weekly,
// monthly, all time), each filled on request with the top 20 and the player's own row.
#include <array>
#include <string>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

// A row of the tabbed board (the row template carries one).
class LeaderboardEntry : public Component {
 public:
  Ref<Text> reachedPlace, playerName, recordValue;
  // Place, name as typed (never read as markup) and metres.
  void Fill(const PlayerLeaderboardEntry& entry);
};

class LeaderboardSystem : public Component {
 public:
  static constexpr std::array<const char*, 4> kBoards = {"daily_record", "weekly_record", "monthly_record", "best_meters"};
  static constexpr int MaxLeaderboardEntries = 20;

  std::array<Ref<GameObject>, 4> allLeaderboardContentHolder;
  std::array<Ref<LeaderboardEntry>, 4> allplayerRecords;
  Ref<GameObject> leaderboardContentHolder;
  Ref<LeaderboardEntry> playerRecord;
  std::string leaderboardEntryPrefab = "LeaderboardEntry";  // the row template

  // Scene tab buttons: selects the board of that name and fills it.
  void GetLeaderboard(const std::string& boardName);

 private:
  void FillTop(size_t board, const GetLeaderboardResult& result);
};

}  // namespace zv
