#pragma once
// Puts a renderer on the sorting layer and order given by the level art.
#include <string>

#include "platform/GameObject.h"

namespace zv {

class SetSpriteSorting : public Component {
 public:
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  void Awake() override { Refresh(); }
  void Refresh();
};

}  // namespace zv
