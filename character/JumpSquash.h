#pragma once
// The dinosaur's squash and stretch, drawn only: its picture and its rider stretch upward as it
// takes off and squash as it lands, with a puff of dust at its feet. The colliders keep their shape,
// so the motion never changes how the run plays.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class JumpSquash : public Component {
 public:
  static constexpr float kStretchSeconds = 0.28f;  // the take-off stretch eases out over this
  static constexpr float kSquashSeconds = 0.22f;   // the landing squash springs back over this
  static constexpr float kMinAirSeconds = 0.18f;   // shorter hops land without a squash or a puff

  Ref<Animator> anm;                   // the dinosaur's: its "Jump" state and "Grounded" flag
  std::vector<Ref<GameObject>> shaped;  // drawn parts scaled about the feet (picture, rider seat)
  Ref<ParticleSystem> puff;            // the landing dust, emitted at the feet

  // The scale of the drawn parts: airborne, `since` seconds after the take-off; on the ground,
  // `since` seconds after a landing that squashes (`squash` false: no squash at all).
  static Vector2 Shape(bool airborne, float since, bool squash);

  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

 private:
  bool Airborne() const;
  void Apply(Vector2 scale);
  bool airborne_ = false;
  bool squash_ = false;
  float since_ = 10;
};

}  // namespace zv
