#include "economy/IncubatorManager.h"

#include "platform/World.h"

namespace zv {

void IncubatorManager::Awake() {
  auto& slot = world().Instance<IncubatorManager>();
  if (slot && slot.Get() != this) {
    world().Destroy(&gameObject());
    return;
  }
  slot = this;
  world().DontDestroyOnLoad(&gameObject());
}

void IncubatorManager::AddMeterstoCurrentEggs(int meters) {
  ++RunsAdded;
  if (meters > 0) MetersAdded += meters;
}

}  // namespace zv
