/*
 * Mirrors the signed-in account's inventory into the ownership keys on the device. A repeating
 * timer asks the backend, the answer replaces onlineItems, and SetLocalInventory turns those items
 * into keys by their class. A failed request changes neither the list nor the keys.
 */
#include "economy/GetPlayersOnlineInventory.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "economy/OutfitContent.h"
#include "platform/World.h"

namespace zv {

void GetPlayersOnlineInventory::Start() {
  ScheduleRepeating("GetInventory", FirstDelay, Interval, [this] { GetInventory(); });
}

void GetPlayersOnlineInventory::GetInventory() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  // One request at a time: a tick during a pending request does nothing, and success and failure
  // both clear the flag so that a later tick can ask again.
  if (!backend || gettingInventory) return;
  gettingInventory = true;
  Ref<GetPlayersOnlineInventory> self = this;
  backend->GetUserInventory(
      {},
      [self](const GetUserInventoryResult& r) {
        if (!self) return;
        self->gettingInventory = false;
        self->onlineItems = r.Inventory;
        self->SetLocalInventory();
      },
      [self](const BackendError&) {
        if (!self) return;
        self->gettingInventory = false;
        self->world().log().Error("Trouble by getting inventory!");
      });
}

// Items of any other class are skipped. Setting a key to 1 again changes nothing, so repeated
// answers need no comparison with what is stored.
void GetPlayersOnlineInventory::SetLocalInventory() {
  KeyValueStore& store = world().store();
  for (const ItemInstance& item : onlineItems) {
    if (item.ItemClass == names::Hat || item.ItemClass == names::Weapon) {
      store.SetInt(keys::Outfit(item.ItemId), 1);
    } else if (item.ItemClass == names::Skin) {
      // Only the skins of the content: the id never names some other device key.
      for (const OutfitImages& o : OutfitContent::Shared().entries)
        for (const ItemVariants& v : o.itemVariants)
          if (v.RealSpritePrefab == item.ItemId) store.SetInt(keys::OutfitSkin(o.Key(), v.RealSpritePrefab), 1);
    } else if (item.ItemClass == names::Dino) {
      // Only the four dinosaur keys: an item id never names some other device key.
      for (int n = 1; n <= 4; ++n)
        if (item.ItemId == keys::Dino(n)) store.SetInt(keys::Dino(n), 1);
    }
  }
  // Saved once after the loop, not per item.
  store.Save();
}

}  // namespace zv
