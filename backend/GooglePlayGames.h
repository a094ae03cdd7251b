#pragma once
// The Google Play Games account on the backend: signing in with it and linking it to the account
// that is signed in. Both start with the platform's sign-in of the local user, whose server auth
// code is the proof the backend checks (it is never written to the log).
#include <functional>
#include <string>

#include "platform/GameBackend.h"

namespace zv {

class World;

namespace google_play {

enum class SignInOutcome { Refused, Failed, SignedIn };

// Asks the platform to sign the local player in ("Google Failed to Authorize your login" /
// "Google Signed In"), then logs in on the backend with that account, creating it when new.
// `done` runs once on the main thread; with SignedIn, the backend player id is the second value.
void SignIn(World& world, std::function<void(SignInOutcome, const std::string&)> done);

// Links the platform's account to the signed-in backend account (never taking it from another).
void LinkToSignedInAccount(World& world, std::function<void()> done = {});

// Reads the account information: with a linked Google id logs "Google id found: " and calls
// `linked`; without one, on Android, links the platform's account. Failures to read are ignored.
// `done` runs once the read (and a link it started) has its answer.
void CheckLinked(World& world, std::function<void()> linked = {}, std::function<void()> done = {});

}  // namespace google_play
}  // namespace zv
