#pragma once
// Stand-in for the parallax background until it is built: the camera's new target asks it to
// reload around itself; here that is only counted.
#include "platform/GameObject.h"

namespace zv {

class BackgroundLoop : public Component {
 public:
  int ReloadCount = 0;
  void LoadAgain();
};

}  // namespace zv
