/*
 * Signs in with, links and looks up a Google account by way of the platform's sign-in and the
 * backend. SignIn and LinkToSignedInAccount both start with Authenticate and hand the resulting
 * proof to the backend; CheckLinked reads the account first and may go on to link. Each path ends
 * in one call of the caller's callback, on failure too, so a caller can wait for it.
 */
#include "backend/GooglePlayGames.h"

#include "platform/Application.h"
#include "platform/PlatformSignIn.h"
#include "platform/World.h"

namespace zv::google_play {

namespace {

// The platform's sign-in, or a refusal where the platform offers none.
void Authenticate(World& world, std::function<void(const PlatformSignInResult&)> done) {
  auto* platform = world.GetSystem<PlatformSignIn>();
  if (!platform) {
    PlatformSignInResult refused;
    refused.error = "No platform sign-in on this system";
    // Runs inside the call itself, so a caller's callback can be finished before SignIn or
    // LinkToSignedInAccount returns.
    done(refused);
    return;
  }
  platform->AuthenticateLocalUser(std::move(done));
}

// A sign-in without a proof counts as refused, as there would be nothing to send to the backend.
bool Granted(const PlatformSignInResult& r) { return r.signedIn && !r.proof.empty(); }

}  // namespace

void SignIn(World& world, std::function<void(SignInOutcome, const std::string&)> done) {
  // The world is held by pointer in callbacks that run later, so it must outlive the request.
  World* w = &world;
  Authenticate(world, [w, done](const PlatformSignInResult& signIn) {
    if (!Granted(signIn)) {
      w->log().Info("Google Failed to Authorize your login");
      // Refused means the platform gave no usable sign-in; Failed means it did, but the backend
      // login could not be made.
      done(SignInOutcome::Refused, "");
      return;
    }
    w->log().Info("Google Signed In");
    auto* backend = w->GetSystem<GameBackend>();
    if (!backend) {
      done(SignInOutcome::Failed, "");
      return;
    }
    LoginWithGoogleAccountRequest request;
    request.ServerAuthCode = signIn.proof;
    request.CreateAccount = true;
    request.InfoRequestParameters.GetUserAccountInfo = true;
    backend->LoginWithGoogleAccount(
        request,
        [w, done](const LoginResult& result) {
          w->log().Info("Signed In as " + result.PlayFabId);
          done(SignInOutcome::SignedIn, result.PlayFabId);
        },
        [w, done](const BackendError& error) {
          w->log().Error("Login with Google failed!\n" + error.GenerateErrorReport());
          done(SignInOutcome::Failed, "");
        });
  });
}

void LinkToSignedInAccount(World& world, std::function<void()> done) {
  World* w = &world;
  // Lets callers leave out the callback: calling an empty std::function would throw.
  auto finish = [done] {
    if (done) done();
  };
  Authenticate(world, [w, finish](const PlatformSignInResult& signIn) {
    auto* backend = w->GetSystem<GameBackend>();
    // The login is tested after the platform's answer, because the session may have ended while
    // the player was at the sign-in.
    if (!Granted(signIn) || !backend || !backend->IsClientLoggedIn()) {
      w->log().Error("Failed linking google Account! " + (signIn.error.empty() ? std::string("not signed in") : signIn.error));
      finish();
      return;
    }
    backend->LinkGoogleAccount(
        LinkGoogleAccountRequest{signIn.proof, false},
        [w, finish](const EmptyResult&) {
          w->log().Info("Linked Account successfully!");
          finish();
        },
        [w, finish](const BackendError& error) {
          w->log().Error("Failed linking google Account! " + error.GenerateErrorReport());
          finish();
        });
  });
}

void CheckLinked(World& world, std::function<void()> linked, std::function<void()> done) {
  auto* backend = world.GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) {
    if (done) done();
    return;
  }
  World* w = &world;
  backend->GetAccountInfo(
      {},
      [w, linked, done](const GetAccountInfoResult& info) {
        if (!info.AccountInfo.GoogleId.empty()) {
          w->log().Info("Google id found: " + info.AccountInfo.GoogleId);
          if (linked) linked();
        } else if (w->app().Platform() == PlatformKind::Android) {
          // Hands done on to the link, which calls it after its own answer; the return keeps it
          // from running a second time below.
          LinkToSignedInAccount(*w, done);
          return;
        }
        if (done) done();
      },
      [done](const BackendError&) {
        // A failed read still reports back, so the caller is not left waiting.
        if (done) done();
      });
}

}  // namespace zv::google_play
