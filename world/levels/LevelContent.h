#pragma once
// The level catalogue as the designers write it in content/levels/: stage groups, stages (biomes)
// and their level parts. Parts are plain descriptions here; LevelPartBuilder turns one into scene
// objects. Coordinates of a part are relative to the point where it attaches (the previous part's
// end), x forward and y up, in world units.
#include <optional>
#include <string>
#include <vector>

#include "platform/Math.h"

namespace zv {

enum class LandKind { Up, Down, Straight };

// A stretch of solid ground from x `from` to `to`; its top runs from `top` to `topEnd` (a slope).
struct GroundSpan {
  float from = 0, to = 0;
  float top = 0, topEnd = 0;
  float depth = 6;  // how far the solid ground reaches below its top
};

struct PlatformDef {
  Vector2 position;  // centre of the top surface
  float width = 2;
};

struct MovingPlatformDef {
  Vector2 from, to;  // centre of the top surface at both ends of its path
  float width = 2;
  float period = 4;  // seconds for one way
};

struct HazardDef {
  Vector2 position;  // bottom centre
  float width = 0.3f, height = 0.2f;
};

struct LavaDef {
  float from = 0, to = 0;
  float top = -0.4f;  // surface of the pool
};

struct EmeraldRowDef {
  Vector2 position;  // the first emerald
  int count = 1;
  Vector2 step{0.4f, 0};
};

struct LevelPartDef {
  std::string name;  // also the template name; unique in the catalogue
  LandKind kind = LandKind::Straight;
  std::vector<GroundSpan> ground;
  std::vector<PlatformDef> platforms;
  std::vector<MovingPlatformDef> movingPlatforms;
  std::vector<LavaDef> lava;
  std::vector<HazardDef> cactus;
  std::vector<HazardDef> flytraps;
  std::vector<EmeraldRowDef> emeralds;
  std::vector<Vector2> itemBoxes;
  std::vector<Vector2> eggSpots;
  std::vector<Vector2> decorations;  // positions of decoration sprites on the ground
  Vector2 end;                       // where the next part attaches ("EndPosition")
};

struct StageDef {
  std::string NameOfStage = "New Stage";
  std::string art;  // art prefix of the biome's tiles ("moss" -> terrain/moss_ground_top.svg)
  float StageMinMeterLength = 100, StageMaxMeterLength = 150;
  int RarenessMultiBlue = 10, RarenessMultiRed = 20, RarenessMultiGold = 50;
  std::vector<std::string> decorationArt;  // file names under terrain/
  std::vector<LevelPartDef> parts;
  // Part names by kind, in file order.
  std::vector<std::string> LandUp, LandDown, LandStraight;
};

struct StageGroupDef {
  int SpawnAtMeterMin = 0;
  std::vector<std::string> stages;  // stage names; a stage may sit in several groups
};

struct LevelCatalogue {
  std::vector<StageDef> stages;
  std::vector<StageGroupDef> groups;
  const StageDef* FindStage(const std::string& name) const;
  const LevelPartDef* FindPart(const std::string& name) const;
};

// Loads catalogue.json and the stage files it names. On the first broken file, returns nothing and
// sets `error` to the file, the field and what is wrong with it.
std::optional<LevelCatalogue> LoadLevelCatalogue(const std::string& levelsDir, std::string& error);

// Parses one stage file's text; `file` names it in errors.
std::optional<StageDef> ParseStage(const std::string& text, const std::string& file, std::string& error);

// What a character can clear: the rules level parts are checked against. A jump (4.9 units per
// second up at gravity scale 2.4) rises only about 0.5 units and flies about 1 unit at full speed,
// and the dinosaur is 0.7 wide, so hazards stand in pits and gaps that are jumped across.
struct Runnability {
  float maxStep = 0.3f;   // a step up without a slope
  float maxSlope = 0.6f;  // rise per unit of run
  float maxGap = 1.2f;    // a gap, pit or lava pool to jump across
  float maxHazardWidth = 0.35f;
  float maxHazardHeight = 0.25f;
  float headroom = 1.0f;  // the dinosaur with its rider must pass under platforms
};
// Empty when a part can be run with single jumps; otherwise what is wrong, naming the field.
std::string CheckRunnable(const LevelPartDef& part, const Runnability& rules = {});

}  // namespace zv
