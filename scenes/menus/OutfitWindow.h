#pragma once
// The inventory window of the menu: the owned outfits with their choice panel and skins on the
// left, the outfits for emeralds on the right, and the dialogs of buying.
#include <string>

#include "platform/GameObject.h"

namespace zv {

class MainReferences;

GameObject* BuildInventoryWindow(World& w, Transform* root, MainReferences* hub, const std::string& title);

}  // namespace zv
