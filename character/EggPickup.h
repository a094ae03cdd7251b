#pragma once
// The egg an egg spot holds. Until eggs can be hatched it only vanishes with a sound when the own
// dinosaur touches it, and the spot tells the other players.
#include "platform/GameObject.h"

namespace zv {

class EggPickup : public Component {
 public:
  bool Taken = false;
  void OnTriggerEnter2D(const Contact2D& contact) override;
};

}  // namespace zv
