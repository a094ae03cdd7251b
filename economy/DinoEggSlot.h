#pragma once
// One egg slot on screen: the held egg's picture and "{0}m/{1}m", both hidden while empty.
#include "economy/DinoEgg.h"
#include "platform/UI.h"

namespace zv {

class DinoEggSlot : public Component {
 public:
  Ref<Image> eggImage;
  Ref<DinoEgg> dinoEgg;  // empty: no egg
  Ref<Text> meters;
  bool isIncubatorSlot = false;
  int index = 0;  // 1..6 for an inventory slot

  void Update() override;
};

}  // namespace zv
