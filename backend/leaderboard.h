#pragma once
// The world's leaderboard data: the record statistics the score keeper sends after a new record,
// and the weekly board with the player's neighbourhood and the time of its next reset, as the
// menus show them. Lives for the whole program; every load replaces it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GameBackend.h"

namespace zv {

// The player statistics on the backend that the run's records feed.
namespace stats {
inline constexpr std::string_view best_meters = "best_meters";
inline constexpr std::string_view daily_record = "daily_record";
inline constexpr std::string_view weekly_record = "weekly_record";
inline constexpr std::string_view monthly_record = "monthly_record";
}  // namespace stats

class leaderboard : public WorldSystem {
 public:
  explicit leaderboard(World& world);
  // The world's leaderboards, made on first use.
  static leaderboard& Of(World& world);

  std::vector<std::string> LeaderboardList{std::string(stats::weekly_record)};
  static constexpr int MaxLeaderboardEntries = 20;
  std::map<std::string, std::vector<PlayerLeaderboardEntry>> LeaderboardData, LeaderboardDataAround;
  // The around-player answer of the weekly board has arrived since the last reload mark.
  bool LoadReady = false;
  // The next weekly reset (ms since the epoch, UTC) as the backend reports it.
  int64_t NextReset = 0;

  // Sets one statistic of the signed-in player; a confirmed update reloads the boards. A failure
  // logs "UpdateStatistic failed." and the backend's error report; without a backend nothing is sent.
  void UpdateStatistic(std::string_view name, int value);
  // Asks for the top list and then the list around the player of every board of LeaderboardList.
  void LoadLeaderboards();

 private:
  World& world_;
};

}  // namespace zv
