#pragma once
// The headless bot: plays a single-player run of "levelStart" through the input facility, as a
// player would (hold right, jump at gaps and before obstacles), and sums the run up in one JSON
// line. The program adds it to the world after loading the scene and steps until Done().
#include <string>

#include "platform/GameObject.h"

namespace zv {

class AutoplayBot : public Component {
 public:
  double seconds = 60;  // game time to play before stopping

  void Start() override;
  void Update() override;
  // The run is over: the time is up or the character died.
  bool Done() const { return done_; }
  // {"metres":…, "emeralds":…, "death":…, "frames":…, "sim_ms":…, "wall_ms":…}
  std::string SummaryJson(double wallMs) const;

  // Adds a bot to the world (on its own object, kept across loads).
  static AutoplayBot* Attach(World& world, double seconds);

 private:
  bool GapOrObstacleAhead() const;
  double startTime_ = 0;
  int jumpFrames_ = 0;  // frames the jump key is still held
  bool done_ = false;
  bool holdingRight_ = false;
};

}  // namespace zv
