#pragma once
// Shows its target object at start (something authored hidden so it does not flash while building).
#include "platform/GameObject.h"

namespace zv {

class ActivateOnStart : public Component {
 public:
  Ref<GameObject> target;
  void Start() override;
};

}  // namespace zv
