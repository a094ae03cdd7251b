#include "character/CollectableEgg.h"

#include "character/CreateRandomItem.h"
#include "core/MainReferences.h"
#include "economy/IncubatorManager.h"
#include "frontend/AudioManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Physics.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

void CollectableEgg::Start() {
  if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  if (!Item)
    if (Transform* parent = transform().parent()) Item = parent->gameObject().GetComponent<CreateRandomItem>();
}

void CollectableEgg::OnTriggerEnter2D(const Contact2D& contact) {
  if (AlreadyTriedToCollect || !contact.gameObject || !contact.CompareTag("PlayerDino")) return;
  MainReferences* hub = mr.Get();
  if (!hub || !hub->IsMyDino(&contact.gameObject->transform())) return;
  AlreadyTriedToCollect = true;
  MultiplayerUI* ui = hub->multiplayerUI.Get();
  auto say = [&](const char* text) {
    if (ui) ui->InstantiateTextMessage(text);
    else world().log().Info(text);
  };
  // Only the device copy of the inventory is asked: eggs already in the pockets are not counted.
  if (IncubatorManager::DeviceInventoryFull(world())) {
    say("Full incubator!");
    return;
  }
  hub->LastEggID = EggID;
  hub->LastFoundEgg = &gameObject();
  hub->PickUpEgg();
  say("Egg collected!");
  if (AudioManager* am = hub->FindAudioManager()) am->Play("pickupEgg");
  auto* rooms = world().GetSystem<RoomService>();
  if (rooms && Item && Item->Race()) {
    net::EggTaken m;
    m.index = Item->PlaceInItemList;
    net::Raise(*rooms, m);
    rooms->SendAllOutgoingCommands();
  }
}

}  // namespace zv
