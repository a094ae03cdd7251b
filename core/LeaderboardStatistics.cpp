#include "core/LeaderboardStatistics.h"

#include <memory>

#include "platform/GameBackend.h"

namespace zv {

LeaderboardStatistics& LeaderboardStatistics::Of(World& world) {
  if (auto* boards = world.GetSystem<LeaderboardStatistics>()) return *boards;
  return *world.AddSystem(std::make_unique<LeaderboardStatistics>(world));
}

void LeaderboardStatistics::UpdateStatistic(std::string_view name, int value) {
  auto* backend = world_.GetSystem<GameBackend>();
  if (!backend) return;
  UpdatePlayerStatisticsRequest request;
  request.Statistics.push_back({std::string(name), value});
  // The continuations run in a later pump; the world (and so this system) outlives its backend's
  // answers, as the world owns both.
  World* w = &world_;
  backend->UpdatePlayerStatistics(
      request, [w](const EmptyResult&) { LeaderboardStatistics::Of(*w).LoadLeaderboards(); },
      [w](const BackendError& error) {
        w->log().Error("UpdateStatistic failed.");
        w->log().Error(error.GenerateErrorReport());
      });
}

}  // namespace zv
