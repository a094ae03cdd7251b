#pragma once
// The character template "Player" (all five dinosaurs with their riders, colliders and item
// props) and the death marker template.
#include "platform/World.h"

namespace zv {

inline constexpr int kDinosaurCount = 5;

GameObject* BuildPlayerCharacter(World& w);
GameObject* BuildPlayerDeathMarker(World& w);

}  // namespace zv
