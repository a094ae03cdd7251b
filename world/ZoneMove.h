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
  // A single-player run starts easy: the zone sets off at this share of its speed and reaches full
  // speed after this many seconds (a race keeps the shared, unchanged pace).
  float EasyStartSpeed = 0.35f;
  float EasyStartSeconds = 20;
  Ref<MainReferences> mr;

  // The seconds of full-speed travel the zone has made after t seconds of a single-player run.
  static float EasedTime(float t, float startSpeed, float rampSeconds);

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
