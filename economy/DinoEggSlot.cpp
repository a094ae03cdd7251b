/*
 * Redraws from the held egg each frame, so new progress shows without a call: 120 of 500 reads
 * "120m/500m".
 */
#include "economy/DinoEggSlot.h"

namespace zv {

void DinoEggSlot::Update() {
  DinoEgg* egg = dinoEgg.Get();
  if (eggImage) {
    if (egg) eggImage->sprite = egg->eggSprite;
    eggImage->SetEnabled(egg != nullptr);
  }
  if (meters) {
    if (egg) meters->text = std::to_string(egg->currentMeters) + "m/" + std::to_string(egg->goalMeters) + "m";
    meters->SetEnabled(egg != nullptr);
  }
}

}  // namespace zv
