#pragma once
// Keeps flames upright whatever their parent does.
#include "platform/GameObject.h"

namespace zv {

class FireBehavior : public Component {
 public:
  void LateUpdate() override { transform().SetEulerZ(0); }
};

}  // namespace zv
