#pragma once
// Keeps the camera-area collider (tag "CameraCollider") the size of the visible area while the
// camera zooms: its scale follows the field of view. The area is where comets come in and their
// warnings show; with a reference distance it stays where a camera that far out would centre it,
// so framing the run closer or farther changes the picture, not when the comets come.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class CameraColliderAdjust : public Component {
 public:
  Ref<FollowCamera> camera;
  float fov = 40;
  float Rfov = 1;
  float referenceDistance = 0;  // 0: centred on the camera

  void Update() override;
};

}  // namespace zv
