#pragma once
// Hides its object on the systems in its list (a control that makes no sense there).
#include <vector>

#include "platform/Application.h"
#include "platform/GameObject.h"

namespace zv {

class DisableOnPlattform : public Component {
 public:
  std::vector<PlatformKind> platforms;
  void OnEnable() override;
};

}  // namespace zv
