// The level catalogue in content/levels/ and the objects built from it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/Content.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "tests/testkit/TestWorld.h"
#include "world/PhysicsLayers.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// A failed load is recorded with the loader's own message and an empty catalogue comes back, so
// callers go on running. EXPECT is used because gtest's ASSERT macros return void and cannot
// appear in a function that returns a value.
LevelCatalogue LoadShipped() {
  std::string error;
  auto cat = LoadLevelCatalogue(ContentDir() + "/levels", error);
  EXPECT_TRUE(cat) << error;
  return cat ? *cat : LevelCatalogue{};
}

TEST(LevelContent, TheShippedCatalogueHasFourRunnableBiomes) {
  const LevelCatalogue cat = LoadShipped();
  ASSERT_EQ(cat.stages.size(), 4u);
  for (const char* biome : {"Rocky Moss Biome", "Dusty Desert Biome", "Iconic Icelands", "Thirsty Thornwoods"})
    EXPECT_NE(cat.FindStage(biome), nullptr) << biome;
  // Summed over the stages, so the minimum of 40 applies to the whole catalogue; each stage has
  // its own minimum of three parts per direction.
  size_t parts = 0;
  for (auto& s : cat.stages) {
    EXPECT_GE(s.LandUp.size(), 3u) << s.NameOfStage;
    EXPECT_GE(s.LandDown.size(), 3u) << s.NameOfStage;
    EXPECT_GE(s.LandStraight.size(), 3u) << s.NameOfStage;
    for (auto& p : s.parts) {
      EXPECT_EQ(CheckRunnable(p), "");
      // The kind is only a label in the data, so the sign of the end height is checked against it.
      if (p.kind == LandKind::Up) {
        EXPECT_GT(p.end.y, 0) << p.name;
      }
      if (p.kind == LandKind::Down) {
        EXPECT_LT(p.end.y, 0) << p.name;
      }
    }
    parts += s.parts.size();
  }
  EXPECT_GE(parts, 40u);
  // Fatal, because the next line indexes the second group.
  ASSERT_GE(cat.groups.size(), 2u);
  EXPECT_GT(cat.groups[1].SpawnAtMeterMin, 0) << "the second group unlocks with distance";
  // Ice is told by the name of the part's root.
  for (auto& n : cat.FindStage("Iconic Icelands")->LandStraight) EXPECT_NE(n.find("Iconic"), std::string::npos);
}

// Writes a catalogue with one stage file and returns the load error.
std::string LoadError(const std::string& stageText, const std::string& catalogueText = "") {
  test::TempDir dir;
  // The stream is a temporary that closes at the end of the statement, so the text is on disk
  // before the loader opens the file.
  std::ofstream(dir.Path() + "/catalogue.json")
      << (catalogueText.empty()
              ? R"({"stageFiles": ["s.json"], "StageGroups": [{"SpawnAtMeterMin": 0, "Stages": ["S"]}]})"
              : catalogueText);
  std::ofstream(dir.Path() + "/s.json") << stageText;
  std::string error;
  auto cat = LoadLevelCatalogue(dir.Path(), error);
  if (cat) return "";
  // The folder differs per run; keep the file name and what follows.
  const std::string folder = dir.Path() + "/";
  // rfind with position 0 is a prefix test. An error of folder + "s.json: not valid JSON" becomes
  // "s.json: not valid JSON"; one that does not start with the folder is returned whole.
  return error.rfind(folder, 0) == 0 ? error.substr(folder.size()) : error;
}

// The caller's part goes in at index 0, which is why the expected errors say parts[0]. The fixed
// "u" and "d" parts supply the other two kinds, so a valid straight part completes the stage.
std::string Stage(const std::string& firstPart) {
  return R"({"NameOfStage": "S", "art": "moss", "parts": [)" + firstPart + R"(,
    {"name": "u", "kind": "up", "ground": [{"from": 0, "to": 2, "top": 0, "topEnd": 0.5}], "end": [2, 0.5]},
    {"name": "d", "kind": "down", "ground": [{"from": 0, "to": 2, "top": 0, "topEnd": -0.5}], "end": [2, -0.5]}]})";
}

TEST(LevelContent, BrokenFilesAreRejectedNamingTheFileAndTheField) {
  const std::string good = R"({"name": "s", "kind": "straight", "ground": [{"from": 0, "to": 4, "top": 0}], "end": [4, 0]})";
  // The baseline must load; otherwise the failures below could come from the surrounding stage
  // text and not from the one field each case changes.
  EXPECT_EQ(LoadError(Stage(good)), "");
  const std::map<std::string, std::string> cases = {
      {R"({"kind": "straight", "ground": [{"from": 0, "to": 4, "top": 0}], "end": [4, 0]})",
       "s.json: (top).parts[0].name: missing"},
      {R"({"name": "s", "kind": "sideways", "ground": [{"from": 0, "to": 4, "top": 0}], "end": [4, 0]})",
       "s.json: (top).parts[0].kind: must be \"up\", \"down\" or \"straight\", not \"sideways\""},
      {R"({"name": "s", "kind": "straight", "ground": [{"from": 4, "to": 4, "top": 0}], "end": [4, 0]})",
       "s.json: (top).parts[0].ground[0].to: must be greater than from"},
      {R"({"name": "s", "kind": "straight", "ground": [{"from": 0, "to": 4, "top": "high"}], "end": [4, 0]})",
       "s.json: (top).parts[0].ground[0].top: must be a number"},
      {R"({"name": "s", "kind": "straight", "ground": [{"from": 0, "to": 4, "top": 0}], "end": [4]})",
       "s.json: (top).parts[0].end: must be [x, y]"},
      {R"({"name": "s", "kind": "straight", "ground": [], "end": [4, 0]})",
       "s.json: (top).parts[0].ground: a part needs at least one stretch of ground"},
  };
  // Each case gets a fresh temporary folder through LoadError, so no case sees files from another.
  for (auto& [part, expected] : cases) EXPECT_EQ(LoadError(Stage(part)), expected) << part;

  EXPECT_EQ(LoadError("{not json"), "s.json: not valid JSON");
  // The stage file itself is valid here and defines only "S"; the error comes from matching the
  // group's names against the loaded stages.
  EXPECT_EQ(LoadError(Stage(good), R"({"stageFiles": ["s.json"], "StageGroups": [{"SpawnAtMeterMin": 0, "Stages": ["T"]}]})"),
            "catalogue.json: (top).StageGroups[0].Stages: names a stage no stage file defines: \"T\"");
  EXPECT_EQ(LoadError(Stage(good), R"({"stageFiles": ["../s.json"], "StageGroups": []})"),
            "catalogue.json: (top).stageFiles: \"../s.json\" must be a plain file name");
}

TEST(LevelContent, RunnabilityRejectsWhatAJumpCannotClear) {
  LevelPartDef p;
  p.name = "p";
  // Each stretch is from, to, top, topEnd. The first ends at 3 and the next starts at 4, so a gap
  // of 1 unit still passes.
  p.ground = {{0, 3, 0, 0}, {4, 6, 0, 0}};
  p.end = {6, 0};
  EXPECT_EQ(CheckRunnable(p), "");
  p.ground[1].from = 4.5f;  // a gap of 1.5 units
  EXPECT_EQ(CheckRunnable(p), "part \"p\": the gap at x 3 is wider than a jump");
  p.ground[1] = {3, 6, 0.5f, 0.5f};  // a wall of half a unit
  // The end is raised with the ground, so the part still finishes on its last stretch.
  p.end = {6, 0.5f};
  EXPECT_EQ(CheckRunnable(p), "part \"p\": the step up at x 3 is higher than a jump");

  // A cactus in a pit is fine; on the flat, or sticking out of its pit, it is not.
  p.ground = {{0, 3, 0, 0}, {3, 4, -0.45f, -0.45f}, {4, 6, 0, 0}};
  p.end = {6, 0};
  // The pit runs from 3 to 4 with its floor at -0.45; the cactus stands in the middle of it, on
  // the floor. Climbing out is a step of 0.45, which passes where 0.5 did not.
  p.cactus = {{{3.5f, -0.45f}, 0.25f, 0.2f}};
  EXPECT_EQ(CheckRunnable(p), "");
  // x 5 lies on the flat stretch from 4 to 6.
  p.cactus[0].position = {5, 0};
  EXPECT_EQ(CheckRunnable(p), "part \"p\": cactus at x 5 must stand in a pit");
  // The whole entry is replaced because the previous case moved it; now it is back over the pit
  // but 0.25 above the floor.
  p.cactus[0] = {{3.5f, -0.2f}, 0.25f, 0.2f};
  EXPECT_EQ(CheckRunnable(p), "part \"p\": cactus at x 3.5 reaches above the rim of its pit");
  p.cactus[0] = {{3.5f, -0.45f}, 0.6f, 0.9f};
  EXPECT_EQ(CheckRunnable(p), "part \"p\": cactus at x 3.5 is too big to jump over");
}

TEST(LevelContent, ABuiltPartStandsOnPlatformsAndMarksItsEnd) {
  const LevelCatalogue cat = LoadShipped();
  test::TestWorld tw;
  layers::Configure(Physics2D::Of(tw.world()));
  // Templates must be registered before Instantiate can find a part by its name.
  RegisterLevelTemplates(tw.world(), cat);
  const StageDef* moss = cat.FindStage("Rocky Moss Biome");
  ASSERT_NE(moss, nullptr);
  const LevelPartDef* part = cat.FindPart("Rocky Moss Up 1");
  ASSERT_NE(part, nullptr);

  int rows = 0;
  // Set before Instantiate, since the rows are counted right after it with no frame stepped. The
  // spawner must already have its children when the hook runs.
  LevelHooks(tw.world()).emeraldRow = [&](GameObject& spawner, const EmeraldRowDef& def) {
    ++rows;
    EXPECT_EQ(spawner.transform().childCount(), static_cast<size_t>(def.count));
  };
  GameObject* obj = tw->Instantiate("Rocky Moss Up 1", {10, 1, 0});
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(rows, static_cast<int>(part->emeralds.size()));
  EXPECT_EQ(obj->tag(), "Platforms");
  Transform* end = obj->transform().Find("EndPosition");
  ASSERT_NE(end, nullptr);
  // The part was placed at (10, 1), so the marker's world position is that offset plus the end
  // given in the part's own coordinates.
  EXPECT_NEAR(end->position().x, 10 + part->end.x, 1e-4);
  EXPECT_NEAR(end->position().y, 1 + part->end.y, 1e-4);

  tw.StepFrames(2);
  // The ground is solid on the "Platforms" layer at the heights the part gives.
  auto& physics = Physics2D::Of(tw.world());
  const LayerMask ground = LayerMask::Only(layers::Platforms);
  // The ray starts 1 unit into the part and reaches from y 5 down to -5. The ground there has
  // height 0 in the part, so it is hit at world y 1.
  RaycastHit2D flat = physics.Raycast({11, 5}, {0, -1}, 10, ground);
  ASSERT_TRUE(flat);
  EXPECT_NEAR(flat.point.y, 1.0f, 1e-3);
  EXPECT_EQ(&flat.collider->transform().root(), &obj->transform());
  // 7 units into the part the ground has risen by 0.75, giving 1 + 0.75 = 1.75.
  RaycastHit2D high = physics.Raycast({17, 5}, {0, -1}, 10, ground);
  ASSERT_TRUE(high);
  EXPECT_NEAR(high.point.y, 1.75f, 1e-3);
}

TEST(LevelContent, LavaAndCactusCarryTheirTags) {
  const LevelCatalogue cat = LoadShipped();
  test::TestWorld tw;
  layers::Configure(Physics2D::Of(tw.world()));
  RegisterLevelTemplates(tw.world(), cat);
  GameObject* moss = tw->Instantiate("Rocky Moss Straight 3");
  // Placed at x 20 to keep it apart from the moss part; the cactus probe at x 23.5 is therefore
  // 3.5 units into it.
  GameObject* desert = tw->Instantiate("Dusty Desert Straight 6", {20, 0, 0});
  tw.StepFrames(1);
  Collider2D* lava = Physics2D::Of(tw.world()).OverlapPoint({4.3f, -0.5f}, LayerMask::Only(layers::Hazards));
  ASSERT_NE(lava, nullptr);
  EXPECT_TRUE(lava->CompareTag("Lava"));
  // Lava is a trigger, so bodies pass into it and only the overlap is reported, while the cactus
  // below is a solid collider. Both are on the Hazards layer, and the tag tells them apart.
  EXPECT_TRUE(lava->isTrigger());
  EXPECT_EQ(&lava->transform().root(), &moss->transform());
  Collider2D* cactus = Physics2D::Of(tw.world()).OverlapPoint({23.5f, -0.35f}, LayerMask::Only(layers::Hazards));
  ASSERT_NE(cactus, nullptr);
  EXPECT_TRUE(cactus->CompareTag("Cactus"));
  EXPECT_FALSE(cactus->isTrigger());
  EXPECT_EQ(&cactus->transform().root(), &desert->transform());
}

TEST(LevelContent, ABiomeBlendsIntoTheNextOverItsFirstUnits) {
  const LevelCatalogue cat = LoadShipped();
  test::TestWorld tw;
  layers::Configure(Physics2D::Of(tw.world()));
  const StageDef* moss = cat.FindStage("Rocky Moss Biome");
  const StageDef* desert = cat.FindStage("Dusty Desert Biome");
  ASSERT_TRUE(moss && desert);
  // Built directly from the definition, so this test needs no registered templates.
  GameObject* part = BuildLevelPart(tw.world(), desert->parts.front(), *desert);
  BlendFromBiome(tw.world(), *part, *moss, 4);

  // Per ground strip and kind of tile, the moss copies fade out from the joint onward.
  std::map<std::pair<const Transform*, std::string>, std::vector<std::pair<float, float>>> fades;
  for (Transform* ground : part->transform().children()) {
    if (ground->gameObject().name() != "Ground") continue;
    for (Transform* t : ground->children()) {
      if (t->gameObject().name() != "Blend") continue;
      const auto* r = t->gameObject().GetComponent<SpriteRenderer>();
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->sprite.path.rfind("terrain/moss_", 0), 0u) << r->sprite.path;
      EXPECT_GE(t->localPosition().x, 0);
      EXPECT_LT(t->localPosition().x, 4);
      // Keyed by strip as well as sprite, because tiles of different strips or kinds can share an
      // x and must not be compared with each other.
      fades[{ground, r->sprite.path}].push_back({t->localPosition().x, r->color.a});
    }
  }
  // With no blend tiles the loop below would pass without checking anything.
  ASSERT_FALSE(fades.empty());
  bool topFades = false;
  for (auto& [key, tiles] : fades) {
    // Pairs sort by x first, so the front tile is the one nearest the joint.
    std::sort(tiles.begin(), tiles.end());
    EXPECT_GT(tiles.front().second, 0.5f) << key.second << ": the old biome holds at the joint";
    // Tiles within 0.001 of each other count as the same column and may have equal alpha; a tile
    // further right must be strictly fainter than the one before it.
    for (size_t i = 1; i < tiles.size(); ++i)
      if (tiles[i].first > tiles[i - 1].first + 1e-3f) {
        EXPECT_LT(tiles[i].second, tiles[i - 1].second) << key.second;
      }
    // A group with a single tile passes the loop above without any comparison, so at least one
    // strip must show three or more top tiles.
    if (key.second == "terrain/moss_ground_top.svg" && tiles.size() >= 3) topFades = true;
  }
  EXPECT_TRUE(topFades) << "the walkable top blends over several tiles";
}

}  // namespace
}  // namespace zv
