#pragma once
// The start information box of a run walks along with the character over the first steps; and
// the shop button, which opens "shop" at once.
#include "platform/GameObject.h"

namespace zv {

class StartUIMove : public Component {
 public:
  Ref<GameObject> character;
  Ref<GameObject> startInfoBox;
  void Update() override;
  void goToShop();
};

}  // namespace zv
