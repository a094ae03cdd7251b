#pragma once
// Whether the game counts as online, as the menus and purchases read it: while a player is signed
// in, the probe asks the backend for its time (a call that needs no login) and counts the backend
// reachable while it answers within 3 s. `MenuToUnconnected`: the menu was opened without a
// connection.
#include <functional>

#include "platform/GameObject.h"

namespace zv {

class OnlineProbe : public Component {
 public:
  bool PlayfabIsReachable = false;
  bool MenuToUnconnected = false;
  double TimeoutSeconds = 3;
  // What else must hold before an answer counts as online (the login window waits for the
  // balances); empty: nothing.
  std::function<bool()> ReadyCheck;

  void OnEnable() override;

 private:
  Routine ProbeIE();
};

}  // namespace zv
