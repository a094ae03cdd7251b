#pragma once
// The headless bot: plays an endless run with the keyboard as a player would (hold right, jump at
// gaps, steps and hazards) and sums the run up when it ends.
#include <chrono>
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"

namespace zv {

struct RunSummary {
  int distance = 0;   // metres
  int emeralds = 0;
  int cause = 0;      // death cause, 0 when the bot was still running
  uint64_t frames = 0;
  double simulatedMs = 0;
  double wallMs = 0;
  long peakMemoryKb = 0;              // the process's peak resident memory
  std::vector<std::string> biomes;    // the stages run through, in order
  std::vector<double> biomeSeconds;   // when each of them began

  std::string Json() const;
};

class AutoplayBot : public Component {
 public:
  explicit AutoplayBot(double seconds) : seconds_(seconds) {}
  void Start() override;
  void Update() override;
  // True once the run has ended (death) or the time is up.
  bool finished() const { return finished_; }
  const RunSummary& summary() const { return summary_; }
  // Short stops per second of running, drawn from the world's random source (0: never).
  double Dawdle = 0;
  // Jump for item boxes overhead and use what the roulette gives after a short seeded delay (a
  // racing bot).
  bool UseItems = false;

 private:
  void Steer(GameObject& character);
  void Finish(int cause);
  void NoteBiome(const GameObject& character);
  int CometDodge(const GameObject& character);
  bool ItemBoxAhead(Vector2 at) const;

  struct SeenComet {
    Ref<GameObject> comet;
    double firstSeen;
  };
  std::vector<SeenComet> seenComets_;

  double seconds_;
  double startTime_ = 0;
  uint64_t startFrame_ = 0;
  std::chrono::steady_clock::time_point wallStart_;
  // How long a jump's key stays down (game seconds, whatever the frame rate: a bot world stepped
  // at hundreds of frames a second must jump as high as one at 60).
  static constexpr double kJumpHoldSeconds = 8.0 / 60.0;
  double jumpReleaseAt_ = -1;  // game time to let go of the key, -1 while not held
  // How long a held item waits before the bot uses it: drawn from the world's random source
  // between these, in game seconds.
  static constexpr double kItemThinkSeconds[2] = {0.5, 2.0};
  double useItemAt_ = -1;  // game time to use the held item, -1 while none is held
  bool rightHeld_ = false;
  bool leftHeld_ = false;
  bool finished_ = false;
  double dawdleUntil_ = 0;
  RunSummary summary_;
};

}  // namespace zv
