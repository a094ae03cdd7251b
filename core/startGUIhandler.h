#pragma once
// The first-run hints of a run: how to run and jump until the player has banked an emerald, and
// the jump-hold hint until a held jump has been done once.
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class startGUIhandler : public Component {
 public:
  Ref<GameObject> Slidetext, Taptext, JumpHoldText;

  void OnEnable() override;
};

}  // namespace zv
