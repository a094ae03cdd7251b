#pragma once
// The ban window: every 10 s while signed in it follows the account's ban flag, and a login or
// data answer that says the account is banned shows the reason and the end of the ban.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class CheckForBan : public Component {
 public:
  Ref<GameObject> BanWindow;
  Ref<Text> msg;
  bool banned = false;
  double FirstCheckSeconds = 10, CheckSeconds = 10;

  // The first ban component of the world.
  static CheckForBan* instance(World& world);

  void Start() override;
  // `duration` is the end of the ban ("YYYY-MM-DD HH:MM:SS", UTC) or "Indefinite".
  void WeAreBanned(const std::string& reason, const std::string& duration);
  static std::string BanText(const std::string& reason, const std::string& duration);

 private:
  void Check();
};

}  // namespace zv
