#pragma once
// First start of the game on a device: "LastDinoID" starts as -1 (no dinosaur chosen yet), so the
// dinosaur restore after the first login has something to compare with.
#include "platform/GameObject.h"

namespace zv {

class FirstLoginForcements : public Component {
 public:
  void Awake() override;
};

}  // namespace zv
