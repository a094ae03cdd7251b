#pragma once
// Adds an e-mail login to the account the player is signed in with (a device account), so the
// same progress can be reached from another device.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayFabLinkAccounts : public Component {
 public:
  Ref<Text> message;
  Color hintColor = Color::White();  // the opening hint; the scene picks what reads on its panel
  Ref<Button> linkButton;
  Ref<GameObject> loginPanels, thankYouPanel;
  std::string userName, userEmail, userPassword, userPasswordRepeat;

  static constexpr size_t kMaxUsernameLength = 20;  // the backend's limit

  void GetUserName(const std::string& text) { userName = text; }
  void GetUserEmail(const std::string& text) { userEmail = text; }
  void GetUserPassword(const std::string& text) { userPassword = text; }
  void GetUserPasswordRepeat(const std::string& text) { userPasswordRepeat = text; }

  void LateUpdate() override;
  void OnClickOpenGenerator();
  void OnClickGenerate();

  // The login name made from a display name: its letters and digits, cut to the backend's limit;
  // "caveman" and five digits when too little is left.
  static std::string UserNameFrom(const std::string& displayName, World& world);

 private:
  void Say(const std::string& text, Color color);
};

}  // namespace zv
