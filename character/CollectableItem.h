#pragma once
// One power-up of the character: its tuning (from content/items/items.json) and whether it is on.
#include <string>

namespace zv {

struct CollectableItem {
  std::string ItemName;
  float Duration = 5;      // seconds the effect lasts
  float PowerFactor = 1;   // the item's strength (speed factor, gravity, emerald count...)
  bool ItemActive = false;
  bool ProtectComets = false;  // absorbs one comet or flytrap hit while active
};

}  // namespace zv
