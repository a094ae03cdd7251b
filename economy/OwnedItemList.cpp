/*
 * Gathers the catalog records of one equipment type, tests which of them a backend inventory
 * contains, and rebuilds a panel of slots for those. Collect supplies the records, Fill filters
 * them through Owned against the cached inventory, and ShowInfo writes one record's texts. Nothing
 * is kept between calls: the caller holds the record list and passes the cache in.
 */
#include "economy/OwnedItemList.h"

#include <algorithm>

#include "backend/PlayfabStoredData.h"
#include "economy/ContentHolder.h"
#include "economy/InventorySlot.h"
#include "platform/World.h"

namespace zv::owned_items {

// Without a catalog holder the list is empty. A record that stands twice in allCustoms is kept
// once, compared by pointer.
std::vector<std::shared_ptr<EquipmentData>> Collect(World& world, EquipmentType type) {
  std::vector<std::shared_ptr<EquipmentData>> out;
  if (ContentHolder* holder = ContentHolder::Instance(world))
    for (auto& d : holder->allCustoms)
      if (d && d->eType == type && std::find(out.begin(), out.end(), d) == out.end()) out.push_back(d);
  return out;
}

bool Owned(const std::vector<ItemInstance>& inventory, const EquipmentData& record) {
  const std::string picture = record.TextureName();
  // An empty ItemId is ruled out first, as it would match a record whose id or texture name is
  // empty.
  return std::any_of(inventory.begin(), inventory.end(), [&](const ItemInstance& i) {
    return !i.ItemId.empty() && (i.ItemId == record.eID || i.ItemId == picture);
  });
}

void Fill(World& world, GameObject* holder, const std::string& slotPrefab,
          const std::vector<std::shared_ptr<EquipmentData>>& records, const PlayfabStoredData* cache, bool slanted,
          int perRow, Vector2 spacing) {
  if (!holder) return;
  DestroyChildren(world, holder);
  // The old slots have been cleared by now, so without a cache the panel stays empty instead of
  // showing a stale list.
  if (!cache) return;
  int placed = 0;
  for (const auto& d : records) {
    if (!d || !Owned(cache->PlayerInventory, *d)) continue;
    GameObject* o = world.Instantiate(slotPrefab, {}, 0, &holder->transform());
    InventorySlot* slot = o ? o->GetComponent<InventorySlot>() : nullptr;
    if (!slot) continue;
    if (auto* rect = o->GetComponent<RectTransform>()) {
      // placed counts only finished slots, so skipped records leave no gaps. With perRow 4 and
      // spacing 88 by 100, the sixth slot (placed 5) gets row 1, column 1 and position (88, 100);
      // max keeps a perRow of 0 from dividing by zero.
      const int row = placed / std::max(1, perRow), column = placed % std::max(1, perRow);
      rect->Place({0, 0}, {column * spacing.x, row * spacing.y}, rect->sizeDelta, {0, 0});
    }
    ++placed;
    slot->item = d;
    if (slot->itemName) slot->itemName->text = d->eName;
    slot->itemRarity = RarityName(d->eRarity);
    if (Image* image = slot->imageHolder.Get()) {
      image->sprite = d->eTexture;
      image->preserveAspect = true;
      if (slanted) image->transform().SetLocalEulerZ(d->RealSpriteRotation > 180 ? 225.f : 45.f);
    }
    ShowRarityFrame(slot->ItemFrame.Get(), slot->allFrames, d.get());
  }
}

void ShowInfo(Text* name, Text* rarity, const EquipmentData& record) {
  if (name) name->text = record.eName;
  if (rarity) rarity->text = RarityName(record.eRarity);
}

}  // namespace zv::owned_items
