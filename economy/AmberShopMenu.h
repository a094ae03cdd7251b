#pragma once
// The amber shop: its "unavailable" panel shows exactly while the rewarded advertisement is not
// ready.
#include "platform/GameObject.h"

namespace zv {

class MainReferences;

class AmberShopMenu : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<GameObject> UnavailablePanel;

  void Update() override;
};

}  // namespace zv
