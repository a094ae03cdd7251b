#pragma once
// The game's scenes and named templates. The program calls RegisterGameScenes once per world and
// then loads a scene by name ("levelStart" for a run).
#include "platform/World.h"

namespace zv {

// Registers the run scene "levelStart", the character template "Player" and the death marker
// template "PlayerDeathMarker".
void RegisterGameScenes(World& world);

// The parts of the run scene, for the program and tests that build them on their own.
void BuildLevelStart(World& world);
GameObject* BuildCharacter(World& world);
GameObject* BuildDeathMarker(World& world);

// Where the flat test ground of the run scene has its gaps: [start, end) in world x.
struct GroundGap {
  float from, to;
};
inline constexpr float kGroundStart = -12.f;
inline constexpr float kGroundEnd = 320.f;
inline constexpr GroundGap kGroundGaps[] = {{40.f, 41.f}, {90.f, 91.f}, {150.f, 151.f}};

}  // namespace zv
