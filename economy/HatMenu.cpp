#include "economy/HatMenu.h"

#include "backend/PlayfabStoredData.h"
#include "economy/InventorySlot.h"
#include "economy/OwnedItemList.h"
#include "platform/World.h"

namespace zv {

void HatMenu::Awake() {
  if (!Preloader) Preloader = PlayfabStoredData::Find(world());
}

void HatMenu::OnEnable() {
  hats = owned_items::Collect(world(), EquipmentType::Head);
  Refill();
  // A hat bought a moment ago shows once the cache has the new inventory.
  if (Preloader) Preloader->UpdateData();
}

void HatMenu::Refill() {
  owned_items::Fill(world(), contentHolder.Get(), slotPrefab, hats, Preloader.Get(), false);
  shownFrom_ = Preloader ? Preloader->PlayerInventory.size() : 0;
}

// The cache refreshes every few seconds; a purchase or a hatch shows without reopening the list.
void HatMenu::LateUpdate() {
  if (Preloader && Preloader->PlayerInventory.size() != shownFrom_) Refill();
}

void HatMenu::OnDisable() { DestroyChildren(world(), contentHolder.Get()); }

void HatMenu::ShowSelectedHatInfo() {
  if (!selectedHat) return;
  owned_items::ShowInfo(itemName.Get(), itemRarity.Get(), *selectedHat);
  if (dinoEquipButton) dinoEquipButton->SetInteractable(!selectedHat->justForPlayer);
}

}  // namespace zv
