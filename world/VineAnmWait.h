#pragma once
// Starts a vine's sway after a random moment, so the vines of a part do not swing in step.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

class VineAnmWait : public Component {
 public:
  Ref<Animator> anm;
  void OnEnable() override;
  Routine Wait();
};

}  // namespace zv
