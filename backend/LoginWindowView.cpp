/*
 * Keeps a single login window through scene changes and turns its buttons into calls on the shared
 * sign-in service. Awake claims the one slot, and only the window that holds it goes on in Start
 * to listen to the service and begin the platform's sign-in. The service's events then open the
 * panel, report an error or lead to LoggedIn, which fetches the balances. Once those are applied,
 * the probe's ready check passes, and LateUpdate copies the probe's result to the status display.
 * The logged-in window at the end only ties its toggle to the service's remember-me setting.
 */
#include "backend/LoginWindowView.h"

#include "core/DeviceKeys.h"
#include "economy/WalletSync.h"
#include "frontend/OnlineProbe.h"
#include "platform/Application.h"
#include "platform/GameBackend.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

LoginWindowView* LoginWindowView::Instance(World& world) { return world.Instance<LoginWindowView>().Get(); }

PlayFabAuthService& LoginWindowView::Auth() { return PlayFabAuthService::Instance(world()); }

void LoginWindowView::Awake() {
  // The first window stays for the whole game; a scene bringing another one loses it.
  if (auto& slot = world().Instance<LoginWindowView>(); slot && slot.Get() != this) {
    // The parent goes too, since it is the object a claiming window keeps alive.
    if (Transform* parent = transform().parent()) world().Destroy(&parent->gameObject());
    else world().Destroy(&gameObject());
    return;
  }
  world().Instance<LoginWindowView>() = this;
  // Start and OnDestroy test this, so a duplicate on its way out neither subscribes nor undoes
  // what the kept window set up.
  claimed_ = true;
  GameObject* keep = transform().parent() ? &transform().parent()->gameObject() : &gameObject();
  world().DontDestroyOnLoad(keep);

  PlayFabAuthService& auth = Auth();
  // Clearing comes before remember-me is switched on below; in the other order it would wipe that
  // setting again.
  if (ClearPlayerPrefs) {
    auth.UnlinkSilentAuth();
    auth.ClearRememberMe();
    auth.SetAuthType(Authtypes::None);
  }
  if (RememberMe) RememberMe->SetIsOnWithoutNotify(true);
  auth.SetRememberMe(true);
}

void LoginWindowView::Start() {
  if (!claimed_) return;
  for (const Ref<GameObject>* o : {&Panel, &Next, &RegisterPanel})
    if (*o) (*o)->SetActive(false);
  PlayFabAuthService& auth = Auth();
  Ref<LoginWindowView> self = this;
  // The service's events are subscribed to before the switch below can start a sign-in, so an
  // early answer still finds its listener.
  displayToken_ = auth.OnDisplayAuthentication.Subscribe([self] {
    if (self && self->Panel) self->Panel->SetActive(true);
  });
  successToken_ = auth.OnLoginSuccess.Subscribe([self](const LoginResult& r) {
    if (self) self->LoggedIn(r);
  });
  errorToken_ = auth.OnPlayFabError.Subscribe([self](const BackendError& e) {
    if (self) self->Failed(e);
  });
  if (LoginButton) LoginButton->onClick.AddListener([self] {
      if (self) self->OnLoginClicked();
    });
  if (RegisterButton) RegisterButton->onClick.AddListener([self] {
      if (self) self->OnRegisterButtonClicked();
    });
  if (CancelRegisterButton) CancelRegisterButton->onClick.AddListener([self] {
      if (self) self->OnCancelRegisterButtonClicked();
    });
  if (PlayAsGuestButton) PlayAsGuestButton->onClick.AddListener([self] {
      if (self) self->OnPlayAsGuestClicked();
    });
  // Handed over ahead of the switch, which may authenticate at once.
  auth.InfoRequestParams = InfoRequestParams;

  // Every desktop signs in with the remembered method at once; a phone waits for its platform.
  switch (world().app().Platform()) {
    case PlatformKind::Windows:
    case PlatformKind::Linux: auth.Authenticate(); break;
    case PlatformKind::IPhone: OnLoginWithGamecenterClicked(); break;
    case PlatformKind::Android: break;
  }

  // The reachability probe asks the backend; online also needs the balances checked.
  OnlineProbe* probe = world().FindObjectOfType<OnlineProbe>(true);
  if (!probe) probe = gameObject().AddComponent<OnlineProbe>();
  // False until the balances have been applied, and false once this window is gone.
  probe->ReadyCheck = [self] { return self && self->CheckedCurrencies; };
  probe_ = probe;
}

void LoginWindowView::OnDestroy() {
  if (!claimed_) return;
  // The slot is emptied only if it still points here, which lets a later window claim it.
  if (auto& slot = world().Instance<LoginWindowView>(); slot.Get() == this) slot = {};
  // The probe may sit on another object and outlive this window, so it must not keep the check.
  if (probe_) probe_->ReadyCheck = nullptr;
  PlayFabAuthService& auth = Auth();
  auth.OnDisplayAuthentication.Unsubscribe(displayToken_);
  auth.OnLoginSuccess.Unsubscribe(successToken_);
  auth.OnPlayFabError.Unsubscribe(errorToken_);
}

void LoginWindowView::LateUpdate() {
  // The probe is set at the end of Start, so a duplicate never gets past this line.
  if (!probe_) return;
  const bool online = probe_->PlayfabIsReachable;
  PlayfabIsReachable = online;
  if (OnlineStatusON) OnlineStatusON->SetActive(online);
  if (OnlineStatusOFF) OnlineStatusOFF->SetActive(!online);
  if (OnlineStatusText) OnlineStatusText->text = online ? "ONLINE:" : "OFFLINE";
}

void LoginWindowView::Say(const std::string& text) {
  if (!ProgressLabel) return;
  ProgressLabel->richText = false;  // it may hold what the player typed
  ProgressLabel->text = text;
}

// Fills the bar from 0 to 1 once per sweep and empties it at the end. With BarSeconds at 2, for
// example, half a second gives a fill of 0.25. It runs on real time, so game time that is slowed
// or paused does not hold it, and it does not follow the login's actual progress.
Routine LoginWindowView::AnimateBar(int sweeps) {
  for (int i = 0; i < sweeps; ++i) {
    const double start = world().time().realtimeSinceStartup;
    for (;;) {
      const double t = (world().time().realtimeSinceStartup - start) / BarSeconds;
      if (ProgressBar) ProgressBar->fillAmount = float(t < 1 ? t : 1);
      // Leaving before the wait draws no extra frame, so the next sweep starts at once.
      if (t >= 1) break;
      co_await NextFrame();
    }
  }
  if (ProgressBar) ProgressBar->fillAmount = 0;
}

void LoginWindowView::OnPlayAsGuestClicked() {
  Say("Logging In As Guest ...");
  // Restarting under one name replaces a running animation, so two never write the bar together.
  RestartRoutine("Bar", AnimateBar(1));
  Auth().Authenticate(Authtypes::Silent);
}

void LoginWindowView::OnLoginClicked() {
  const std::string name = Username ? Username->text() : std::string();
  Say("Logging In As " + name + " ...");
  RestartRoutine("Bar", AnimateBar(2));
  PlayFabAuthService& auth = Auth();
  // The service is given both fields before Authenticate is called, which itself receives only the
  // method.
  auth.Email = name;
  auth.Password = Password ? Password->text() : std::string();
  auth.Authenticate(Authtypes::EmailAndPassword);
}

void LoginWindowView::OnRegisterButtonClicked() {
  const std::string password = Password ? Password->text() : std::string();
  // A missing confirmation field counts as empty text, so any non-empty password is then refused.
  if (password != (ConfirmPassword ? ConfirmPassword->text() : std::string())) {
    Say("Passwords do not Match.");
    return;
  }
  const std::string name = Username ? Username->text() : std::string();
  Say("Registering User " + name + " ...");
  RestartRoutine("Bar", AnimateBar(2));
  PlayFabAuthService& auth = Auth();
  auth.Email = name;
  auth.Password = password;
  auth.Authenticate(Authtypes::RegisterPlayFabAccount);
}

void LoginWindowView::OnCancelRegisterButtonClicked() {
  for (const Ref<InputField>* f : {&Username, &Password, &ConfirmPassword})
    if (*f) (*f)->SetText("");
  if (RegisterPanel) RegisterPanel->SetActive(false);
  if (Next) Next->SetActive(false);
}

void LoginWindowView::OnLoginWithGamecenterClicked() {
  // The service runs the platform's sign-in first and asks the backend only with its proof.
  Auth().Authenticate(Authtypes::GameCenter);
}

void LoginWindowView::LoggedIn(const LoginResult& result) {
  World& w = world();
  w.log().Info("Logged In as: " + result.PlayFabId);
  if (Panel) Panel->SetActive(false);
  if (Next) Next->SetActive(true);
  // Only a new account with a negative device total is set to 0. A missing key reads as 0 and is
  // left alone.
  if (Auth().NewCreated && w.store().GetInt(keys::TotalAmber, 0) < 0) {
    w.store().SetInt(keys::TotalAmber, 0);
    w.store().Save();
  }
  // The balances are the backend's: the device takes what it holds now.
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend) return;
  Ref<LoginWindowView> self = this;
  backend->GetUserInventory(
      {},
      [self](const GetUserInventoryResult& inventory) {
        if (!self) return;
        ApplyBackendBalances(self->world(), inventory.VirtualCurrency);
        // Set only after the balances are applied. A failed request is logged and leaves it
        // unchanged, so on a first login the ready check keeps failing.
        self->CheckedCurrencies = true;
      },
      [self](const BackendError& error) {
        if (self) self->world().log().Error(error.GenerateErrorReport());
      });
}

void LoginWindowView::Failed(const BackendError& error) {
  using E = BackendErrorCode;
  world().log().Error(std::string(BackendErrorName(error.code)) + ": " + error.GenerateErrorReport());
  // An unknown account opens the registration panel instead of showing an error. Registering reads
  // the same name and password fields, so what was typed can be used again.
  if (error.code == E::AccountNotFound) {
    if (RegisterPanel) RegisterPanel->SetActive(true);
    return;
  }
  if (error.code == E::InvalidEmailAddress || error.code == E::InvalidPassword || error.code == E::InvalidEmailOrPassword)
    Say("Invalid Email or Password");
  else
    Say(error.GenerateErrorReport());
}

// ------------------------------------------------------------------ the logged-in window

void LoggedInWindowView::OnEnable() {
  if (!RememberMe) return;
  PlayFabAuthService& auth = PlayFabAuthService::Instance(world());
  // Set without notifying, so showing the stored value does not write it back.
  RememberMe->SetIsOnWithoutNotify(auth.RememberMe());
  // OnEnable runs at each enabling; without this flag the toggle would gain another listener every
  // time.
  if (listening_) return;
  listening_ = true;
  Ref<LoggedInWindowView> self = this;
  RememberMe->onValueChanged.AddListener([self](bool on) {
    // Changes made while the window is hidden or disabled are ignored.
    if (self && self->isActiveAndEnabled()) PlayFabAuthService::Instance(self->world()).SetRememberMe(on);
  });
}

}  // namespace zv
