#pragma once
// What the match keeps about the run's hazards: the flytraps by network id, the moving platforms
// by network index (one numbering for the replication sender and the bomb, in the order the level's
// parts are built, so alike on every client), and the protecting items' hooks. One per world.
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Ref.h"
#include "platform/World.h"

namespace zv {

class FlytrapActive;
class movingPlatform;
class PlayerReferences;

struct HazardRegistry : WorldSystem {
  std::vector<Ref<FlytrapActive>> AllFlytraps;             // index = the flytrap's `ID`
  std::vector<Ref<movingPlatform>> ParentMovingPlatforms;  // index + 2 names a platform on the wire

  // Stand-ins for the character's protecting items (tests script them); unset, the character's
  // own ProtectingItemActive and ItemInstantEnd answer.
  std::function<int(PlayerReferences&)> ProtectingItemActive;
  std::function<void(PlayerReferences&, int item)> ItemInstantEnd;

  // A new run numbers its flytraps and platforms from 0 again (its parts are built after the load).
  void SceneLoaded(World&, const std::string&) override {
    AllFlytraps.clear();
    ParentMovingPlatforms.clear();
  }

  static HazardRegistry& Of(World& world) {
    auto* r = world.GetSystem<HazardRegistry>();
    return r ? *r : *world.AddSystem(std::make_unique<HazardRegistry>());
  }
  // The id of the item protecting the character now, -1 when none.
  int ProtectingItem(PlayerReferences& p) const;
  // Ends that item at once.
  void EndItem(PlayerReferences& p, int item) const;
};

}  // namespace zv
