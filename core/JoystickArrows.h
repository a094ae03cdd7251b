#pragma once
// One of the two on-screen arrow buttons of the phone controls. Its `Force` (-1 left, +1 right,
// 0 idle) is what the movement controller reads. A finger may slide from one arrow onto the other:
// the arrow it enters takes over, and lifting the finger (reported to the arrow first touched)
// releases both.
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class JoystickArrows : public Component,
                       public IPointerDownHandler,
                       public IPointerUpHandler,
                       public IPointerEnterHandler {
 public:
  Ref<MainReferences> mr;
  bool IsLeftArrow = false;
  int Force = 0;
  Vector3 StartScale{1, 1, 1};
  bool IsPressed = false;  // a finger went down on this arrow and has not been lifted

  void Start() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  // Idle again: no force, the start size.
  void ResetArrow();

 private:
  void Push();
  JoystickArrows* Other() const;
};

}  // namespace zv
