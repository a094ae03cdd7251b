#pragma once
// The score board of a race while the Tab key is held: a living racer sees every row of the result
// panel without dying first. Spectators and dead players have the panel anyway.
#include "platform/GameObject.h"

namespace zv {

class TabScoreboard : public Component {
 public:
  void Update() override;
};

}  // namespace zv
