#pragma once
// The jump button of the phone controls: held down it holds the controller's jump input. It
// registers itself with the scene hub as the hub's jump button.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class JumpHoldControl : public Component, public IPointerDownHandler, public IPointerUpHandler {
 public:
  Ref<MainReferences> mr;
  bool MobileJump = false;

  void Awake() override;
  void Start() override;
  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  // Going to the background lifts the finger: no jump stays held while the game is away.
  void OnApplicationPause(bool paused) override;

 private:
  MainReferences* Hub();
  void Release();
};

}  // namespace zv
