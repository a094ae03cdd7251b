#pragma once
// Keeps the Google account linked: 1 s after start and then every 2 s, while a player is signed
// in, it reads the account information and, on Android, links the platform's Google account when
// none is linked yet. Failures are ignored (the next round tries again).
#include "platform/GameObject.h"

namespace zv {

class TestIfWeLinkedACConAndroid : public Component {
 public:
  double FirstCheckSeconds = 1, CheckSeconds = 2;

  void OnEnable() override;
  void CheckLink();

 private:
  bool busy_ = false;  // one account read at a time on a slow backend
};

}  // namespace zv
