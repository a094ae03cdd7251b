#pragma once
// An egg lying in an egg spot of the level. The own dinosaur picks it up into the pockets, once,
// when the device copy of the incubator inventory still has a free slot; in a race the other
// players are told that the spot was taken.
#include "platform/GameObject.h"

namespace zv {

class CreateRandomItem;
class MainReferences;

class CollectableEgg : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<CreateRandomItem> Item;  // the egg spot it lies in
  int EggID = -1;
  bool AlreadyTriedToCollect = false;

  void Start() override;
  void OnTriggerEnter2D(const Contact2D& contact) override;
};

}  // namespace zv
