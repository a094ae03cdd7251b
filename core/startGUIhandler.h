#pragma once
// The first-run hints of a run: how to run and jump until the player has banked an emerald, and
// the jump-hold hint until a held jump has been done once. A hint is help at the start of a run,
// not a fixture: the jump-hold hint leaves after a few seconds of running in any case.
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;

class startGUIhandler : public Component {
 public:
  Ref<GameObject> Slidetext, Taptext, JumpHoldText;
  Ref<MainReferences> mr;  // the run's hub: only time of a started run counts
  double JumpHoldHintSeconds = 10;

  void OnEnable() override;
  void Update() override;

 private:
  double jumpHoldShown_ = 0;  // run seconds the jump-hold hint has been on screen
};

}  // namespace zv
