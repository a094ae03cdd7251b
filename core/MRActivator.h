#pragma once
// Switches the scene hub on a moment after the scene starts (so every object it looks up exists),
// and saves the device store a second later.
#include "platform/GameObject.h"

namespace zv {

class MRActivator : public Component {
 public:
  void Start() override;
  Routine Activate();
};

}  // namespace zv
