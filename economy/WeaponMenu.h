#pragma once
// The weapon list of the menu (object "Weapons"): every catalog weapon the backend inventory holds,
// held at a slant in its slot, and the selected weapon's details with the button that hands it to
// the caveman.
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayfabStoredData;

class WeaponMenu : public Component {
 public:
  Ref<GameObject> contentHolder;
  std::string slotPrefab = "InventorySlot";
  Ref<Text> itemName, itemRarity;
  std::vector<std::shared_ptr<EquipmentData>> weapons;
  std::shared_ptr<EquipmentData> selectedWeapon;
  Ref<Button> varovedEquipButton;
  Ref<PlayfabStoredData> Preloader;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  void ShowSelectedWeaponInfo();

 private:
  void Refill();
  size_t shownFrom_ = 0;  // inventory size the slots were made from
};

}  // namespace zv
