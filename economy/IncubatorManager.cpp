#include "economy/IncubatorManager.h"

#include "platform/World.h"

namespace zv {

void IncubatorManager::Awake() {
  if (!world().ClaimSingleton(this)) return;
}

void IncubatorManager::AddMeterstoCurrentEggs(int meters) {
  ++RunsAdded;
  if (meters > 0) MetersAdded += meters;
}

}  // namespace zv
