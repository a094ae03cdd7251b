/*
 * Passes presses and releases of the jump button on to the player's movement and registers the
 * button's object with the references hub, which is looked up again until found.
 */
#include "core/JumpHoldControl.h"

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

MainReferences* JumpHoldControl::Hub() {
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  return mr.Get();
}

void JumpHoldControl::Awake() {
  if (MainReferences* hub = Hub()) hub->JumpButton = &gameObject();
}

void JumpHoldControl::Start() { Hub(); }

void JumpHoldControl::OnPointerDown(PointerEventData&) {
  MobileJump = true;
  MainReferences* hub = Hub();
  if (hub && hub->playerMovement) {
    hub->playerMovement->DoJump();
    hub->playerMovement->JumpStartN();
  }
}

void JumpHoldControl::Release() {
  MobileJump = false;
  MainReferences* hub = Hub();
  if (hub && hub->playerMovement) hub->playerMovement->JumpEndN();
}

void JumpHoldControl::OnPointerUp(PointerEventData&) { Release(); }

void JumpHoldControl::OnApplicationPause(bool paused) {
  // A lift may go unreported while the application is paused, so pausing counts as one; otherwise
  // the jump could stay held.
  if (paused) Release();
}

}  // namespace zv
