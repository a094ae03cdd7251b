#pragma once
// The caveman-on-dinosaur figure of the menu: it wears the catalog records marked worn in the
// device store ("cEQUIP"/"dEQUIP" + item id), and while the shop is open (cloth testing) it tries
// on the item the player looks at instead.
#include <memory>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class PlayerMenuDummy : public Component {
 public:
  // A hat on the dinosaur faces the other way and is a little smaller than on the caveman.
  static constexpr Vector2 kDinoHatScale{-0.833f, 0.833f};

  int usedID = -1;
  std::vector<std::shared_ptr<EquipmentData>> outfits;
  // Element 0 belongs to "LastDinoID" = -1 (the starter), element n + 1 to dinosaur number n.
  std::vector<Ref<GameObject>> Dinosaurs;
  std::vector<Ref<GameObject>> Players;  // the riders, one per figure
  std::vector<Ref<SpriteRenderer>> HatContainer, WeaponContainer, DinosaurHatslots;
  bool isClothTesting = false;
  Sprite speer;
  float speerRotation = 45;  // how the default spear is held

  static PlayerMenuDummy* instance(World& world);

  void Awake() override;
  void Start() override;

  void UpdateMennequinLook();
  void UpdateMQ();
  void ActivateClothTesting() { isClothTesting = true; }
  void DeactivateClothTesting();
  void TestHat(const EquipmentData& hat);
  void TestHatOnDino(const EquipmentData& hat);
  void TestWeapon(const EquipmentData& weapon);

 private:
  void ShowDinosaur();
  size_t Figure() const;
  static void Show(SpriteRenderer* r, const EquipmentData* d, Vector2 factor = {1, 1});
  static void TryOn(SpriteRenderer* r, const EquipmentData& item, Vector2 factor = {1, 1});
};

}  // namespace zv
