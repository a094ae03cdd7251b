/*
 * Signs the player in from the menu hub. A repeating check either starts a login from what the
 * device has stored or puts up a fitting panel, and it waits while an earlier login is unanswered.
 * Device and typed logins end in AfterLogin, which also uploads device progress; a saved login
 * takes a shorter path without the upload. Both paths then run the Google step and start the
 * stored data's Init. The in-flight flags, the attempt counter and the record of who opened the
 * current panel are shared by the check, the buttons and the answers.
 */
#include "backend/LoginPanelManager.h"

#include <algorithm>
#include <cctype>

#include "backend/GooglePlayGames.h"
#include "backend/PlayFabAuthService.h"
#include "backend/PlayfabStoredData.h"
#include "backend/UploadOfflineInventory.h"
#include "core/DeviceKeys.h"
#include "platform/Application.h"
#include "platform/CredentialStore.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

namespace {

constexpr Color kGreen = Color::Rgb(60, 200, 80);
constexpr Color kRed = Color::Rgb(230, 70, 60);

// The device copy of the name follows the account that signed in (the profile shows it).
void KeepDisplayName(World& world, const LoginResult& result) {
  const auto& account = result.InfoResultPayload.AccountInfo;
  if (!account || account->TitleDisplayName.empty()) return;
  // An unchanged name is not written again, which spares a store save at each login.
  if (world.store().GetString(keys::displayName) == account->TitleDisplayName) return;
  world.store().SetString(keys::displayName, account->TitleDisplayName);
  world.store().Save();
}

std::string Lower(std::string s) {
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes outside ASCII can have where char is signed.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

}  // namespace

// ------------------------------------------------------------------ saved credentials

std::optional<std::pair<std::string, std::string>> LoginPanelManager::SavedCredentials(World& world) {
  KeyValueStore& store = world.store();
  auto* credentials = world.GetSystem<CredentialStore>();
  const std::string name(keys::userPassword);
  if (store.HasKey(keys::userPassword)) {
    // An earlier version kept the password in plain sight: move it once into protected storage.
    const std::string plain = store.GetString(keys::userPassword);
    // A password already in the credential store wins; the plain one is moved only when that place
    // is empty.
    if (credentials && !plain.empty() && !credentials->Load(name)) credentials->Store(name, plain);
    store.DeleteKey(keys::userPassword);
    store.Save();
  }
  // Both halves are needed. With either one missing the caller gets nothing, and CheckForLogin
  // goes on to choose a panel. The move above runs even when no login name is saved.
  if (!store.HasKey(keys::userEmail) || !credentials) return std::nullopt;
  const std::string login = store.GetString(keys::userEmail);
  std::optional<std::string> password = credentials->Load(name);
  if (login.empty() || !password || password->empty()) return std::nullopt;
  return std::pair{login, *password};
}

// The name and the password go to different stores. If only the name can be kept, SavedCredentials
// finds no password to pair it with and the login panel comes up again.
void LoginPanelManager::SaveCredentials(World& world, const std::string& login, const std::string& password) {
  KeyValueStore& store = world.store();
  store.SetString(keys::userEmail, login);
  store.Save();
  auto* credentials = world.GetSystem<CredentialStore>();
  if (!credentials || !credentials->Store(std::string(keys::userPassword), password))
    world.log().Warning("The password could not be kept on this device; the next start asks for it again");
}

// Clears the password in both places it can be and leaves the login name. A plain copy left behind
// would be moved back into the credential store by the next SavedCredentials call.
void LoginPanelManager::ForgetSavedPassword(World& world) {
  if (auto* credentials = world.GetSystem<CredentialStore>()) credentials->Erase(std::string(keys::userPassword));
  if (world.store().HasKey(keys::userPassword)) {
    world.store().DeleteKey(keys::userPassword);
    world.store().Save();
  }
}

// Any other code, a ban for instance, keeps the saved password, so the repeating check sends the
// same login again.
bool LoginPanelManager::RejectsCredentials(const BackendError& e) {
  using E = BackendErrorCode;
  return e.code == E::InvalidUsernameOrPassword || e.code == E::InvalidEmailOrPassword || e.code == E::InvalidPassword ||
         e.code == E::InvalidUsername || e.code == E::InvalidEmailAddress || e.code == E::AccountNotFound;
}

// For example, "/Client/Login: User not found: details" is cut after the first colon to " User not
// found", and the leading space is then dropped. A report without a colon comes back whole, and a
// part holding only spaces comes back empty.
std::string LoginPanelManager::ErrorText(const BackendError& error) {
  const std::string report = error.GenerateErrorReport();
  const size_t first = report.find(':');
  if (first == std::string::npos) return report;
  const size_t second = report.find(':', first + 1);
  std::string text = report.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  // A ban's detail line follows the message; the message is what the field shows.
  if (size_t nl = text.find('\n'); nl != std::string::npos) text.resize(nl);
  const size_t start = text.find_first_not_of(' ');
  return start == std::string::npos ? std::string() : text.substr(start);
}

// ------------------------------------------------------------------ the check

void LoginPanelManager::OnEnable() {
  // A title id that is already set stays; otherwise the device's stored one is used, with the
  // literal as the fallback.
  if (auto* backend = world().GetSystem<GameBackend>(); backend && backend->TitleId().empty())
    backend->SetTitleId(world().store().GetString("TitleId", "zidovezi"));
  if (!preloader) preloader = PlayfabStoredData::Find(world());
  if (!uploadOldData) uploadOldData = UploadOfflineInventory::Find(world());
  // Lets the check put up a panel again after the manager was disabled and enabled.
  isShowing = false;
  // One repetition however often the manager is enabled again.
  CancelSchedule("CheckForLogin");
  // The callbacks here hold a Ref and test it first, because the component may be gone by the time
  // they run.
  Ref<LoginPanelManager> self = this;
  ScheduleRepeating("CheckForLogin", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->CheckForLogin();
  });
}

void LoginPanelManager::LateUpdate() {
  auto* backend = world().GetSystem<GameBackend>();
  if (appleregistered && backend && backend->IsClientLoggedIn()) HideAllPanels();
}

void LoginPanelManager::CheckForLogin() {
  World& w = world();
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend) return;
  KeyValueStore& store = w.store();
  const PlatformKind os = w.app().Platform();
  // The presence of a key counts, not its value: a stored total of 0 still means that this device
  // holds progress.
  const bool deviceSave = store.HasKey(keys::emeraldTotal) || store.HasKey(keys::TotalAmber);
  if (backend->IsClientLoggedIn()) {
    // What the check put up goes once a player is signed in. A panel the signed-in player opened
    // (logging in with another account, adding an e-mail login) and the new account's
    // confirmation stay until the player closes them.
    const bool confirming = CreatedAccountPanel && CreatedAccountPanel->activeSelf();
    // On Android the panel also stays while the device holds progress and the Google sign-in has
    // succeeded.
    if (shownByCheck_ && !(os == PlatformKind::Android && deviceSave && loggedInGoogle) && !confirming) {
      HideAllPanels();
      shownByCheck_ = false;
    }
    return;
  }
  // One login at a time: a slow answer is waited for, never overtaken by a second try.
  if (loginInFlight_ || deviceLoginInFlight_) return;
  // The key marks a device that uses the device login. OnClickLoginWithGoogle writes it before
  // asking and deletes it on failure, so a refused device login is not repeated by the next check.
  if (store.HasKey(keys::AndroidDeviceId)) OnClickLoginWithGoogle();
  if (auto saved = SavedCredentials(w)) {
    LoginWithCredentials(saved->first, saved->second, LoginKind::Saved);
    return;
  }
  // A player who logged out on purpose gets the login panel in place of a welcome panel.
  const bool clickedLogout = store.GetInt(keys::ClickedLogout, 0) == 1;
  if (os == PlatformKind::Android && deviceSave) {
    if (isShowing || loggedInGoogle) return;
    ShowPanel(clickedLogout ? DefaultLoginPanel : MobileWelcomePanel);
    // isShowing keeps the next check from putting this panel back over one the player has since
    // moved on to. shownByCheck_ lets a later check take it down after a login.
    isShowing = shownByCheck_ = true;
    return;
  }
  if (os == PlatformKind::IPhone && deviceSave) {
    if (isShowing) return;
    if (clickedLogout) {
      ShowPanel(DefaultLoginPanel);
      isShowing = shownByCheck_ = true;
    } else if (!appleregistered) {
      // After a registration on this phone, appleregistered is set and no panel is put up here.
      ShowPanel(ReturningIOSPanel);
      isShowing = shownByCheck_ = true;
    }
    return;
  }
  // Reached on desktops, and on phones that hold no device progress.
  if (isShowing || appleregistered) return;
  StartPanel();
  isShowing = shownByCheck_ = true;
}

// ------------------------------------------------------------------ panels

void LoginPanelManager::StartPanel() {
  const bool clickedLogout = world().store().GetInt(keys::ClickedLogout, 0) == 1;
  // The condition groups as (Android or logged out). An iPhone without device progress therefore
  // gets the computer welcome panel, unless its player logged out.
  ShowPanel(world().app().Platform() == PlatformKind::Android || clickedLogout ? DefaultLoginPanel : ComputerWelcomePanel);
}

// Panels exclude each other, so all of them go down before one comes up, and the language slider
// comes up with whichever is shown. Neither this nor HideAllPanels touches isShowing or
// shownByCheck_; callers keep those in step.
void LoginPanelManager::ShowPanel(const Ref<GameObject>& panel) {
  HideAllPanels();
  if (panel) panel->SetActive(true);
  if (SliderObject) SliderObject->SetActive(true);
  // Opening the linking panel starts the Google Play sign-in by itself. The null test comes first
  // because an unassigned panel would otherwise equal an unassigned linking panel.
  if (panel && panel.Get() == MobileLinkingPanel.Get()) OnClickLoginWithGooglePlay();
}

void LoginPanelManager::HideAllPanels() {
  for (const Ref<GameObject>* p :
       {&MobileWelcomePanel, &MobileResetProgressPanel, &MobileInfoPanel, &MobileLinkingPanel, &ReturningIOSPanel,
        &ComputerWelcomePanel, &ComputerLinkInstructionPanel, &DefaultRegisterPanel, &DefaultLoginPanel, &CreatedAccountPanel,
        &SliderObject})
    if (*p) (*p)->SetActive(false);
}

void LoginPanelManager::toggleLanguage(float value) {
  // The cast drops the fraction, so 1.9 becomes 1. The whole number is written back without
  // notifying, which keeps the slider from calling this method again.
  lang = int(value);
  if (LanguageSlider) LanguageSlider->SetValueWithoutNotify(float(lang));
}

void LoginPanelManager::SetMessage(const Ref<Text>& text, const std::string& message, Color color) {
  if (!text) return;
  text->richText = false;  // backend reports may carry what a player typed
  text->text = message;
  text->color = color;
}

PlayfabStoredData* LoginPanelManager::Preloader() {
  // Looked up again on each call until it is found, since the cache may appear later than this
  // manager.
  if (!preloader) preloader = PlayfabStoredData::Find(world());
  return preloader.Get();
}

void LoginPanelManager::PassBans(const BackendError& error) {
  if (error.code != BackendErrorCode::AccountBanned) return;
  PlayfabStoredData* cache = Preloader();
  if (!cache) return;
  // Each detail of a ban goes to the handler as its reason and its first text; a reason without
  // texts is passed with an empty one.
  for (const auto& [reason, texts] : error.details) cache->banHandler.Invoke(reason, texts.empty() ? std::string() : texts.front());
}

// ------------------------------------------------------------------ logins

void LoginPanelManager::OnClickLoginWithGoogle() {
  World& w = world();
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend || deviceLoginInFlight_) return;
  // Set before the request and cleared in both answers; while it is set, CheckForLogin starts
  // nothing new for a signed-out player.
  deviceLoginInFlight_ = true;
  LoginWithAndroidDeviceIDRequest request;
  request.AndroidDeviceId = w.app().DeviceId();
  request.AndroidDevice = w.app().DeviceModel();
  request.CreateAccount = true;
  // Without the account info in the answer, KeepDisplayName would have no name to copy.
  request.InfoRequestParameters.GetUserAccountInfo = true;
  w.store().SetString(keys::AndroidDeviceId, request.AndroidDeviceId);
  w.store().Save();
  Ref<LoginPanelManager> self = this;
  backend->LoginWithAndroidDeviceID(
      request,
      [self](const LoginResult& result) {
        if (!self) return;
        self->deviceLoginInFlight_ = false;
        KeepDisplayName(self->world(), result);
        // A device login has no name or password, so there is nothing to save.
        self->AfterLogin("", "", false);
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->deviceLoginInFlight_ = false;
        self->SetMessage(self->login_error, ErrorText(error), kRed);
        self->world().store().DeleteKey(keys::AndroidDeviceId);
        self->world().store().Save();
        self->PassBans(error);
      });
}

void LoginPanelManager::OnClickLogin() {
  // A typed login replaces whatever saved one is in flight.
  LoginWithCredentials(userEmail, userPassword, LoginKind::Typed);
}

void LoginPanelManager::LoginWithCredentials(const std::string& login, const std::string& password, LoginKind kind) {
  World& w = world();
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend) return;
  // A saved login gives way to one already running. A typed login goes ahead and makes the running
  // one stale.
  if (kind == LoginKind::Saved && loginInFlight_) return;
  loginInFlight_ = true;
  // Say a saved login is attempt 1 and the player then types one, attempt 2. When the first answer
  // arrives, 1 no longer equals attempt_, so it returns before touching loginInFlight_, which now
  // belongs to attempt 2.
  const uint64_t attempt = ++attempt_;
  Ref<LoginPanelManager> self = this;
  auto ok = [self, login, password, kind, attempt](const LoginResult& result) {
    if (!self || attempt != self->attempt_) return;
    self->loginInFlight_ = false;
    KeepDisplayName(self->world(), result);
    // Typed credentials are handed on for saving only here, after the backend has accepted them.
    // Saved ones are stored already.
    if (kind == LoginKind::Typed) {
      self->AfterLogin(login, password, true);
      return;
    }
    self->SayLoggedIn();
    self->HideAllPanels();
    self->shownByCheck_ = false;
    self->GoogleLinkStep();
    if (PlayfabStoredData* cache = self->Preloader()) cache->Init();
  };
  auto fail = [self, kind, attempt](const BackendError& error) {
    if (!self || attempt != self->attempt_) return;
    self->loginInFlight_ = false;
    self->LoginFailed(error, kind);
  };
  GetPlayerCombinedInfoRequestParams info;
  info.GetUserAccountInfo = true;
  // Only the request carries the lower-case user name. The answer handler keeps the text as typed,
  // so that is what gets saved, and it is lowered anew at each login.
  if (IsEmailLogin(login)) backend->LoginWithEmailAddress({login, password, info}, ok, fail);
  else backend->LoginWithPlayFab({Lower(login), password, info}, ok, fail);
}

void LoginPanelManager::LoginFailed(const BackendError& error, LoginKind kind) {
  world().log().Error(error.GenerateErrorReport());
  SetMessage(login_error, ErrorText(error), kRed);
  PassBans(error);
  // A refused typed login only shows its message and leaves any stored password alone.
  if (kind == LoginKind::Saved && RejectsCredentials(error)) {
    // Retrying a password the backend calls wrong would lock its owner out: drop it and ask.
    world().log().Warning("The saved password was refused; the login panel asks for it again");
    ForgetSavedPassword(world());
    isShowing = false;
    ShowPanel(DefaultLoginPanel);
    isShowing = shownByCheck_ = true;
  }
}

void LoginPanelManager::SayLoggedIn() {
  world().log().Info("Logged in!");
  SetMessage(login_error, "Logged in", kGreen);
}

// The common end of device and typed logins. The order matters at the close: the panels are hidden
// first and the new account's confirmation is shown last, or it would be hidden with the rest.
void LoginPanelManager::AfterLogin(const std::string& login, const std::string& password, bool saveCredentials) {
  World& w = world();
  SayLoggedIn();
  w.store().SetInt(keys::LastDinoID, -1);
  w.store().Save();
  if (saveCredentials) SaveCredentials(w, login, password);
  HideAllPanels();
  shownByCheck_ = false;
  if (!uploadOldData) uploadOldData = UploadOfflineInventory::Find(w);
  if (uploadOldData) uploadOldData->UploadInventoryToServer();
  GoogleLinkStep();
  if (PlayfabStoredData* cache = Preloader()) cache->Init();
  if (showCreatedAfterLogin_) {
    // Cleared before the panel is shown, so the confirmation appears for one login and not for
    // later ones.
    showCreatedAfterLogin_ = false;
    ShowPanel(CreatedAccountPanel);
  }
}

// ------------------------------------------------------------------ registration

std::optional<std::string> LoginPanelManager::PasswordProblem(World& world, const std::string& password,
                                                               const std::string& repeat) {
  // Seven is refused and eight passes. Length is tested before the match, so a short password with
  // a wrong repeat is reported as too short.
  if (password.size() <= 7) {
    world.log().Info("Password is too short (min 8 Chars)!");
    return "Passwords too short!";
  }
  if (password != repeat) {
    world.log().Info("Passwords didnt match!");
    return "Passwords didnt match!";
  }
  return std::nullopt;
}

void LoginPanelManager::OnClickRegister() {
  World& w = world();
  // The local checks come before the backend is looked up, so a bad password costs no request.
  if (auto problem = PasswordProblem(w, userPassword, userPasswordRepeat)) {
    SetMessage(register_error, *problem, kRed);
    return;
  }
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend) return;
  RegisterPlayFabUserRequest request;
  request.Email = userEmail;
  request.Password = userPassword;
  request.Username = userName;
  request.DisplayName = userName;
  Ref<LoginPanelManager> self = this;
  // Copies, because the input fields can change before the answer comes, while the account was
  // made with these values.
  const std::string email = userEmail, password = userPassword;
  backend->RegisterPlayFabUser(
      request,
      [self, email, password](const RegisterPlayFabUserResult&) {
        if (!self) return;
        self->world().log().Info("Registration success!");
        self->SetMessage(self->register_error, "Registration success!", kGreen);
        SaveCredentials(self->world(), email, password);
        // Going through the typed login takes the new account to AfterLogin, and so to the upload
        // of device progress.
        self->LoginWithCredentials(email, password, LoginKind::Typed);
        // The login's answer hides the panels; the new account's panel comes back after it.
        self->showCreatedAfterLogin_ = true;
        self->ShowPanel(self->CreatedAccountPanel);
        if (self->world().app().Platform() == PlatformKind::IPhone) {
          // Keeps the check from putting up a returning or start panel on this phone, and lets
          // LateUpdate hide the panels once the login is through.
          self->appleregistered = true;
          self->HideAllPanels();
          self->ShowPanel(self->CreatedAccountPanel);
        }
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->world().log().Error(error.GenerateErrorReport());
        self->SetMessage(self->register_error, ErrorText(error), kRed);
      });
}

// ------------------------------------------------------------------ platform sign-in

void LoginPanelManager::OnClickLoginWithGooglePlay() {
  // The button, the linking panel and GoogleLinkStep can each ask for this sign-in; a second
  // request during the first is dropped.
  if (googleSignInFlight_) return;
  googleSignInFlight_ = true;
  Ref<LoginPanelManager> self = this;
  google_play::SignIn(world(), [self](google_play::SignInOutcome outcome, const std::string&) {
    if (!self) return;
    self->googleSignInFlight_ = false;
    // Assigned from every outcome, so a failed try also clears an earlier success.
    self->loggedInGoogle = outcome == google_play::SignInOutcome::SignedIn;
    // The Google Play panel says how it went.
    if (outcome == google_play::SignInOutcome::Refused) self->SetMessage(self->linking_error, "Google Failed to Authorize your login", kRed);
    else if (outcome == google_play::SignInOutcome::Failed) self->SetMessage(self->linking_error, "Login with Google failed!", kRed);
    else self->SetMessage(self->linking_error, "Logged in", kGreen);
    if (!self->loggedInGoogle) return;
    World& w = self->world();
    if (!self->uploadOldData) self->uploadOldData = UploadOfflineInventory::Find(w);
    if (self->uploadOldData) self->uploadOldData->UploadInventoryToServer();
    w.store().SetInt(keys::LastDinoID, -1);
    w.store().Save();
  });
}

void LoginPanelManager::GoogleLinkStep() {
  // The Google account exists only on Android phones.
  if (world().app().Platform() != PlatformKind::Android) return;
  auto* backend = world().GetSystem<GameBackend>();
  Ref<LoginPanelManager> self = this;
  // Without a signed-in player the step puts itself off by five seconds, again and again until one
  // is there.
  if (!backend || !backend->IsClientLoggedIn()) {
    Schedule("GoogleLinkStep", 5, [self] {
      if (self) self->GoogleLinkStep();
    });
    return;
  }
  google_play::CheckLinked(world(), [self] {
    if (self) self->OnClickLoginWithGooglePlay();
  });
}

}  // namespace zv
