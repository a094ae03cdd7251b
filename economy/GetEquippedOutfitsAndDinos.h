#pragma once
// After sign-in, brings back what the player wears from the backend user data: the caveman's hat
// and weapon, the dinosaur's hat ("CavemanHat", "CavemanWeapon", "DinoHat": catalog ids) and the
// dinosaur ("EquippedDino"). Everything is keyed by the catalog id; an id the backend inventory
// does not hold is ignored, so the device never wears what the account does not own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

class GetEquippedOutfitsAndDinos : public Component {
 public:
  std::vector<std::shared_ptr<EquipmentData>> allhats, allWeapons;
  double PollInterval = 0.1;  // real seconds

  static GetEquippedOutfitsAndDinos* instance(World& world);

  void Awake() override;
  void OnEnable() override;

  // Reads the inventory (what is owned) and the user data (what is worn), then restores.
  // Reads what the account wears and puts it on; `done` runs once this call's answer is applied
  // (or has failed).
  void GetDataOutfits(std::function<void()> done = {});
  void EquipCavemanHat(const std::string& id);
  void EquipCavemanWeapon(const std::string& id);
  void EquipDinoHat(const std::string& id);
  void EquipDino(const std::string& name);

  // The dinosaur number a stored name stands for: the menu names, the egg name "Euplo" and the
  // item ids "DINO1".."DINO4"; 0 (the starter) for anything else.
  static int DinoNumberFromName(const std::string& name);

 private:
  Routine CollectIE();
  Routine PollIE();
  void Restore(const std::map<std::string, UserDataRecord>& data);
  // False when the id is ignored (unknown or not owned) and nothing changed.
  bool Wear(const std::vector<std::shared_ptr<EquipmentData>>& list, bool onDino, const std::string& id);
  bool Owns(const std::string& itemId, std::string_view catalog) const;
  std::vector<ItemInstance> owned_;
};

}  // namespace zv
