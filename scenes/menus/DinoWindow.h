#pragma once
// The dinosaur selection window of the menu, opened from the play window.
#include "platform/UI.h"

namespace zv {

class MainReferences;

// Builds the window (hidden) under `root`; returns it.
GameObject* BuildDinoWindow(World& w, Transform* root, MainReferences* hub);

}  // namespace zv
