/*
 * Starts a Google sign-in on a button press and keeps its result in a flag and a message. Presses
 * during a running sign-in are ignored.
 */
#include "backend/GooglePlayLoginAndroid.h"

#include "backend/GooglePlayGames.h"
#include "platform/World.h"

namespace zv {

void GooglePlayLoginAndroid::OnClickLoginWithGooglePlay() {
  if (busy_) return;
  // Set before SignIn, which may call back at once; set afterwards, it would stay true and lock
  // the button.
  busy_ = true;
  Ref<GooglePlayLoginAndroid> self = this;
  google_play::SignIn(world(), [self](google_play::SignInOutcome outcome, const std::string&) {
    if (!self) return;
    self->busy_ = false;
    self->loggedInGoogle = outcome == google_play::SignInOutcome::SignedIn;
    if (self->message) {
      self->message->richText = false;
      self->message->text = outcome == google_play::SignInOutcome::Refused ? "Google Failed to Authorize your login" : "Google Signed In";
    }
  });
}

}  // namespace zv
