#pragma once
// Keeps the game signed in: at start it signs in with the remembered method (by device when none
// was chosen yet), and while the game runs it notices a backend that went away (the game then shows
// OFFLINE and plays on) and signs in again once the backend answers. After a logout it waits for
// the login panels. One per world, kept across scene loads; a second copy removes itself.
#include "backend/PlayFabAuthService.h"
#include "platform/GameObject.h"

namespace zv {

class SignInAtStart : public Component {
 public:
  double RetrySeconds = 3;   // real seconds between sign-in attempts while signed out
  double ProbeSeconds = 5;   // real seconds between reachability checks while signed in

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  // One sign-in attempt unless signed in or one is under way.
  void SignIn();
  bool Busy() const { return busy_; }

 private:
  Routine WatchIE();
  void Probe();
  void Lost(const BackendError& error);

  bool claimed_ = false;
  bool busy_ = false;
  bool probing_ = false;
  BackendEvent<>::Token displayToken_ = 0;
  BackendEvent<const LoginResult&>::Token successToken_ = 0;
  BackendEvent<const BackendError&>::Token errorToken_ = 0;
};

}  // namespace zv
