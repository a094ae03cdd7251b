#pragma once
// Dresses the item boxes and egg spots of level parts and registers the bomb and egg templates;
// called once when a run scene is assembled.
#include "platform/World.h"

namespace zv {

void SetUpItemFeatures(World& world);
GameObject* BuildItemBox(World& world, GameObject& box);
GameObject* BuildEggSpot(World& world, GameObject& spot);

}  // namespace zv
