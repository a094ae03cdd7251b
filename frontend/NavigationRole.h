#pragma once
// What a control is to the keyboard and the gamepad: a window's first choice takes the focus when
// the window comes up, and its way back (close, "Back", "No") is what Escape presses while nothing
// covers it, so Escape steps back out of whatever window is on top.
#include "platform/GameObject.h"

namespace zv {

class NavigationRole : public Component {
 public:
  enum class Kind { FirstChoice, Back };
  Kind kind = Kind::Back;
};

}  // namespace zv
