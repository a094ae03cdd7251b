/*
 * ShowWindow picks the window, the button and the camera target at once; Update then moves the
 * camera there over the following frames.
 */
#include "frontend/TopMenu.h"

#include <cmath>

#include "platform/World.h"

namespace zv {

Vector3 TopMenu::PositionFor(int menuid) const {
  if (menuid == 1 || menuid == 3) return inventoryPosition;
  if (menuid == 2 || menuid == 4 || menuid == 5) return rightPosition;
  // Window 0 and any id without a case of its own, such as -1, get the normal position.
  return normalPosition;
}

void TopMenu::Start() {
  target_ = normalPosition;
  // Listeners run first, so window 0 is the one open afterwards, whatever they showed.
  startUpEvents.Invoke();
  ShowWindow(0);
}

void TopMenu::ShowWindow(int menuid) {
  for (auto& b : buttons)
    if (b && !normalSprite.empty()) b->sprite = normalSprite;
  for (auto& w : windows)
    if (w) w->SetActive(false);
  // An id outside the lists closes all windows and presses no button.
  if (menuid >= 0 && static_cast<size_t>(menuid) < buttons.size() && buttons[menuid] && !pressedSprite.empty())
    buttons[menuid]->sprite = pressedSprite;
  if (menuid >= 0 && static_cast<size_t>(menuid) < windows.size() && windows[menuid])
    windows[menuid]->SetActive(true);
  shown_ = menuid;
  target_ = PositionFor(menuid);
}

void TopMenu::Update() {
  GameObject* cam = cameraObject.Get();
  if (!cam) return;
  // Real frame time: the menu glides also when a run left the game paused.
  const float dt = static_cast<float>(world().time().unscaledDeltaTime);
  Vector3 p = cam->transform().position();
  // SmoothDamp keeps its speed in velocity_ between frames, so a new target bends the movement
  // instead of restarting it.
  p.x = Mathf::SmoothDamp(p.x, target_.x, velocity_.x, smoothTime, dt);
  p.y = Mathf::SmoothDamp(p.y, target_.y, velocity_.y, smoothTime, dt);
  p.z = Mathf::SmoothDamp(p.z, target_.z, velocity_.z, smoothTime, dt);
  cam->transform().SetPosition(p);
}

}  // namespace zv
