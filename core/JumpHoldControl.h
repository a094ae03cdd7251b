#pragma once
// The jump button of the phone controls: held down it holds the controller's jump input.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class JumpHoldControl : public Component, public IPointerDownHandler, public IPointerUpHandler {
 public:
  Ref<MainReferences> mr;
  bool MobileJump = false;

  void Start() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnApplicationPause(bool paused) override;

 private:
  void Release();
};

}  // namespace zv
