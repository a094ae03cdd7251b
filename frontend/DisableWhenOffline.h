#pragma once
// The multiplayer button is usable only while a player is signed in on the backend.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class DisableWhenOffline : public Component {
 public:
  Ref<Selectable> button;  // default: the control on this object
  void Update() override;
};

}  // namespace zv
