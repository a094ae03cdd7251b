#pragma once
// The wardrobe of the menu: the hats and weapons the account owns, each list with the selected
// item's details and the buttons that put it on or take everything off. The mannequin beside it
// shows what is worn.
#include "platform/UI.h"

namespace zv {

// Builds the window (hidden) under `root`; returns it.
GameObject* BuildWardrobeWindow(World& w, Transform* root);

}  // namespace zv
