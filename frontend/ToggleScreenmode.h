#pragma once
// The desktop's screen-mode keys: F1 logs the current mode, F11 switches between full screen and a
// window and remembers the choice in "WindowMode". One per world, kept across scene loads.
#include <string>

#include "platform/GameObject.h"
#include "platform/Window.h"

namespace zv {

const char* FullScreenModeName(FullScreenMode mode);

class ToggleScreenmode : public Component {
 public:
  FullScreenMode fullScreenMode = FullScreenMode::FullScreenWindow;  // what F11 goes to from a window
  FullScreenMode windowedMode = FullScreenMode::Windowed;            // what F11 goes to from full screen

  void Awake() override;
  void Update() override;
  // What F11 does.
  void Switch();

 private:
  bool duplicate_ = false;
};

}  // namespace zv
