#include "economy/InventorySlot.h"

#include "platform/World.h"

namespace zv {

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
  if (index < allFrames.size()) frame->sprite = allFrames[index];
  frame->color = RarityColor(rarity);
}

void InventorySlot::LateUpdate() { ShowRarityFrame(ItemFrame.Get(), allFrames, item.get()); }

}  // namespace zv
