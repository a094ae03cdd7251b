#pragma once
// The on-screen slider joystick of the phone controls: a finger dragged sideways from the
// middle of its area gives a horizontal value in -1..1; lifting the finger returns it to 0.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class SliderJoystick : public Component,
                       public IPointerDownHandler,
                       public IPointerUpHandler,
                       public IDragHandler {
 public:
  Ref<RectTransform> handle;  // moves with the value
  float handleRange = 1;      // handle travel as a fraction of half the area's width

  float Horizontal() const { return horizontal_; }
  // Scripted input and tests set the value directly.
  void SetHorizontal(float h);

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;

 private:
  void FromPointer(Vector2 screen);
  float horizontal_ = 0;
};

}  // namespace zv
