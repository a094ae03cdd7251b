// The generator's decisions: catalogue indexes, stage changes, the part by height, comets, rarities.
#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "platform/Content.h"
#include "world/levels/LevelPlan.h"

namespace zv {
namespace {

// Checks how LevelPlan turns a catalogue into part indexes and then picks stages and parts, along
// with the draws for comet intervals and emerald kinds, all without building a world. The
// catalogue is either the shipped one, read from the content directory, or a small made-up one
// whose numbered names make the expected order easy to read. A seeded Random and a StageState are
// handed to the choices, so the progress of a run lives in the state and a fresh state starts a
// new run. Part positions are in world units and stage changes in metres, at 0.4 units to the
// metre.
LevelCatalogue Shipped() {
  std::string error;
  auto cat = LoadLevelCatalogue(ContentDir() + "/levels", error);
  EXPECT_TRUE(cat) << error;
  return *cat;
}

// Built by appending: g++ 12 warns falsely (-Wrestrict) on literal + to_string at -O2.
std::string Name(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// A catalogue of `stagesPerGroup[g]` stages in group g, each with one part of each kind.
LevelCatalogue Synthetic(const std::vector<int>& stagesPerGroup, int partsPerList = 1) {
  LevelCatalogue cat;
  int n = 0;
  for (size_t g = 0; g < stagesPerGroup.size(); ++g) {
    StageGroupDef group;
    // Group 0 starts at 0 m, group 1 at 100 m and so on, so a test picks a group by the distance
    // it passes in.
    group.SpawnAtMeterMin = static_cast<int>(g) * 100;
    for (int s = 0; s < stagesPerGroup[g]; ++s) {
      StageDef st;
      st.NameOfStage = Name("G", static_cast<int>(g)) + Name("S", s);
      for (int i = 0; i < partsPerList; ++i) {
        // One counter runs through the whole catalogue, so no two parts share a name: the first
        // stage gets up0, down1, flat2 and the next up3, down4, flat5.
        st.LandUp.push_back(Name("up", n++));
        st.LandDown.push_back(Name("down", n++));
        st.LandStraight.push_back(Name("flat", n++));
      }
      cat.stages.push_back(st);
      group.stages.push_back(st.NameOfStage);
    }
    cat.groups.push_back(group);
  }
  return cat;
}

TEST(LevelPlan, CatalogueOrderIsFallingLevelRisingPerStageAndGroup) {
  Log log;
  log.SetEcho(false);
  const LevelCatalogue cat = Synthetic({1, 1});
  LevelPlan plan(cat, log);
  // Within a stage the falling parts come first, then the level ones, then the rising ones,
  // whatever order the catalogue filled them in. The second stage follows the first, which puts
  // up3 last, at index 5.
  EXPECT_EQ(plan.AllLevelParts(), (std::vector<std::string>{"down1", "flat2", "up0", "down4", "flat5", "up3"}));
  EXPECT_EQ(plan.IndexOf("up3"), 5);
  EXPECT_FALSE(plan.IndexOf("nothing"));
  // Instances of a part can carry a "(Clone)" suffix; the lookup has to find the stage regardless
  // of it.
  auto found = plan.CheckLevelPartStage("flat5(Clone)");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->group, 1);
  EXPECT_EQ(found->stage, 0);
  EXPECT_FALSE(plan.CheckLevelPartStage("elsewhere"));

  const LevelCatalogue shipped = Shipped();
  LevelPlan real(shipped, log);
  // Level packs carry each part index as one byte, so the real catalogue must stay within the
  // limit.
  EXPECT_LE(real.AllLevelParts().size(), kMaxLevelParts);
}

TEST(LevelPlan, OverTheByteLimitLogsAndKeepsTheFirst255) {
  Log log;
  log.SetEcho(false);
  // The plan reports the overflow while it is being constructed, so capturing has to start before
  // that.
  log.StartCapture();
  const LevelCatalogue cat = Synthetic({90});  // 270 parts
  LevelPlan plan(cat, log);
  EXPECT_TRUE(log.Contains(LogLevel::Error, "Found more than 255 level parts."));
  EXPECT_EQ(plan.AllLevelParts().size(), 255u);
  // Choosing still works on every stage: none stalls.
  Random random(3);
  StageState state;
  for (int i = 0; i < 500; ++i) {
    // Steps of 40 units are 100 m each, which takes the run to 49,900 m and through many stages.
    // 90 stages of three parts make 270, so the last five stages have no part among the 255 kept;
    // a negative index is accepted here, one past the table is not.
    const int idx = plan.ChooseNextPart({static_cast<float>(i) * 40.f, 0}, state, random);
    if (idx >= 0) {
      ASSERT_LT(static_cast<size_t>(idx), 255u);
    }
  }
}

TEST(LevelPlan, HeightDecidesTheKindAtTheEdgesOfTheBand) {
  Log log;
  log.SetEcho(false);
  const LevelCatalogue cat = Shipped();
  LevelPlan plan(cat, log);
  Random random(11);
  StageState state;
  for (int i = 0; i < 200; ++i) {
    // Just above the band only falling parts may come, to bring the level back down; just below
    // it, at -1.41, only rising ones.
    const int down = plan.ChooseNextPart({10, 2.31f}, state, random);
    ASSERT_GE(down, 0);
    EXPECT_NE(plan.PartAt(static_cast<size_t>(down))->find(" Down "), std::string::npos);
    const int up = plan.ChooseNextPart({10, -1.41f}, state, random);
    ASSERT_GE(up, 0);
    EXPECT_NE(plan.PartAt(static_cast<size_t>(up))->find(" Up "), std::string::npos);
  }
  // Inside the band all three kinds come up.
  std::set<std::string> kinds;
  for (int i = 0; i < 200; ++i) {
    const std::string& name = *plan.PartAt(static_cast<size_t>(plan.ChooseNextPart({10, 0.5f}, state, random)));
    // A name with neither word counts as a level part.
    kinds.insert(name.find(" Up ") != std::string::npos ? "up" : name.find(" Down ") != std::string::npos ? "down" : "flat");
  }
  EXPECT_EQ(kinds.size(), 3u);
}

TEST(LevelPlan, APartIsEasyWithoutGapsPoolsHazardsOrMovingPlatforms) {
  auto part = [](std::vector<GroundSpan> ground) {
    LevelPartDef p;
    p.ground = std::move(ground);
    // Each sample part ends at x = 8, so its ground must run from 0 to 8 without a break to count
    // as easy.
    p.end = {8, 0};
    return p;
  };
  EXPECT_TRUE(LevelPlan::IsEasyPart(part({{0, 8}})));
  EXPECT_TRUE(LevelPlan::IsEasyPart(part({{0, 4}, {4, 8}}))) << "spans that touch";
  EXPECT_FALSE(LevelPlan::IsEasyPart(part({{0, 3.5f}, {4, 8}}))) << "a gap";
  EXPECT_FALSE(LevelPlan::IsEasyPart(part({{0, 7}}))) << "a drop at its end";
  EXPECT_FALSE(LevelPlan::IsEasyPart(part({}))) << "no ground";
  LevelPartDef lava = part({{0, 8}});
  lava.lava.push_back({3, 4});
  EXPECT_FALSE(LevelPlan::IsEasyPart(lava));
  LevelPartDef cactus = part({{0, 8}});
  // One default entry is enough: a hazard rules the part out wherever it stands.
  cactus.cactus.push_back({});
  EXPECT_FALSE(LevelPlan::IsEasyPart(cactus));
  LevelPartDef trap = part({{0, 8}});
  trap.flytraps.push_back({});
  EXPECT_FALSE(LevelPlan::IsEasyPart(trap));
}

// The first metres of every run are easy parts; past them, the hard ones come up again.
TEST(LevelPlan, TheStartOfARunChoosesOnlyEasyParts) {
  Log log;
  log.SetEcho(false);
  const LevelCatalogue cat = Shipped();
  LevelPlan plan(cat, log);
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    Random random(seed);
    StageState state;
    // The easy stretch is given in metres while x is in units, hence the factor 0.4.
    for (float x = 0; x < plan.EasyStartMetres * 0.4f; x += 4) {
      const int i = plan.ChooseNextPart({x, 0.5f}, state, random);
      ASSERT_GE(i, 0);
      EXPECT_TRUE(plan.IsEasy(i)) << *plan.PartAt(static_cast<size_t>(i)) << " at " << x / 0.4f << " m";
    }
  }
  Random random(3);
  StageState state;
  bool hard = false;
  // 60 units are 150 m, beyond the easy stretch. The loop stops at the first hard part, and 300
  // draws without one would fail the test.
  for (int n = 0; n < 300 && !hard; ++n) hard = !plan.IsEasy(plan.ChooseNextPart({60, 0.5f}, state, random));
  EXPECT_TRUE(hard);
}

// A typical run's first stage group (its first few minutes) meets every kind of hazard the
// ground can hold: over seeds 1 to 20, parts laid end to end as the generator lays them show
// cacti, flytraps and lava, and the Thornwoods come up, in most runs before the next group starts.
TEST(LevelPlan, TheFirstStageGroupHoldsEveryHazardInATypicalRun) {
  Log log;
  log.SetEcho(false);
  const LevelCatalogue cat = Shipped();
  LevelPlan plan(cat, log);
  ASSERT_GE(cat.groups.size(), 2u);
  const float groupEnd = static_cast<float>(cat.groups[1].SpawnAtMeterMin) * 0.4f;  // units
  int cactus = 0, flytraps = 0, lava = 0, thornwoods = 0;
  const int runs = 20;
  for (uint64_t seed = 1; seed <= runs; ++seed) {
    Random random(seed);
    StageState state;
    Vector2 at{0, 0.5f};
    bool sawCactus = false, sawTrap = false, sawLava = false, sawThorn = false;
    // The cap of 400 parts ends the loop even if the parts are very short.
    for (int n = 0; n < 400 && at.x < groupEnd; ++n) {
      const int i = plan.ChooseNextPart(at, state, random);
      ASSERT_GE(i, 0);
      // The plan only gives an index; the hazards and the end point are in the catalogue's
      // definition, found by name.
      const LevelPartDef* part = cat.FindPart(*plan.PartAt(static_cast<size_t>(i)));
      ASSERT_NE(part, nullptr) << *plan.PartAt(static_cast<size_t>(i));
      sawCactus |= !part->cactus.empty();
      sawTrap |= !part->flytraps.empty();
      sawLava |= !part->lava.empty();
      // Read after the choice, since choosing a part can move the state on to another stage.
      if (const PlanStage* stage = plan.Stage(state)) sawThorn |= stage->def->NameOfStage == "Thirsty Thornwoods";
      ASSERT_GT(part->end.x, 0.f) << part->name;
      // The next part starts where this one ends: from (0, 0.5), an end of (8, 0) leads to (8,
      // 0.5). The height has to be carried along because it decides which kinds may follow.
      at = {at.x + part->end.x, at.y + part->end.y};
    }
    // Adds 0 or 1, so a run counts once however many cacti it had. Of 20 runs, 15 must show cacti
    // and 10 flytraps.
    cactus += sawCactus;
    flytraps += sawTrap;
    lava += sawLava;
    thornwoods += sawThorn;
  }
  EXPECT_GE(cactus, runs * 3 / 4);
  EXPECT_GE(flytraps, runs / 2);
  EXPECT_GE(lava, runs * 3 / 4);
  EXPECT_GE(thornwoods, runs * 3 / 4);
  std::cout << "runs with cacti " << cactus << ", flytraps " << flytraps << ", lava " << lava << ", Thornwoods "
            << thornwoods << " of " << runs << "\n";
}

TEST(LevelPlan, AStageChangeNeverRepeatsThePreviousStageOfItsGroup) {
  Log log;
  log.SetEcho(false);
  log.StartCapture();
  const LevelCatalogue cat = Synthetic({2, 4});
  LevelPlan plan(cat, log);
  Random random(5);
  StageState state;
  plan.ChangeStage(10, state, random);
  EXPECT_TRUE(log.Contains("change group ID to 0"));
  for (int i = 0; i < 300; ++i) {
    const int before = state.StageToSpawnNow;
    const float await = state.CurrentLengthAwait;
    plan.ChangeStage(150, state, random);  // group 1 from now on
    // The stage is an index within its group. On the first pass the old index belongs to group 0
    // and the new one to group 1, and they must differ even then.
    EXPECT_NE(state.StageToSpawnNow, before);
    // The distance to wait for is added to the previous one, so each change pushes the next 100 to
    // 150 m further on.
    EXPECT_GE(state.CurrentLengthAwait - await, 100.f);
    EXPECT_LE(state.CurrentLengthAwait - await, 150.f);
  }
  EXPECT_EQ(state.CurrentStageGroupID, 1);
}

TEST(LevelPlan, TheFirstGroupsRangeNeverPicksAStageTheCurrentGroupLacks) {
  Log log;
  log.SetEcho(false);
  // The first group has three stages, the later one only one: a fifth of the draws ask for
  // stage 1 or 2, which the later group does not have.
  const LevelCatalogue cat = Synthetic({3, 1});
  LevelPlan plan(cat, log);
  Random random(9);
  StageState state;
  for (int i = 0; i < 300; ++i) {
    plan.ChangeStage(500, state, random);
    ASSERT_EQ(state.CurrentStageGroupID, 1);
    // With a single stage in the group there is no other to change to, so here index 0 may follow
    // itself.
    ASSERT_EQ(state.StageToSpawnNow, 0);
    ASSERT_NE(plan.Stage(state), nullptr);
  }
}

TEST(LevelPlan, CometIntervalFallsWithDistanceButNotBelowTheFloor) {
  Random random(1);
  EXPECT_NEAR(CometInterval(0, random), 11.0f, 0.05f);
  EXPECT_NEAR(CometInterval(1000, random), 9.17f, 0.01f);
  EXPECT_NEAR(CometInterval(5000, random), 5.81f, 0.01f);
  EXPECT_NEAR(CometInterval(10000, random), 3.32f, 0.01f);
  // Far out the interval stops falling and stays around 2 s, within a tenth either way.
  for (float m : {14000.f, 50000.f, 1e6f}) {
    const float t = CometInterval(m, random);
    EXPECT_GE(t, 1.8f);
    EXPECT_LE(t, 2.2f);
  }
}

TEST(LevelPlan, EmeraldKindsFollowTheStageOdds) {
  Random random(21);
  EXPECT_EQ(DrawEmeraldKind(false, 10, 20, 50, random), 4);
  int counts[4] = {};
  const int n = 110000;
  // With emeralds allowed the kind must be 0 to 3, as it indexes four counters; 4 is the answer
  // for none, checked above.
  for (int i = 0; i < n; ++i) ++counts[DrawEmeraldKind(true, 10, 20, 50, random)];
  // The kinds are tried in turn, and odds of 10 mean one in 11. Of 110,000 draws about 10,000 are
  // kind 1, one in 21 of the remaining 100,000 (4,762) are kind 2, and one in 51 of what is then
  // left (1,867) are kind 3.
  EXPECT_NEAR(counts[1] / double(n), 1.0 / 11, 0.004);
  EXPECT_NEAR(counts[2] / double(n), (10.0 / 11) / 21, 0.003);
  EXPECT_NEAR(counts[3] / double(n), (10.0 / 11) * (20.0 / 21) / 51, 0.002);
}

}  // namespace
}  // namespace zv
