#pragma once
// A keyboard shortcut: while its object is active, pressing the key runs the callbacks.
#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/UI.h"

namespace zv {

class InvokeOnButtonKlick : public Component {
 public:
  KeyCode key = KeyCode::None;
  Callbacks<> callbacks;
  void Update() override;
};

}  // namespace zv
