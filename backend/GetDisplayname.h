#pragma once
// The profile's name and best distance: every second the display name and "all time best: {0}m"
// follow the device copies (the login and the rename keep those current).
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class GetDisplayname : public Component {
 public:
  Ref<Text> Displayname, BestMeters;
  double SyncSeconds = 1;

  void OnEnable() override;
  void Sync();
};

}  // namespace zv
