#pragma once
// The hub's window switcher: one window at a time, its button drawn pressed, and the menu camera
// gliding to the spot that suits the window (the inventory and the incubator show the dinosaur
// beside them, the shop, leaderboards and profile look to the right).
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class TopMenu : public Component {
 public:
  std::vector<Ref<Image>> buttons;
  std::vector<Ref<GameObject>> windows;
  Sprite normalSprite, pressedSprite;
  Ref<GameObject> cameraObject;  // the menu camera, moved by its transform
  Vector3 normalPosition, inventoryPosition, rightPosition;
  float smoothTime = 0.3f;
  Callbacks<> startUpEvents;

  void Start() override;
  void Update() override;
  void ShowWindow(int menuid);

  Vector3 cameraTarget() const { return target_; }
  int shownWindow() const { return shown_; }
  // Where the camera goes for a window.
  Vector3 PositionFor(int menuid) const;

 private:
  Vector3 target_;
  Vector3 velocity_;
  int shown_ = -1;
};

}  // namespace zv
