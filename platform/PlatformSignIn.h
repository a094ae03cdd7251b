#pragma once
// The platform's own sign-in (the phone's game services; the sandbox on the desktop). Its proof is
// what the backend checks before it trusts the platform's player id.
#include <functional>
#include <string>

#include "platform/World.h"

namespace zv {

struct PlatformSignInResult {
  bool signedIn = false;
  std::string playerId;  // the platform's id of the local player
  std::string proof;     // a signed statement of that id, checked by the backend; never logged
  std::string error;     // why the sign-in failed
};

// Added to a world as a system where the platform offers a sign-in.
class PlatformSignIn : public WorldSystem {
 public:
  // Signs the local player in with the platform; `done` runs once, on the main thread.
  virtual void AuthenticateLocalUser(std::function<void(const PlatformSignInResult&)> done) = 0;
};

}  // namespace zv
