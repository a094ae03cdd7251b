/*
 * Shows the inverse of a smoothed frame time. Each frame moves the average a tenth of the way to
 * the newest unscaled time, so single slow frames barely flicker.
 */
#include "frontend/ShowFPS.h"

#include <string>

#include "platform/World.h"

namespace zv {

void ShowFPS::Start() {
  if (!text) text = GetComponent<Text>();
}

void ShowFPS::Update() {
  deltaTime_ += (static_cast<float>(world().time().unscaledDeltaTime) - deltaTime_) * 0.1f;
  if (text && deltaTime_ > 0) text->text = std::to_string(static_cast<int>(1.f / deltaTime_)) + " FPS";
}

}  // namespace zv
