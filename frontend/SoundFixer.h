#pragma once
// Silences the lava loop wherever a scene starts without lava under the player.
#include "platform/GameObject.h"

namespace zv {

class SoundFixer : public Component {
 public:
  void Start() override;
  void OnEnable() override;

 private:
  void StopLava();
};

}  // namespace zv
