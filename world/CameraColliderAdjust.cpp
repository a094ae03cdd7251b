/*
 * Scales its object with the camera's field of view each frame and, given a reference distance,
 * shifts it to make up for off-centre framing.
 */
#include "world/CameraColliderAdjust.h"

#include <cmath>

namespace zv {

void CameraColliderAdjust::Update() {
  if (!camera) return;
  fov = camera->fieldOfView;
  // A field of view of 40 gives scale 1, and 60 gives 1.5.
  Rfov = fov / 40;
  transform().SetLocalScale({Rfov, Rfov, 1});
  if (referenceDistance <= 0) return;
  const float d = -camera->position().z;
  const float tanHalf = std::tan(fov * 0.5f * Mathf::Deg2Rad);
  const Vector2 screen = camera->screenSize();
  const float aspect = screen.y > 0 ? screen.x / screen.y : 16.f / 9.f;
  // Zero at the reference distance, so no shift results there.
  const float dh = (d - referenceDistance) * tanHalf;  // half-height difference
  const Vector3 at = transform().localPosition();
  transform().SetLocalPosition({(camera->framing.screenX - 0.5f) * 2 * dh * aspect,
                                -(camera->framing.screenY - 0.5f) * 2 * dh, at.z});
}

}  // namespace zv
