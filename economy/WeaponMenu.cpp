/*
 * Collects the owned weapons and fills the list when the menu is enabled, refills it when the
 * cached inventory changes size, and destroys the slots when it is disabled.
 */
#include "economy/WeaponMenu.h"

#include "backend/PlayfabStoredData.h"
#include "economy/InventorySlot.h"
#include "economy/OwnedItemList.h"
#include "platform/World.h"

namespace zv {

void WeaponMenu::Awake() {
  if (!Preloader) Preloader = PlayfabStoredData::Find(world());
}

void WeaponMenu::OnEnable() {
  weapons = owned_items::Collect(world(), EquipmentType::Weapon);
  Refill();
}

void WeaponMenu::Refill() {
  owned_items::Fill(world(), contentHolder.Get(), slotPrefab, weapons, Preloader.Get(), true);
  // Must follow every fill: with an old size here, `LateUpdate` would rebuild the list on each
  // frame.
  shownFrom_ = Preloader ? Preloader->PlayerInventory.size() : 0;
}

// The cache refreshes every few seconds; a purchase or a hatch shows without reopening the list.
void WeaponMenu::LateUpdate() {
  if (Preloader && Preloader->PlayerInventory.size() != shownFrom_) Refill();
}

void WeaponMenu::OnDisable() { DestroyChildren(world(), contentHolder.Get()); }

void WeaponMenu::ShowSelectedWeaponInfo() {
  if (!selectedWeapon) return;
  owned_items::ShowInfo(itemName.Get(), itemRarity.Get(), *selectedWeapon);
}

}  // namespace zv
