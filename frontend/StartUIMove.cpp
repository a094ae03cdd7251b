/*
 * Keeps the box 1.5 behind the character while its x lies strictly between 2.5 and 3: at 2.7 the
 * box is at 1.2.
 */
#include "frontend/StartUIMove.h"

#include "platform/World.h"

namespace zv {

void StartUIMove::Update() {
  if (!character || !startInfoBox) return;
  const float x = character->transform().position().x;
  if (x > 2.5f && x < 3.f) {
    Vector3 p = startInfoBox->transform().position();
    p.x = x - 2.5f + 1.f;
    startInfoBox->transform().SetPosition(p);
  }
}

void StartUIMove::goToShop() { world().LoadScene("shop"); }

}  // namespace zv
