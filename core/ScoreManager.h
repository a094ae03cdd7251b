#pragma once
// The run's score keeper, on the object "ScoreManager": the distance in metres from the own
// character's x (the farthest x reached and the current one), the emeralds of this run, the HUD
// distance and best line, the death panel's labels, and at the end of a single-player run the
// device records and the player statistics on the backend. Every emerald picked up is credited to
// the backend balance at once while a player is signed in.
#include <string>

#include "platform/GameObject.h"
#include "platform/KeyValueStore.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;
struct GetPlayerStatisticsResult;

class ScoreManager : public Component {
 public:
  // The world's score keeper: the first one started (a static instance is per world here).
  static Ref<ScoreManager>& instance(World& world);

  Ref<MainReferences> mr;
  Ref<GameObject> player;  // the own character
  float meter = 0.4f;      // world units per metre
  float playerDistanceScore = 0;   // the farthest x reached
  float playerDistanceRecent = 0;  // the current x
  int meterRun = 0;         // metres of the farthest x: the run's distance
  int CurrentMeterRun = 0;  // metres of the current x
  int emeraldRun = 0;       // emeralds of this run × 8
  Ref<Text> meterText, meterTextOutline;  // HUD distance
  Ref<Text> highscore, highscoreOutline;  // best distance line
  Ref<Text> scoreText;                    // death panel label
  Ref<Text> meterDeath, meterDeathOutline;
  Ref<Text> emeraldDeath, emeraldDeathOutline;

  void Start() override;
  void Update() override;

  // Adds emeralds of the run (0 only refreshes the texts).
  void ChangeScore(int coinValue);
  // End-of-run record update: reloads the best line, then raises each device record the run beat
  // and sends it as a statistic.
  void UpdateScore();
  // The best line: the player's statistics while signed in, "BEST: Offline" otherwise.
  void loadScoresFromServer();

  // Metres of a world x: rounded to the nearest, halves to even, never below 0.
  static int Metres(float x, float meter = 0.4f);
  // Stores the four record statistics of a backend answer; one missing from it stores 0 (its
  // period has been reset on the backend).
  static void StoreStatistics(KeyValueStore& store, const GetPlayerStatisticsResult& answer);

 private:
  void SeedDistance();
  void DistanceStep();
  void DeathLabels();
  void SetBestLine(const std::string& text);
  bool SinglePlayer() const;

  bool seeded_ = false;
  std::string runId_;  // names this run to the backend, which bounds its emeralds by its metres
};

}  // namespace zv
