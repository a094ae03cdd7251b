#pragma once
// The dinosaurs on show in the menu: the starter always, dinosaur n once "DINO" + n is set on the
// device.
#include <vector>

#include "platform/GameObject.h"

namespace zv {

class MainReferences;

class DinoMenu : public Component {
 public:
  Ref<MainReferences> mr;
  std::vector<Ref<GameObject>> DinoShopObjects;  // one per dinosaur number

  void OnEnable() override { RefreshAvailableDinos(); }
  void RefreshAvailableDinos();
};

}  // namespace zv
