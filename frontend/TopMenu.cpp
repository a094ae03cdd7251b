#include "frontend/TopMenu.h"

#include <cmath>

#include "platform/World.h"

namespace zv {

namespace {

// A critically damped spring toward the target; `smoothTime` is about the time to get there.
float SmoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
  smoothTime = std::max(0.0001f, smoothTime);
  const float omega = 2.f / smoothTime;
  const float x = omega * dt;
  const float e = 1.f / (1.f + x + 0.48f * x * x + 0.235f * x * x * x);
  const float change = current - target;
  const float temp = (velocity + omega * change) * dt;
  velocity = (velocity - omega * temp) * e;
  float out = target + (change + temp) * e;
  // No overshoot past the target.
  if ((target - current > 0) == (out > target)) {
    out = target;
    velocity = 0;
  }
  return out;
}

}  // namespace

Vector3 TopMenu::PositionFor(int menuid) const {
  if (menuid == 1 || menuid == 3) return inventoryPosition;
  if (menuid == 2 || menuid == 4 || menuid == 5) return rightPosition;
  return normalPosition;
}

void TopMenu::Start() {
  target_ = normalPosition;
  startUpEvents.Invoke();
  ShowWindow(0);
}

void TopMenu::ShowWindow(int menuid) {
  for (auto& b : buttons)
    if (b && !normalSprite.empty()) b->sprite = normalSprite;
  for (auto& w : windows)
    if (w) w->SetActive(false);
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
  p.x = SmoothDamp(p.x, target_.x, velocity_.x, smoothTime, dt);
  p.y = SmoothDamp(p.y, target_.y, velocity_.y, smoothTime, dt);
  p.z = SmoothDamp(p.z, target_.z, velocity_.z, smoothTime, dt);
  cam->transform().SetPosition(p);
}

}  // namespace zv
