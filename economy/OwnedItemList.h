#pragma once
// What the hat and the weapon list share: the catalog records of one type and the slots of those
// the backend inventory holds.
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayfabStoredData;

namespace owned_items {

// Every record of this type in the world's catalog holder, in catalog order.
std::vector<std::shared_ptr<EquipmentData>> Collect(World& world, EquipmentType type);
// An item instance of the inventory names the record by its id or by its picture's name.
bool Owned(const std::vector<ItemInstance>& inventory, const EquipmentData& record);
// Replaces the slots under `holder` with one per owned record, laid out in rows.
// Weapons are held at a slant: 225 degrees when drawn past half a turn, else 45.
void Fill(World& world, GameObject* holder, const std::string& slotPrefab,
          const std::vector<std::shared_ptr<EquipmentData>>& records, const PlayfabStoredData* cache,
          bool slanted, int perRow = 4, Vector2 spacing = {88, 100});
// The selected record's name and rarity on the two texts.
void ShowInfo(Text* name, Text* rarity, const EquipmentData& record);

}  // namespace owned_items
}  // namespace zv
