#pragma once
// The incubator window of the main menu: the incubator with its egg and metres, the six egg
// slots, the selected egg's name and text, incubate / throw away / open, and the hatch panel.
#include "platform/UI.h"

namespace zv {

// Builds the window `name` under `root` and hands its parts to the world's IncubatorManager.
GameObject* BuildIncubatorWindow(World& w, Transform* root, const std::string& name, const std::string& title);

}  // namespace zv
