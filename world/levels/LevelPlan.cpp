/*
 * Flattens the catalogue's groups and stages into one numbered list of part names, then draws
 * stages and parts from it by distance and height. ChooseNextPart turns the last end position into
 * metres, lets ChangeStage move on once the awaited length is reached, and picks an index from one
 * of the stage's three lists. These calls leave the plan unchanged: progress lives in the caller's
 * StageState and chance in the Random passed in. Each PlanStage keeps the pointer FindStage
 * returned, so the definitions must outlive the plan.
 */
#include "world/levels/LevelPlan.h"

#include <algorithm>
#include <cmath>

namespace zv {

namespace {
// World units per metre: an end at x = 32 lies at 80 metres.
constexpr float kMetre = 0.4f;
constexpr float kDownAbove = 2.3f;  // an end higher than this continues downward
constexpr float kUpBelow = -1.4f;   // an end lower than this continues upward
}  // namespace

LevelPlan::LevelPlan(const LevelCatalogue& catalogue, Log& log) : log_(log) {
  bool over = false;
  // A part's index is its position in allLevelParts_, and easy_ grows in step with it. A name
  // refused for lack of room enters no stage list either, so no list holds an index without an
  // entry.
  auto add = [&](const std::string& name, std::vector<int>& list) {
    if (allLevelParts_.size() >= kMaxLevelParts) {
      over = true;
      return;
    }
    list.push_back(static_cast<int>(allLevelParts_.size()));
    allLevelParts_.push_back(name);
    const LevelPartDef* part = catalogue.FindPart(name);
    easy_.push_back(part && IsEasyPart(*part));
  };
  for (const auto& g : catalogue.groups) {
    PlanGroup group;
    group.SpawnAtMeterMin = g.SpawnAtMeterMin;
    for (const auto& stageName : g.stages) {
      PlanStage stage;
      stage.def = catalogue.FindStage(stageName);
      // Unknown stages are skipped, so the methods below can dereference def without a check.
      if (!stage.def) continue;
      for (auto& n : stage.def->LandDown) add(n, stage.LandDown);
      for (auto& n : stage.def->LandStraight) add(n, stage.LandStraight);
      for (auto& n : stage.def->LandUp) add(n, stage.LandUp);
      group.Stages.push_back(std::move(stage));
    }
    groups_.push_back(std::move(group));
  }
  if (over) log_.Error("Found more than 255 level parts.");
}

std::optional<uint8_t> LevelPlan::IndexOf(const std::string& templateName) const {
  for (size_t i = 0; i < allLevelParts_.size(); ++i)
    if (allLevelParts_[i] == templateName) return static_cast<uint8_t>(i);
  return std::nullopt;
}

const std::string* LevelPlan::PartAt(size_t index) const {
  return index < allLevelParts_.size() ? &allLevelParts_[index] : nullptr;
}

const PlanStage* LevelPlan::Stage(const StageState& state) const {
  if (state.CurrentStageGroupID < 0 || static_cast<size_t>(state.CurrentStageGroupID) >= groups_.size()) return nullptr;
  const auto& stages = groups_[static_cast<size_t>(state.CurrentStageGroupID)].Stages;
  if (state.StageToSpawnNow < 0 || static_cast<size_t>(state.StageToSpawnNow) >= stages.size()) return nullptr;
  return &stages[static_cast<size_t>(state.StageToSpawnNow)];
}

void LevelPlan::ChangeStage(float metres, StageState& state, Random& random) const {
  if (groups_.empty()) return;
  const int oldGroup = state.CurrentStageGroupID;
  // The last group whose minimum is passed wins, so groups must be in ascending order. With
  // minimums 0 and 500, exactly 500 metres still gives group 0.
  for (size_t g = 0; g < groups_.size(); ++g)
    if (metres > static_cast<float>(groups_[g].SpawnAtMeterMin)) state.CurrentStageGroupID = static_cast<int>(g);
  const auto& current = groups_[static_cast<size_t>(state.CurrentStageGroupID)].Stages;
  const int currentCount = static_cast<int>(current.size());
  const int firstCount = static_cast<int>(groups_.front().Stages.size());
  // The group may already have changed here; Stage() then finds nothing in the empty group and
  // ChooseNextPart returns -1.
  if (currentCount == 0) return;

  const int oldStage = state.StageToSpawnNow;
  // One draw in five picks from the first group's range; an index the current group lacks is
  // drawn again within the current group, so every call ends on a stage that exists.
  auto draw = [&] {
    const int r = random.Range(0, 99);
    int s = r < 20 ? random.Range(0, firstCount - 1) : random.Range(0, currentCount - 1);
    if (s >= currentCount) s = random.Range(0, currentCount - 1);
    return s;
  };
  int stage = draw();
  // Redraws to avoid repeating a stage within a group. The cap ends the loop when the group has
  // just one stage.
  for (int tries = 0; tries < 100 && stage == oldStage && state.CurrentStageGroupID == oldGroup; ++tries) stage = draw();
  state.StageToSpawnNow = stage;
  const StageDef& def = *current[static_cast<size_t>(stage)].def;
  // Counts on from the old threshold, not from the current metres: 100 plus a draw of 50 gives 150
  // even if the change came at 103.
  state.CurrentLengthAwait += random.Range(def.StageMinMeterLength, def.StageMaxMeterLength);
  log_.Info("change group ID to " + std::to_string(state.CurrentStageGroupID));
}

int LevelPlan::ChooseNextPart(Vector2 lastEndPosition, StageState& state, Random& random) const {
  const float metres = lastEndPosition.x / kMetre;
  if (state.CurrentLengthAwait <= metres || !Stage(state)) ChangeStage(metres, state, random);
  const PlanStage* stage = Stage(state);
  if (!stage) return -1;
  const std::vector<int>* list;
  if (lastEndPosition.y > kDownAbove) {
    list = &stage->LandDown;
  } else if (lastEndPosition.y < kUpBelow) {
    list = &stage->LandUp;
  } else {
    // Range includes both ends, so falling and rising parts get one chance in four each and level
    // parts two.
    const int d = random.Range(0, 3);
    list = d == 0 ? &stage->LandDown : d == 1 ? &stage->LandUp : &stage->LandStraight;
  }
  if (list->empty()) return -1;
  std::vector<int> easy;
  if (metres < EasyStartMetres)
    for (int i : *list)
      if (IsEasy(i)) easy.push_back(i);
  // The easy vector is declared outside the branch because list may point to it until the return.
  if (!easy.empty()) list = &easy;
  return (*list)[static_cast<size_t>(random.Range(0, static_cast<int>(list->size()) - 1))];
}

bool LevelPlan::IsEasyPart(const LevelPartDef& part) {
  if (!part.lava.empty() || !part.cactus.empty() || !part.flytraps.empty() || !part.movingPlatforms.empty()) return false;
  if (part.ground.empty()) return false;
  // The ground runs on without a gap (spans may touch or overlap).
  float reach = part.ground.front().from;
  if (reach > 0.05f) return false;
  // Spans must be ordered by start. With 0..4 and 4.03..9 the ground counts as unbroken; a second
  // start at 4.2 is a gap.
  for (const GroundSpan& g : part.ground) {
    if (g.from > reach + 0.05f) return false;
    reach = std::max(reach, g.to);
  }
  return reach >= part.end.x - 0.05f;
}

std::optional<LevelPlan::Found> LevelPlan::CheckLevelPartStage(std::string name) const {
  constexpr std::string_view kClone = "(Clone)";
  if (name.size() >= kClone.size() && name.compare(name.size() - kClone.size(), kClone.size(), kClone) == 0)
    name.resize(name.size() - kClone.size());
  // Searches the definitions' names rather than the indexes, so parts beyond the index limit are
  // found too.
  for (size_t g = 0; g < groups_.size(); ++g)
    for (size_t s = 0; s < groups_[g].Stages.size(); ++s) {
      const StageDef& def = *groups_[g].Stages[s].def;
      for (const auto* list : {&def.LandUp, &def.LandDown, &def.LandStraight})
        for (const auto& n : *list)
          if (n == name) return Found{static_cast<int>(g), static_cast<int>(s)};
    }
  return std::nullopt;
}

float CometInterval(float metres, Random& random) {
  // The logarithm is negative here and the odd power keeps its sign, so the interval shrinks with
  // distance: about 10.99 at 0 metres, 9.18 at 990, and below 2 from roughly 13,500.
  const double l = std::log(static_cast<double>(metres) + 10.0) / std::log(0.2);
  const double t = 11.0 + std::pow(l, 5) / 800.0;
  if (t < 2.0) return random.Range(1.8f, 2.2f);
  return static_cast<float>(t);
}

int DrawEmeraldKind(bool spawnerSpawns, int blueOdds, int redOdds, int goldOdds, Random& random) {
  if (!spawnerSpawns) return 4;
  // Each draw happens only if the ones before failed. Odds of 9, 4 and 1 give 10 % blue, 18 % red
  // and 36 % gold; odds of 0 always hit.
  if (random.Range(0, blueOdds) == blueOdds) return 1;
  if (random.Range(0, redOdds) == redOdds) return 2;
  if (random.Range(0, goldOdds) == goldOdds) return 3;
  return 0;
}

}  // namespace zv
