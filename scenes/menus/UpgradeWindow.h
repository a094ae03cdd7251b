#pragma once
// The item upgrade window of the menu, opened from the play window.
#include "platform/UI.h"

namespace zv {

class MainReferences;

// Builds the window (hidden) under `root`; returns it.
GameObject* BuildUpgradeWindow(World& w, Transform* root, MainReferences* hub);

}  // namespace zv
