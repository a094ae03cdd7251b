#pragma once
// An owned catalog item in the hat or weapon list, framed by its rarity.
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class InventorySlot : public Component {
 public:
  Ref<Text> itemName;
  Ref<Image> itemSprite;
  std::string itemRarity;
  std::shared_ptr<EquipmentData> item;
  Ref<Image> imageHolder;
  Ref<Image> ItemFrame;
  std::vector<Sprite> allFrames;

  void LateUpdate() override;
  // Selects the item in the hat list ("Hats") or the weapon list ("Weapons") and shows it there.
  void OnClickInventorySlot();
};

// Destroys every child of a list (the slots of a shop or preview list).
void DestroyChildren(World& world, GameObject* list);

// Shows the rarity frame and colour of an item on a slot's frame image.
void ShowRarityFrame(Image* frame, const std::vector<Sprite>& allFrames, const EquipmentData* item);

}  // namespace zv
