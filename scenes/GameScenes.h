#pragma once
// The game's scenes and named templates. The program calls RegisterGameScenes once per world and
// then loads a scene by name ("levelStart" for a run).
#include "platform/World.h"

namespace zv {

struct LevelStartOptions {
  // A long flat test ground with a few gaps instead of the generated level (tests of the run's
  // rules that must not meet the level's hazards).
  bool flatTestGround = false;
};

// Registers the run scene "levelStart", the character template "Player", the death marker
// template "PlayerDeathMarker" and the comet the level generator throws.
void RegisterGameScenes(World& world, LevelStartOptions options = {});

// The parts of the run scene, for the program and tests that build them on their own.
void BuildLevelStart(World& world, const LevelStartOptions& options = {});
GameObject* BuildCharacter(World& world);
GameObject* BuildDeathMarker(World& world);

// Where the flat test ground has its gaps: [start, end) in world x.
struct GroundGap {
  float from, to;
};
inline constexpr float kGroundStart = -12.f;
inline constexpr float kGroundEnd = 320.f;
inline constexpr GroundGap kGroundGaps[] = {{40.f, 41.f}, {90.f, 91.f}, {150.f, 151.f}};

}  // namespace zv
