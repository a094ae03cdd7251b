/*
 * When the local player's dinosaur touches it, starts the held carrot item, raises the jump force
 * and switches the carrot off.
 */
#include "character/carot.h"

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "frontend/AudioManager.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace zv {

void carot::OnTriggerEnter2D(const Contact2D& contact) {
  if (!contact.CompareTag("Player") && !contact.CompareTag("PlayerDino")) return;
  GameObject* refs = world().Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (!hub || !hub->playerReferences || !contact.gameObject || !hub->IsMyDino(&contact.gameObject->transform()))
    return;
  if (AudioManager* am = hub->FindAudioManager()) am->Play("popSound");
  hub->playerReferences->StartHeldItem(PlayerReferences::kCarrot);
  // Taken from JumpForceStart, so a second carrot does not compound: a start of 100 gives 105 both
  // times.
  if (PlayerMovement* pm = hub->playerMovement.Get()) pm->m_JumpForce = pm->JumpForceStart * 1.05f;
  if (CarotPS) {
    // Detached first, since a child would go inactive together with the carrot below.
    CarotPS->transform().SetParent(nullptr);
    CarotPS->SetActive(true);
    world().Destroy(CarotPS.Get(), 1.0);
  }
  gameObject().SetActive(false);
}

}  // namespace zv
