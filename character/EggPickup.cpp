#include "character/EggPickup.h"

#include "core/MainReferences.h"
#include "frontend/AudioManager.h"
#include "platform/Physics.h"
#include "platform/World.h"

namespace zv {

void EggPickup::OnTriggerEnter2D(const Contact2D& contact) {
  if (Taken || !contact.gameObject || !contact.CompareTag("PlayerDino")) return;
  GameObject* refs = world().Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (!hub || !hub->IsMyDino(&contact.gameObject->transform())) return;
  Taken = true;
  if (AudioManager* am = hub->FindAudioManager()) am->Play("pickupEgg");
  gameObject().SetActive(false);
}

}  // namespace zv
