#pragma once
// The hat list of the menu (object "Hats"): every catalog hat the backend inventory holds, as a
// slot with its rarity frame, and the selected hat's details with the buttons that put it on the
// caveman or on the dinosaur.
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayfabStoredData;

class HatMenu : public Component {
 public:
  Ref<GameObject> contentHolder;
  std::string slotPrefab = "InventorySlot";
  Ref<Text> itemName, itemRarity;
  std::vector<std::shared_ptr<EquipmentData>> hats;
  std::shared_ptr<EquipmentData> selectedHat;
  Ref<Button> varovedEquipButton, dinoEquipButton;
  Ref<PlayfabStoredData> Preloader;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  void ShowSelectedHatInfo();

 private:
  void Refill();
  size_t shownFrom_ = 0;  // inventory size the slots were made from
};

}  // namespace zv
