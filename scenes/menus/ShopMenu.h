#pragma once
// The shop window of the menu scene (object "ShopMenu"): both stores, the selected item's details,
// the buy button, the insufficient-funds panel with the amber exchange, and the menu figure that
// tries items on.
#include <string>

#include "platform/GameObject.h"

namespace zv {

// The menu figure in the worn outfits, standing in for the backdrop's plain starter and rider;
// made once per scene that shows the backdrop.
void EnsureMenuFigure(World& w);

// Builds the window under `root`, hidden until its tab opens it; returns the window.
GameObject* BuildShopWindow(World& w, Transform* root, const std::string& title);

}  // namespace zv
