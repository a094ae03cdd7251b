#pragma once
// Stand-in for the pursuing zone until the hazards are built: it remembers where it started and
// whether it may move, which is all the run's start screen and death need. It does not move yet.
#include "platform/GameObject.h"
#include "platform/Math.h"

namespace zv {

class ZoneMove : public Component {
 public:
  float MoveSpeed = 1;
  float StartX = 0;
  Vector3 StartPos;      // its position at the first frame
  bool DontMove = false;

  void Start() override;
  void ToggleMoveOn() { DontMove = true; }
};

}  // namespace zv
