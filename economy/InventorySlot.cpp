#include "economy/InventorySlot.h"

namespace zv {

void ShowRarityFrame(Image* frame, const std::vector<Sprite>& allFrames, const EquipmentData* item) {
  if (!frame || !item) return;
  const int rarity = static_cast<int>(item->eRarity);
  const auto index = static_cast<size_t>(RarityFrame(rarity));
  if (index < allFrames.size()) frame->sprite = allFrames[index];
  frame->color = RarityColor(rarity);
}

void InventorySlot::LateUpdate() { ShowRarityFrame(ItemFrame.Get(), allFrames, item.get()); }

}  // namespace zv
