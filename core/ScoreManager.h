#pragma once
// Stand-in for the score keeper until its own piece is built: the run's distance from the
// character's x, the run's emeralds (in eighths) and the device records at the end of a run.
// The backend statistics and the death-panel labels are not built here.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class ScoreManager : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<GameObject> player;  // the own character
  float meter = 0.4f;
  float playerDistanceScore = 0;
  float playerDistanceRecent = 0;
  int meterRun = 0;
  int CurrentMeterRun = 0;
  int emeraldRun = 0;  // emeralds of this run × 8
  Ref<Text> meterText, meterTextOutline;

  void Start() override;
  void Update() override;
  void ChangeScore(int coinValue);
  // End-of-run record update of the device records.
  void UpdateScore();
  // Metres of a world x: rounded half to even, never below 0.
  static int Metres(float x, float meter = 0.4f);

 private:
  bool seeded_ = false;
};

}  // namespace zv
