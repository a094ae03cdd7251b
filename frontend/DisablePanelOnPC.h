#pragma once
// Hides its object on Windows and Linux desktops (phone-only panels).
#include "platform/GameObject.h"

namespace zv {

class DisablePanelOnPC : public Component {
 public:
  void OnEnable() override;
};

}  // namespace zv
