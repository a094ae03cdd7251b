#pragma once
// Keeps the camera-area collider (tag "CameraCollider") the size of the visible area while the
// camera zooms: its scale follows the field of view.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class CameraColliderAdjust : public Component {
 public:
  Ref<FollowCamera> camera;
  float fov = 40;
  float Rfov = 1;

  void Update() override;
};

}  // namespace zv
