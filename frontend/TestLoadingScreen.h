#pragma once
// Developer keys: Page Up switches to "Main", Page Down to "Lobby", through the loading screen.
#include "platform/GameObject.h"

namespace zv {

class TestLoadingScreen : public Component {
 public:
  void Update() override;
};

}  // namespace zv
