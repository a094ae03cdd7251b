#include "frontend/DisableWhenOffline.h"

#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void DisableWhenOffline::Update() {
  if (!button) button = GetComponent<Selectable>();
  if (!button) return;
  auto* backend = world().GetSystem<GameBackend>();
  button->SetInteractable(backend && backend->IsClientLoggedIn());
}

}  // namespace zv
