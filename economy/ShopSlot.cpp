#include "economy/ShopSlot.h"

#include "economy/ZidoveziShopHandler.h"
#include "platform/World.h"

namespace zv {

void ShopSlot::LateUpdate() {
  if (!ItemFrame || !item) return;
  const size_t frame = static_cast<size_t>(RarityFrame(static_cast<int>(item->eRarity)));
  if (frame < allFrames.size()) ItemFrame->sprite = allFrames[frame];
  ItemFrame->color = item->GetRarityColor();
}

void ShopSlot::OnCLickShopSlot() {
  if (ZidoveziShopHandler* shop = ZidoveziShopHandler::Find(world())) shop->Select(*this);
}

}  // namespace zv
