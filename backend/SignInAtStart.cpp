/*
 * Signs the player in through PlayFabAuthService and keeps watching the session afterwards. Start
 * subscribes to the service's three outcomes, makes the first attempt and leaves the rest to
 * WatchIE, which probes while signed in and calls SignIn while signed out. A probe that fails goes
 * to Lost, which may end the local session, and the watch then begins to retry. busy_ and probing_
 * keep attempts and probes from overlapping.
 */
#include "backend/SignInAtStart.h"

#include "backend/LoginPanelManager.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayfabStoredData.h"
#include "backend/UploadOfflineInventory.h"
#include "core/DeviceKeys.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

// Start and OnDestroy both check this, so a copy without the claim neither subscribes nor
// unsubscribes.
void SignInAtStart::Awake() { claimed_ = world().ClaimSingleton(this); }

void SignInAtStart::Start() {
  if (!claimed_) return;
  PlayFabAuthService& auth = PlayFabAuthService::Instance(world());
  Ref<SignInAtStart> self = this;
  // The subscriptions come before SignIn so that an outcome raised during that call is not missed.
  // Each of the three clears busy_; if one did not, SignIn would return early from then on.
  displayToken_ = auth.OnDisplayAuthentication.Subscribe([self] {
    if (!self) return;
    self->busy_ = false;
    self->world().log().Info("Sign-in waits for the login form");
  });
  successToken_ = auth.OnLoginSuccess.Subscribe([self](const LoginResult& result) {
    if (!self) return;
    self->busy_ = false;
    World& w = self->world();
    w.log().Info("Logged In as: " + result.PlayFabId);
    // Fills the cache right away instead of at its next retry. The cache and the upload are each
    // skipped where the world has none.
    if (PlayfabStoredData* cache = PlayfabStoredData::Find(w)) cache->Init();
    if (UploadOfflineInventory* upload = UploadOfflineInventory::Find(w)) upload->UploadInventoryToServer();
  });
  errorToken_ = auth.OnPlayFabError.Subscribe([self](const BackendError& error) {
    if (!self) return;
    self->busy_ = false;
    self->world().log().Warning("Sign-in failed: " + error.GenerateErrorReport());
  });
  SignIn();
  StartRoutine("Watch", WatchIE());
}

void SignInAtStart::OnDestroy() {
  if (!claimed_) return;
  auto& slot = world().Instance<PlayFabAuthService>();
  // The service may already be gone when the world is torn down, and then there is nothing to
  // unsubscribe from.
  if (!slot) return;
  slot->OnDisplayAuthentication.Unsubscribe(displayToken_);
  slot->OnLoginSuccess.Unsubscribe(successToken_);
  slot->OnPlayFabError.Unsubscribe(errorToken_);
}

void SignInAtStart::SignIn() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || backend->IsClientLoggedIn() || busy_) return;
  // A player who logged out, or who logs in with a saved e-mail login, is the login panels' to sign
  // in: the device account would be the wrong one.
  World& w = world();
  // A stored e-mail key alone does not hold back the device sign-in; a usable saved pair must come
  // with it.
  if (w.store().GetInt(keys::ClickedLogout, 0) == 1 || (w.store().HasKey(keys::userEmail) && LoginPanelManager::SavedCredentials(w)))
    return;
  // Must precede Authenticate: an outcome raised inside that call clears the flag, and setting it
  // afterwards would block later attempts.
  busy_ = true;
  PlayFabAuthService& auth = PlayFabAuthService::Instance(world());
  // A player who never chose a method plays on this device's account.
  if (auth.AuthType() == Authtypes::None) auth.Authenticate(Authtypes::Silent);
  else auth.Authenticate();
}

Routine SignInAtStart::WatchIE() {
  for (;;) {
    const bool signedIn = PlayFabManager::SignedIn(world()) != nullptr;
    // The state before the wait sets its length, 5 s signed in or 3 s signed out by default. It is
    // asked again afterwards because a login can come or end meanwhile.
    co_await WaitForSecondsRealtime(signedIn ? ProbeSeconds : RetrySeconds);
    if (PlayFabManager::SignedIn(world())) Probe();
    else SignIn();
  }
}

void SignInAtStart::Probe() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  // When an answer takes longer than ProbeSeconds, the next round sends no second probe.
  if (!backend || probing_) return;
  probing_ = true;
  Ref<SignInAtStart> self = this;
  backend->GetTime(
      {},
      [self](const GetTimeResult&) {
        if (self) self->probing_ = false;
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->probing_ = false;
        self->Lost(error);
      });
}

void SignInAtStart::Lost(const BackendError& error) {
  // Unreachable, or the session ended on the server: sign out here and in again when it answers.
  if (!PlayFabManager::Unreachable(error) && error.code != BackendErrorCode::NotAuthenticated) return;
  auto* backend = world().GetSystem<GameBackend>();
  // The player may have been signed out while the probe was under way; then nothing is left to
  // end.
  if (!backend || !backend->IsClientLoggedIn()) return;
  world().log().Warning("The backend cannot be reached, playing offline: " + error.GenerateErrorReport());
  // From here WatchIE finds nobody signed in and calls SignIn after each wait, subject to the
  // conditions there.
  backend->ForgetAllCredentials();
}

}  // namespace zv
