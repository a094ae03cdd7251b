/*
 * Finds or creates the world's commerce settings, picks the ad game id for the running platform
 * and tells whether the backend can be reached.
 */
#include "commerce/CommerceSettings.h"

#include "frontend/OnlineProbe.h"
#include "platform/Application.h"
#include "platform/GameBackend.h"

namespace zv {

CommerceSettings& CommerceSettings::Of(World& world) {
  if (auto* s = world.GetSystem<CommerceSettings>()) return *s;
  return *world.AddSystem(std::make_unique<CommerceSettings>());
}

std::string CommerceSettings::GameIdFor(World& world) const {
  switch (world.app().Platform()) {
    case PlatformKind::Android: return GooglePlayGameId;
    case PlatformKind::IPhone: return AppStoreGameId;
    default: return AdsOnDesktop ? GooglePlayGameId : std::string();
  }
}

bool PlayfabIsReachable(World& world) {
  auto* backend = world.GetSystem<GameBackend>();
  // A signed-in client counts as proof, so the probe is searched for only otherwise; with no probe
  // either, the answer is false.
  if (backend && backend->IsClientLoggedIn()) return true;
  OnlineProbe* probe = world.FindObjectOfType<OnlineProbe>(true);
  return probe && probe->PlayfabIsReachable;
}

}  // namespace zv
