#pragma once
// Stand-in for the leaderboards until their own piece is built: it sends one player statistic to
// the backend and carries the boards' reload mark `LoadReady`, which the score keeper clears when
// it sends a new record. Loading and showing the boards is not built here, so a confirmed update
// reloads nothing yet.
#include <string>
#include <string_view>

#include "platform/World.h"

namespace zv {

// The player statistics on the backend that the run's records feed.
namespace stats {
inline constexpr std::string_view best_meters = "best_meters";
inline constexpr std::string_view daily_record = "daily_record";
inline constexpr std::string_view weekly_record = "weekly_record";
inline constexpr std::string_view monthly_record = "monthly_record";
}  // namespace stats

class LeaderboardStatistics : public WorldSystem {
 public:
  explicit LeaderboardStatistics(World& world) : world_(world) {}
  // The world's leaderboards, made on first use.
  static LeaderboardStatistics& Of(World& world);

  // The around-player answer of the weekly board has arrived since the last reload mark.
  bool LoadReady = false;

  // Sets one statistic of the signed-in player. A failure logs "UpdateStatistic failed." and the
  // backend's error report; without a backend nothing is sent.
  void UpdateStatistic(std::string_view name, int value);
  // Reloads the boards after a confirmed update; the boards come with their own piece.
  void LoadLeaderboards() {}

 private:
  World& world_;
};

}  // namespace zv
