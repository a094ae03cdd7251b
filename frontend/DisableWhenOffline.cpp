/*
 * Polls the sign-in state every frame, so the button and the hint follow it without an event. A
 * world without a backend counts as signed out.
 */
#include "frontend/DisableWhenOffline.h"

#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

void DisableWhenOffline::Update() {
  auto* backend = world().GetSystem<GameBackend>();
  const bool signedIn = backend && backend->IsClientLoggedIn();
  if (signInHint && signInHint->activeSelf() == signedIn) signInHint->SetActive(!signedIn);
  if (!button) button = GetComponent<Selectable>();
  if (button) button->SetInteractable(signedIn);
}

}  // namespace zv
