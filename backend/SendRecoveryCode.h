#pragma once
// The forgotten password: asks the backend to mail a recovery code to the account's address, then
// takes the code from that mail and a new password.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class SendRecoveryCode : public Component {
 public:
  Ref<Text> message;
  std::string email, code, newPassword;
  double MessageSeconds = 3;

  void GetEmail(const std::string& text) { email = text; }
  void GetCode(const std::string& text) { code = text; }
  void GetNewPassword(const std::string& text) { newPassword = text; }
  void RequestRecoveryEmail();
  // Sets the new password with the mailed code; a success saves nothing (the player logs in).
  void ResetPassword();

 private:
  void Say(const std::string& text, Color color);
};

}  // namespace zv
