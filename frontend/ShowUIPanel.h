#pragma once
// Shows, hides or toggles a panel; F12 puts the desktop game into a window.
#include "platform/GameObject.h"

namespace zv {

class ShowUIPanel : public Component {
 public:
  Ref<GameObject> panel;
  void ShowingPanel(bool show);
  void TogglePanel();
  void Update() override;
};

}  // namespace zv
