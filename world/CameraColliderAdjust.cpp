#include "world/CameraColliderAdjust.h"

namespace zv {

void CameraColliderAdjust::Update() {
  if (!camera) return;
  fov = camera->fieldOfView;
  Rfov = fov / 40;
  transform().SetLocalScale({Rfov, Rfov, 1});
}

}  // namespace zv
