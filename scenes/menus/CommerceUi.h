#pragma once
// The screens of purchases and ads: the kept purchase and ad controllers with their info panels,
// the rewarded ad's overlay, the amber packs window with the store's prices, and the run's death
// panel ad buttons.
#include "platform/World.h"

namespace zv {

class MainReferences;

// Made once per world, kept across scenes.
void EnsureCommerceObjects(World& w);
// The amber packs window under `root` (hidden) and the button that opens it.
void BuildAmberPacks(World& w, Transform* root, MainReferences& hub);
// The "x2" button, its cover panel, the bonus and the amber reward panel on the death panel.
void BuildDeathAdButtons(World& w, Transform* deathPanel, MainReferences& hub);

}  // namespace zv
