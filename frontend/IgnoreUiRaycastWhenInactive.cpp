/*
 * Ties raycastTarget to enabling and disabling; OnDisable uses the graphic that OnEnable looked
 * up.
 */
#include "frontend/IgnoreUiRaycastWhenInactive.h"

namespace zv {

void IgnoreUiRaycastWhenInactive::OnEnable() {
  if (!graphic) graphic = GetComponent<Graphic>();
  if (graphic) graphic->raycastTarget = true;
}

void IgnoreUiRaycastWhenInactive::OnDisable() {
  if (graphic) graphic->raycastTarget = false;
}

}  // namespace zv
