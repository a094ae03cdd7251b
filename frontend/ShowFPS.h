#pragma once
// A plain frame-rate counter for developer scenes: "60 FPS", always shown.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class ShowFPS : public Component {
 public:
  Ref<Text> text;  // default: the Text on this object
  void Start() override;
  void Update() override;

 private:
  float deltaTime_ = 0;
};

}  // namespace zv
