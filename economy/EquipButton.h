#pragma once
// The equip buttons beside the hat and weapon lists: they put the selected item on the caveman or
// the dinosaur, or take every hat or weapon off. The choice is kept on the device ("cEQUIP" /
// "dEQUIP" + item id) and in the backend user data, which brings it back on another device.
#include <string>
#include <vector>

#include "economy/HatMenu.h"
#include "economy/WeaponMenu.h"
#include "platform/GameObject.h"

namespace zv {

class EquipButton : public Component {
 public:
  Ref<HatMenu> hatMenu;        // found as "Hats" when not set
  Ref<WeaponMenu> weaponMenu;  // found as "Weapons" when not set

  void Awake() override;

  void OnClickEquipHatVaroved();
  void OnClickEquipWeaponVaroved();
  void OnClickEquipDino();
  void OnClickedUndressHats();
  void OnClickedUndressWeapons();
  void SetUserData(const std::string& key, const std::string& value);

 private:
  // Puts `item` on alone: every record of `list` off under its key, then the item on.
  void Wear(const std::vector<std::shared_ptr<EquipmentData>>& list, const EquipmentData& item, bool onDino);
  void UpdateMannequin();
};

}  // namespace zv
