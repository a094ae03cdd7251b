#pragma once
// One item listed in a store of the shop: its record, the store it is sold in and the store's
// prices (what a purchase is charged), with the rarity frame of the item.
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class ShopSlot : public Component {
 public:
  Ref<Text> itemName;
  std::string itemRarity;
  std::shared_ptr<EquipmentData> item;
  std::string storeId;
  int32_t priceEM = 0;
  int32_t priceAM = 0;  // amber units
  std::string freeCurrency;  // the currency a free item is listed in
  Ref<Image> imageHolder;
  Ref<Button> ClickButton;
  bool alreadyOwned = false;
  Ref<Image> ItemFrame;
  std::vector<Sprite> allFrames;
  // The price the slot's store charges, with its currency's icon.
  Ref<Text> priceText;
  Ref<Image> priceIcon;

  void LateUpdate() override;
  void OnCLickShopSlot();
};

}  // namespace zv
