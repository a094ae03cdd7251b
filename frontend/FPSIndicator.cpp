#include "frontend/FPSIndicator.h"

#include <string>

#include "core/DeviceKeys.h"
#include "platform/World.h"

namespace zv {

void FPSIndicator::ReadSetting() { show_ = world().store().GetInt(keys::ShowFPS, 0); }

void FPSIndicator::Start() {
  if (!text) text = GetComponent<Text>();
  ReadSetting();
  // The setting can change in the settings window; a read a second is plenty for a counter.
  ScheduleRepeating("ReadSetting", 1.0, 1.0, [this] { ReadSetting(); });
}

void FPSIndicator::Update() {
  if (!text) return;
  if (show_ <= 0) {
    text->text.clear();
    return;
  }
  // About ten frames of smoothing, so the number can be read.
  deltaTime_ += (static_cast<float>(world().time().unscaledDeltaTime) - deltaTime_) * 0.1f;
  text->text = deltaTime_ > 0 ? "FPS: " + std::to_string(static_cast<int>(1.f / deltaTime_)) : "FPS: ";
}

}  // namespace zv
