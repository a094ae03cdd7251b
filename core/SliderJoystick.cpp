/*
 * Each press or drag recomputes the value from the pointer's offset to the area's centre, and
 * release sets 0.
 */
#include "core/SliderJoystick.h"

#include "platform/World.h"

namespace zv {

void SliderJoystick::SetHorizontal(float h) {
  horizontal_ = Mathf::Clamp(h, -1, 1);
  if (handle) {
    float half = handle->sizeDelta.x;  // canvas units; the look only
    handle->anchoredPosition.x = horizontal_ * half * handleRange;
  }
}

void SliderJoystick::FromPointer(Vector2 screen) {
  Rect r = UiSystem::Of(world()).LayoutRect(gameObject());
  // Without a width there is nothing to divide by, so the value stays. With width 200, 50 right of
  // centre gives 0.5.
  if (r.width <= 0) return;
  SetHorizontal((screen.x - r.center().x) / (r.width / 2));
}

void SliderJoystick::OnPointerDown(PointerEventData& e) { FromPointer(e.position); }
void SliderJoystick::OnDrag(PointerEventData& e) { FromPointer(e.position); }
void SliderJoystick::OnPointerUp(PointerEventData&) { SetHorizontal(0); }

}  // namespace zv
