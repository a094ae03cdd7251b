#pragma once
// The idle check shown to the host of a public room: counts down from 7 s; one second after "0s"
// the host leaves the room (the service hands the host role on). Its button closes it.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class ZidoveziLobby;

class AfkCheckPanel : public Component {
 public:
  int timer = 7;
  Ref<Text> timerLabel;
  Ref<ZidoveziLobby> lobby;

  void OnEnable() override;
  void ClickedOnButton();

 private:
  Routine CountDown();
};

}  // namespace zv
