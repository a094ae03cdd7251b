#pragma once
// Shows its target object on Android.
#include "platform/GameObject.h"

namespace zv {

class ShowOnAndroid : public Component {
 public:
  Ref<GameObject> target;
  void OnEnable() override;
};

}  // namespace zv
