#pragma once
// A balance display that asks the backend itself every second: the emeralds as they are, the
// amber as whole amber (units / 8, rounded down).
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class ShowCurrencies : public Component {
 public:
  Ref<Text> EmeraldAmount, AmberAmount;

  void Start() override;
  void GettingVCs();
  void SettingVCs(int em, int am);

 private:
  bool asking_ = false;  // one request in flight at a time
};

}  // namespace zv
