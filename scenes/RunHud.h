#pragma once
// The run scene's HUD controls (pause and its menu, phone controls, first-run hints, countdown,
// biome banner) and its background (parallax strips, sky, clouds, the start land of each biome).
#include "platform/World.h"

namespace zv {

class MainReferences;
class FollowCamera;
struct LevelCatalogue;

// Builds the controls under the HUD canvas `root` and sets the hub's references to them.
void BuildRunHud(World& world, MainReferences& hub, Transform* root);

// One start land per background index (the hub's `StartLands`); the first is shown, the others
// wait until the background knows the run's first biome. Returns the shown one.
GameObject* BuildStartLands(World& world, MainReferences& hub, const LevelCatalogue& catalogue);

// The background loop on the camera with its strips, sky and clouds; sets `hub.backgroundLoop`.
void BuildBackground(World& world, MainReferences& hub, const LevelCatalogue& catalogue, FollowCamera& camera);

}  // namespace zv
