#pragma once
// The multiplayer button is usable only while a player is signed in on the backend; the hint that
// asks the player to sign in shows only while nobody is.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class DisableWhenOffline : public Component {
 public:
  Ref<Selectable> button;     // default: the control on this object
  Ref<GameObject> signInHint;  // optional: shown while not signed in
  void Update() override;
};

}  // namespace zv
