#pragma once
// The shop's button that tries the selected hat on the dinosaur; shown only for a hat the dinosaur
// can wear.
#include "economy/ZidoveziShopHandler.h"
#include "platform/GameObject.h"

namespace zv {

class AnprobeDino : public Component {
 public:
  Ref<GameObject> AnprobeButton;
  Ref<ZidoveziShopHandler> Shop;

  void Awake() override;
  void Update() override;

  void TestHatOnDino();

 private:
  const EquipmentData* Hat() const;
};

}  // namespace zv
