#include "core/JumpHoldControl.h"

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

void JumpHoldControl::Start() {
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
}

void JumpHoldControl::OnPointerDown(PointerEventData&) {
  MobileJump = true;
  if (mr && mr->playerMovement) {
    mr->playerMovement->DoJump();
    mr->playerMovement->JumpStartN();
  }
}

void JumpHoldControl::Release() {
  MobileJump = false;
  if (mr && mr->playerMovement) mr->playerMovement->JumpEndN();
}

void JumpHoldControl::OnPointerUp(PointerEventData&) { Release(); }

void JumpHoldControl::OnApplicationPause(bool paused) {
  if (paused) Release();
}

}  // namespace zv
