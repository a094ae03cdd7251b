#pragma once
// The object of a special outfit template, as created on an anchor: it carries the outfit and puts
// its picture over the character's own layers (in a run on the player's layer, in single-player
// play just under what a race draws there).
#include "economy/OutfitContent.h"
#include "platform/GameObject.h"

namespace zv {

class OutfitObject : public Component {
 public:
  Outfit outfit;

  void Awake() override;
};

}  // namespace zv
