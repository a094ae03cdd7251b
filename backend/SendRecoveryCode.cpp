/*
 * Runs the two steps of a password reset: requesting the mail, then sending the code with the new
 * password. The steps share no progress state, so the second works even if the mail was requested
 * in an earlier session. Both report through Say, which shows one message at a time and clears it
 * after a delay.
 */
#include "backend/SendRecoveryCode.h"

#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

namespace {
constexpr Color kRed = Color::Rgb(230, 70, 60);
constexpr Color kGreen = Color::Rgb(60, 200, 80);
}  // namespace

// Every message stays a few seconds, then the field is empty and white again.
void SendRecoveryCode::Say(const std::string& text, Color color) {
  if (!message) return;
  // Backend reports are shown here, and any markup in them must appear as plain text.
  message->richText = false;
  message->text = text;
  message->color = color;
  // Without this, a message shown 2 s after another would be wiped after 1 s by the earlier one's
  // timer; now it gets its full 3 s.
  CancelSchedule("Clear");
  Ref<SendRecoveryCode> self = this;
  Schedule("Clear", MessageSeconds, [self] {
    if (!self || !self->message) return;
    self->message->text.clear();
    self->message->color = Color::White();
  });
}

void SendRecoveryCode::RequestRecoveryEmail() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend) return;
  SendAccountRecoveryEmailRequest request;
  if (email.find('@') != std::string::npos) request.Email = email;
  else Say("Unvalid Emailadress!", kRed);
  Ref<SendRecoveryCode> self = this;
  backend->SendAccountRecoveryEmail(
      request,
      [self](const EmptyResult&) {
        if (!self) return;
        self->world().log().Info("Sending recovery email success!");
        self->Say("Recovery email sent!", kGreen);
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->world().log().Warning("Sending recovery email failed for Reason: !" + error.GenerateErrorReport());
        self->Say("Recovery email not sent!\n" + error.GenerateErrorReport(), kRed);
      });
}

void SendRecoveryCode::ResetPassword() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend) return;
  // The length is counted in bytes: seven are refused here without a request, eight go to the
  // backend. A letter outside ASCII counts as more than one in UTF-8.
  if (newPassword.size() < 8) {
    Say("Passwords too short!", kRed);
    return;
  }
  Ref<SendRecoveryCode> self = this;
  backend->ResetPassword(
      ResetPasswordRequest{code, newPassword},
      [self](const EmptyResult&) {
        if (!self) return;
        self->world().log().Info("The password was set with a recovery code");
        self->Say("Password changed! Log in with it now.", kGreen);
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->world().log().Warning(error.GenerateErrorReport());
        // The player gets the short message; the full report goes to the log.
        self->Say("Password not changed!\n" + error.message, kRed);
      });
}

}  // namespace zv
