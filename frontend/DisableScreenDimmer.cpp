/*
 * Asks the Screen system once at start; without that system nothing happens.
 */
#include "frontend/DisableScreenDimmer.h"

#include "platform/Window.h"
#include "platform/World.h"

namespace zv {

void DisableScreenDimmer::Start() {
  if (auto* screen = world().GetSystem<Screen>()) screen->SetNeverSleep(true);
}

}  // namespace zv
