#pragma once
// The warning of a comet that comes in from outside the view: a sign at the edge of the screen
// where it will enter, for a second. In a single-player run the comet itself is moved to just
// outside that edge, so it enters where the sign showed.
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Physics.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class CometDanger : public Component {
 public:
  Ref<SpriteRenderer> SR;
  Ref<GameObject> DangerObject;
  LayerMask layer;  // the camera-area collider's layer
  Vector3 FirstPos;
  Vector3 PlayerFirstPos;
  bool JustReturn = false;

  void Start() override;
};

}  // namespace zv
