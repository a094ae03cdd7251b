#pragma once
// The run's score keeper, on the object "ScoreManager": the distance in metres from the own
// character's x (the farthest x reached and the current one), the emeralds of this run, the HUD
// distance and best line, the death panel's labels, and at the end of a single-player run the
// device records and the player statistics on the backend. Every emerald picked up is credited to
// the backend balance at once while a player is signed in.
#include <cstdint>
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
  Ref<Text> deathCause, deathCauseOutline;  // death panel: what ended the run

  void Start() override;
  void Update() override;

  // Adds emeralds of the run (0 only refreshes the texts).
  void ChangeScore(int coinValue);
  // Emeralds of this run credited on the backend when signed in (the run's id and distance go
  // along, so the backend holds them to what a run of that length can earn).
  // An amount of 0 opens the run on the backend: its distance is then measured from that moment.
  void CreditRunEmeralds(int amount);
  // Shows the run's emerald count again (after the backend credited a bonus).
  void RefreshEmeraldText();
  // The id this run's emeralds are credited under on the backend (empty before the first one).
  const std::string& RunId() const { return runId_; }
  // The end of a single-player run: settles the death panel (the label against the best before
  // this run, and the cause of death), then takes the run into the records.
  void RunOver(uint8_t cause);
  // End-of-run record update: raises each device record the run beat (and, signed in, sends it
  // as a statistic), then reloads the best line.
  void UpdateScore();
  // The best line: the player's statistics while signed in; offline the device's record, or
  // "BEST: Offline" before the first one.
  void loadScoresFromServer();
  // The best distance a run is measured against: the backend's while signed in, else the device's.
  int BestMetres() const;
  // The death panel's words for a death cause of the movement controller ("" for none).
  static const char* DeathCauseText(uint8_t cause, bool german);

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
  bool LoggedIn() const;

  bool seeded_ = false;
  bool runOver_ = false;  // the death panel's labels are settled
  std::string runId_;  // names this run to the backend, which bounds its emeralds by its metres
};

}  // namespace zv
