/*
 * Frames an owned item by its rarity and hands a press to the hat or weapon menu, which keeps the
 * selected item and shows its details.
 */
#include "economy/InventorySlot.h"

#include "economy/HatMenu.h"
#include "economy/WeaponMenu.h"
#include "platform/World.h"

namespace zv {

// Each child is detached before it is destroyed, so childCount falls at once and the loop ends
// even if destruction is deferred.
void DestroyChildren(World& world, GameObject* list) {
  if (!list) return;
  Transform& t = list->transform();
  while (t.childCount() > 0) {
    Transform* c = t.GetChild(0);
    c->SetParent(nullptr);
    world.Destroy(&c->gameObject());
  }
}

void ShowRarityFrame(Image* frame, const std::vector<Sprite>& allFrames, const EquipmentData* item) {
  if (!frame || !item) return;
  const int rarity = static_cast<int>(item->eRarity);
  const auto index = static_cast<size_t>(RarityFrame(rarity));
  // A negative index turns into a huge size_t and fails this test too; the old sprite then stays,
  // but the colour is still set.
  if (index < allFrames.size()) frame->sprite = allFrames[index];
  frame->color = RarityColor(rarity);
}

void InventorySlot::LateUpdate() { ShowRarityFrame(ItemFrame.Get(), allFrames, item.get()); }

void InventorySlot::OnClickInventorySlot() {
  if (!item) return;
  if (item->eType == EquipmentType::Head) {
    GameObject* o = world().Find("Hats");
    if (HatMenu* menu = o ? o->GetComponent<HatMenu>() : nullptr) {
      menu->selectedHat = item;
      menu->ShowSelectedHatInfo();
    }
    return;
  }
  GameObject* o = world().Find("Weapons");
  if (WeaponMenu* menu = o ? o->GetComponent<WeaponMenu>() : nullptr) {
    menu->selectedWeapon = item;
    menu->ShowSelectedWeaponInfo();
  }
}

}  // namespace zv
