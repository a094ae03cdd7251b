#include "character/JumpSquash.h"

#include <algorithm>
#include <cmath>

#include "platform/World.h"

namespace zv {

Vector2 JumpSquash::Shape(bool airborne, float since, bool squash) {
  float y = 1;
  if (airborne) {
    const float k = std::max(0.f, 1 - since / kStretchSeconds);
    y = 1 + 0.16f * k * k;
  } else if (squash) {
    const float u = std::min(1.f, since / kSquashSeconds), k = 1 - u;
    // A damped spring: down to 0.78 at the touch, back through 1, a small rebound, settled.
    y = 1 - 0.22f * std::cos(1.5f * Mathf::PI * u) * k * k;
  }
  // About the same area: taller is narrower.
  return {1 / std::sqrt(y), y};
}

bool JumpSquash::Airborne() const {
  const Animator* a = anm.Get();
  if (!a) return false;
  const Animator::StateInfo state = a->GetCurrentStateInfo();
  if (state.IsName("Death")) return false;
  return state.IsName("Jump") || !a->GetBool("Grounded");
}

void JumpSquash::OnEnable() {
  airborne_ = Airborne();
  squash_ = false;
  since_ = 10;
}

void JumpSquash::OnDisable() { Apply({1, 1}); }

void JumpSquash::LateUpdate() {
  since_ += static_cast<float>(world().time().deltaTime);
  const bool airborne = Airborne();
  if (airborne != airborne_) {
    // A landing after a real jump or fall squashes and raises dust; a stumble over a seam does not.
    squash_ = !airborne && since_ >= kMinAirSeconds;
    if (squash_ && puff) puff->Emit(6);
    airborne_ = airborne;
    since_ = 0;
  }
  const Animator* a = anm.Get();
  const bool dead = a && a->GetCurrentStateInfo().IsName("Death");
  Apply(dead ? Vector2{1, 1} : Shape(airborne_, since_, squash_));
}

void JumpSquash::Apply(Vector2 scale) {
  for (auto& ref : shaped)
    if (GameObject* o = ref.Get()) o->transform().SetLocalScale({scale.x, scale.y, 1});
}

}  // namespace zv
