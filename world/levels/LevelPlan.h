#pragma once
// The decisions of the level generator without any scene objects: the catalogue of all parts with
// their wire indexes, the stage changes, the choice of the next part by height, the comet interval
// and the emerald rarity draws. The generator component applies them to the scene; keeping them
// here makes the master's choices and a client's rebuild testable on their own.
#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Math.h"
#include "platform/Random.h"
#include "world/levels/LevelContent.h"

namespace zv {

// A part's wire index is one byte.
inline constexpr size_t kMaxLevelParts = 255;

struct PlanStage {
  const StageDef* def = nullptr;
  // Catalogue indexes of the stage's parts in this group.
  std::vector<int> LandUp, LandDown, LandStraight;
};

struct PlanGroup {
  int SpawnAtMeterMin = 0;
  std::vector<PlanStage> Stages;
};

// Where the generator is in the catalogue: the group and stage in use and the metres at which the
// next stage change happens. These travel with every pack so a client can take them over.
struct StageState {
  int CurrentStageGroupID = 0;
  int StageToSpawnNow = -1;
  float CurrentLengthAwait = 0;
};

class LevelPlan {
 public:
  // The catalogue order: for each group, each stage: its falling, then level, then rising parts.
  // Over 255 parts, the error is logged and only the first 255 are used, so the game goes on.
  LevelPlan(const LevelCatalogue& catalogue, Log& log);

  const std::vector<std::string>& AllLevelParts() const { return allLevelParts_; }
  const std::vector<PlanGroup>& Groups() const { return groups_; }
  // The wire index of a part template (its first entry), or nothing.
  std::optional<uint8_t> IndexOf(const std::string& templateName) const;
  const std::string* PartAt(size_t index) const;

  // Chooses the next part to attach at `lastEndPosition`, changing stage first when the metres
  // there have reached `CurrentLengthAwait`. Returns its catalogue index. Before EasyStartMetres
  // only easy parts are chosen (of the list, where it has any): a new player meets the run first.
  int ChooseNextPart(Vector2 lastEndPosition, StageState& state, Random& random) const;
  // The stage change on its own (part of ChooseNextPart).
  void ChangeStage(float metres, StageState& state, Random& random) const;

  // Group and stage of a part name (a trailing "(Clone)" is ignored), searched group by group,
  // stage by stage, in the rising, falling, level lists; nothing when no stage has it.
  struct Found {
    int group = 0, stage = 0;
  };
  std::optional<Found> CheckLevelPartStage(std::string name) const;

  const PlanStage* Stage(const StageState& state) const;
  // A part without gaps, pools, hazards or moving platforms (by catalogue index).
  bool IsEasy(int index) const {
    return index >= 0 && static_cast<size_t>(index) < easy_.size() && easy_[static_cast<size_t>(index)];
  }
  static bool IsEasyPart(const LevelPartDef& part);

  float EasyStartMetres = 80;

 private:
  std::vector<std::string> allLevelParts_;
  std::vector<bool> easy_;
  std::vector<PlanGroup> groups_;
  Log& log_;
};

// Seconds between comets at a distance in metres: 11 + (log base 0.2 of (metres + 10))^5 / 800,
// and a uniform 1.8..2.2 where that falls below 2.
float CometInterval(float metres, Random& random);

// The kind of an emerald: 4 when its spawner does not spawn, else 1 with odds 1 in B + 1, 2 with
// 1 in R + 1, 3 with 1 in G + 1, tried in that order, 0 otherwise.
int DrawEmeraldKind(bool spawnerSpawns, int blueOdds, int redOdds, int goldOdds, Random& random);

}  // namespace zv
