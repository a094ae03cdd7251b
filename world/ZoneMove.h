#pragma once
// The pursuing zone that sweeps the level from behind. It is placed purely from time since the
// match start, so in a race every client sees it in the same place; touching it kills.
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;

class ZoneMove : public Component {
 public:
  float MoveSpeed = 1;
  float StartX = 0;
  Vector3 StartPos;  // its position at the first frame
  bool DontMove = false;
  float TimeToLast = 0;
  float elapsedTime = -1;
  Ref<MainReferences> mr;

  void Start() override;
  void FixedUpdate() override;
  void ToggleMoveOn() { DontMove = true; }

  Routine Wait();
  Routine SetBack();

 private:
  double MatchStartTime() const;
  bool Race() const;
  double ServerTime() const;
};

}  // namespace zv
