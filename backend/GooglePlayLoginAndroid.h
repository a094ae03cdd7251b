#pragma once
// A stand-alone "sign in with Google" button: the platform's sign-in, then the backend login with
// that account. It writes the platform's answer into its own message text and keeps its own
// signed-in flag; it neither uploads device progress nor touches the chosen dinosaur.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class GooglePlayLoginAndroid : public Component {
 public:
  Ref<Text> message;
  bool loggedInGoogle = false;

  void OnClickLoginWithGooglePlay();
  bool Busy() const { return busy_; }

 private:
  bool busy_ = false;  // one sign-in at a time, however often the button is pressed
};

}  // namespace zv
