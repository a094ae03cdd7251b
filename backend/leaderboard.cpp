/*
 * Sends statistics to the backend and keeps the boards it returns. An accepted update starts a
 * load, which requests the top lists first and the lists around the player second; each answer
 * overwrites the stored list for its name. The callbacks keep the World pointer and reach this
 * system through Of.
 */
#include "backend/leaderboard.h"

#include <chrono>
#include <memory>

namespace zv {

leaderboard::leaderboard(World& world) : world_(world) {
  // Both maps start with an empty weekly list, so a reader finds an entry before the first answer
  // arrives.
  LeaderboardData[std::string(stats::weekly_record)] = {};
  LeaderboardDataAround[std::string(stats::weekly_record)] = {};
}

leaderboard& leaderboard::Of(World& world) {
  if (auto* boards = world.GetSystem<leaderboard>()) return *boards;
  return *world.AddSystem(std::make_unique<leaderboard>(world));
}

// The continuations run in a later pump; the world (and so this system) outlives its backend's
// answers, as the world owns both.
void leaderboard::UpdateStatistic(std::string_view name, int value) {
  auto* backend = world_.GetSystem<GameBackend>();
  if (!backend) return;
  UpdatePlayerStatisticsRequest request;
  request.Statistics.push_back({std::string(name), value});
  World* w = &world_;
  backend->UpdatePlayerStatistics(
      request, [w](const EmptyResult&) { leaderboard::Of(*w).LoadLeaderboards(); },
      [w](const BackendError& error) {
        w->log().Error("UpdateStatistic failed.");
        w->log().Error(error.GenerateErrorReport());
      });
}

void leaderboard::LoadLeaderboards() {
  auto* backend = world_.GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  World* w = &world_;
  // A failed request is just logged: the board keeps the list it had, and LoadReady is left as it
  // was.
  auto failed = [w](const BackendError& error) {
    w->log().Error("GetLeaderboard failed.");
    w->log().Error(error.GenerateErrorReport());
  };
  for (const std::string& name : LeaderboardList) {
    // The name is captured by value because the answer can come after this loop has ended.
    backend->GetLeaderboard(
        GetLeaderboardRequest{name, 0, MaxLeaderboardEntries, std::nullopt},
        [w, name](const GetLeaderboardResult& result) {
          leaderboard::Of(*w).LeaderboardData[name] = result.Leaderboard;
          w->log().Info("GetLeaderboard completed: " + name);
        },
        failed);
  }
  for (const std::string& name : LeaderboardList) {
    backend->GetLeaderboardAroundPlayer(
        GetLeaderboardAroundPlayerRequest{name, 3, std::nullopt},
        [w, name](const GetLeaderboardResult& result) {
          // NextReset and LoadReady describe the weekly board alone, so the answer for another
          // listed board is dropped here.
          if (name != stats::weekly_record) return;
          leaderboard& boards = leaderboard::Of(*w);
          boards.LeaderboardDataAround[name] = result.Leaderboard;
          w->log().Info("GetLeaderboard completed: " + name);
          // No reset reported: the board resets now, so the countdown asks again soon.
          boards.NextReset = result.NextReset ? result.NextReset
                                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count();
          w->log().Info("Time of reset: " + std::to_string(boards.NextReset));
          // Set last, so whoever sees it true finds the list and reset time of this answer in
          // place.
          boards.LoadReady = true;
        },
        failed);
  }
}

}  // namespace zv
