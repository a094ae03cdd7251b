#pragma once
// The frame-rate counter of the settings: "FPS: 60" while "ShowFPS" is on, empty otherwise.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class FPSIndicator : public Component {
 public:
  Ref<Text> text;  // default: the Text on this object
  void Start() override;
  void Update() override;

  float smoothedDeltaTime() const { return deltaTime_; }

 private:
  void ReadSetting();
  int show_ = 0;
  float deltaTime_ = 0;
};

}  // namespace zv
