#pragma once
// Its element takes pointer hits only while its object is active.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class IgnoreUiRaycastWhenInactive : public Component {
 public:
  Ref<Graphic> graphic;  // default: the Graphic on this object
  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace zv
