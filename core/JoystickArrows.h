#pragma once
// One of the two on-screen arrow buttons of the phone controls. Its `Force` (-1 left, +1 right,
// 0 idle) is what the movement controller reads; a finger may slide from one arrow to the other.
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
  bool IsPressed = false;

  void Start() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void ResetArrow();

 private:
  void Press();
  JoystickArrows* Other() const;
};

}  // namespace zv
