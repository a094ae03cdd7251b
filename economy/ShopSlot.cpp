/*
 * Updates the slot's rarity frame each frame and hands a click to the shop handler, which copies
 * the slot's item and prices.
 */
#include "economy/ShopSlot.h"

#include "economy/InventorySlot.h"
#include "economy/ZidoveziShopHandler.h"
#include "platform/World.h"

namespace zv {

void ShopSlot::LateUpdate() { ShowRarityFrame(ItemFrame.Get(), allFrames, item.get()); }

void ShopSlot::OnCLickShopSlot() {
  if (ZidoveziShopHandler* shop = ZidoveziShopHandler::Find(world())) shop->Select(*this);
}

}  // namespace zv
