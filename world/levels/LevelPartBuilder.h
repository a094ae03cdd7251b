#pragma once
// Turns level part descriptions into scene objects: terrain colliders on the "Platforms" layer with
// their tiles, hazards, platforms, the places later filled with emeralds, item boxes and eggs, and
// the child "EndPosition" where the next part attaches.
#include <functional>
#include <string>

#include "platform/World.h"
#include "world/levels/LevelContent.h"

namespace zv {

// Hooks through which the emerald, item and hazard components dress the places a part marks. Each
// is called with the object built for the place; an unset hook leaves the plain object.
struct LevelFeatureHooks {
  std::function<void(GameObject& spawner, const EmeraldRowDef&)> emeraldRow;
  std::function<void(GameObject& box)> itemBox;
  std::function<void(GameObject& spot)> eggSpot;
  std::function<void(GameObject& trap, const HazardDef&)> flytrap;
  std::function<void(GameObject& platform, const MovingPlatformDef&)> movingPlatform;
};

// The hooks of a world (one set per world).
LevelFeatureHooks& LevelHooks(World& world);

// Builds one part, its root at the origin. The root is named after the part and tagged "Platforms".
GameObject* BuildLevelPart(World& world, const LevelPartDef& part, const StageDef& stage);

// The start land of a run in a stage's biome: the root holds a child whose first child marks where
// the first part attaches, at height 0; the character starts at `SpawnPoint`.
GameObject* BuildStartLand(World& world, const StageDef& stage);
inline constexpr float kStartLandSpawnX = -0.3f;

// Where a part of one biome follows a part of another, the tiles of the biome before fade out over
// the new part's first few units, so the two meet in a blend rather than at a hard edge. Drawn only.
inline constexpr float kBiomeBlendUnits = 6;
void BlendFromBiome(World& world, GameObject& part, const StageDef& previous, float units = kBiomeBlendUnits);

// Registers a template per part, named after it, and one start land per stage ("StartLand " + stage).
void RegisterLevelTemplates(World& world, const LevelCatalogue& catalogue);

}  // namespace zv
