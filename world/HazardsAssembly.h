#pragma once
// Dresses the run scene's emerald rows, flytraps and moving platforms as the level parts are
// built, and adds the camera-area collider the comets look for. Called once by the run scene.
#include "platform/World.h"
#include "world/levels/LevelContent.h"

namespace zv {

class MainReferences;

void SetUpEmeraldsAndHazards(World& world, MainReferences& hub);

// The pieces, also used by tests that build a part by hand.
void DressEmeraldRow(World& world, GameObject& spawner);
void DressFlytrap(GameObject& trap);
void DressMovingPlatform(World& world, GameObject& platform, const MovingPlatformDef& def);

// The zone's pace: 1.5 x MoveSpeed units a second, slower than a clean run, so a
// stumble or a slow jump lets it catch up.
inline constexpr float kZoneMoveSpeed = 1.2f;
inline constexpr float kZoneStartX = 7.f;

}  // namespace zv
