#pragma once
// Keeps the screen from dimming or sleeping while the game runs (nobody touches a phone mid-run).
#include "platform/GameObject.h"

namespace zv {

class DisableScreenDimmer : public Component {
 public:
  void Start() override;
};

}  // namespace zv
