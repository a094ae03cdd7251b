/*
 * Logs a player in by e-mail, either with the saved pair or with what was typed, and both ways end
 * in Login. Start and the repeating CheckConnection may begin the saved login, and shownOnce_ lets
 * this happen only once per component. A registration that succeeds continues into Login with the
 * same pair. Login's answer saves the credentials and closes the panels, or brings the form back
 * with the error text.
 */
#include "backend/PlayFabLogin.h"

#include "backend/LoginPanelManager.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

namespace {
constexpr Color kGreen = Color::Rgb(60, 200, 80);
constexpr Color kRed = Color::Rgb(230, 70, 60);
}  // namespace

// The result is kept because Start must know it: a copy that did not get the claim neither logs in
// nor starts the repeating check.
void PlayFabLogin::Awake() { claimed_ = world().ClaimSingleton(this); }

void PlayFabLogin::Start() {
  if (!claimed_) return;
  auto* backend = world().GetSystem<GameBackend>();
  // Fills in a title id only where none is set, so an id chosen earlier stays in force.
  if (backend && backend->TitleId().empty()) backend->SetTitleId(world().store().GetString("TitleId", "zidovezi"));
  if (backend && !backend->IsClientLoggedIn()) {
    // The form goes up first; LoginWithSaved swaps it for the waiting panel if there is a saved
    // pair, and otherwise it simply stays.
    Show(loginPanel, true);
    shownOnce_ = true;
    LoginWithSaved();
  }
  Ref<PlayFabLogin> self = this;
  // With the defaults the checks come after 1, 4, 7 seconds and so on.
  ScheduleRepeating("CheckConnection", FirstCheckSeconds, CheckSeconds, [self] {
    if (self) self->CheckConnection();
  });
}

void PlayFabLogin::CheckConnection() {
  auto* backend = world().GetSystem<GameBackend>();
  const bool online = backend && backend->IsClientLoggedIn();
  if (statusImage && statusSprites.size() >= 2) statusImage->sprite = statusSprites[online ? 1 : 0];
  // Also closes the form when the login was made elsewhere, since the backend's state is asked and
  // not this component's.
  if (online) {
    Show(loginPanel, false);
    Show(registerPanel, false);
    return;
  }
  // A connection lost later changes only the picture; the form does not pop up a second time.
  if (shownOnce_) return;
  shownOnce_ = true;
  Show(loginPanel, true);
  LoginWithSaved();
}

void PlayFabLogin::LoginWithSaved() {
  auto saved = LoginPanelManager::SavedCredentials(world());
  if (!saved) return;
  Show(loginPanel, false);
  Show(registerPanel, false);
  Show(loggingInPanel, true);
  Login(saved->first, saved->second, true);
}

void PlayFabLogin::OnClickLogin() { Login(userEmail, userPassword, false); }

void PlayFabLogin::Login(const std::string& email, const std::string& password, bool saved) {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || loginInFlight_) return;  // one login at a time; the answer decides
  // Set before the request goes out, so that an answer arriving inside the call can still clear
  // it. Both answers must clear it, or no further login could start.
  loginInFlight_ = true;
  Ref<PlayFabLogin> self = this;
  LoginWithEmailAddressRequest request;
  request.Email = email;
  request.Password = password;
  request.InfoRequestParameters.GetUserAccountInfo = true;
  backend->LoginWithEmailAddress(
      request,
      [self, email, password](const LoginResult&) {
        if (!self) return;
        self->loginInFlight_ = false;
        self->world().log().Info("Logged in!");
        self->SetMessage(self->loginMessage, "Logged in", kGreen);
        // Saves the captured copies, which are what the backend accepted; the input fields may
        // have changed since.
        LoginPanelManager::SaveCredentials(self->world(), email, password);
        for (const Ref<GameObject>* p : {&self->loginPanel, &self->registerPanel, &self->loggingInPanel}) self->Show(*p, false);
        self->SetMessage(self->loginMessage, "", Color::White());
        self->SetMessage(self->registerMessage, "", Color::White());
      },
      [self, saved](const BackendError& error) {
        if (!self) return;
        self->loginInFlight_ = false;
        self->world().log().Error(error.GenerateErrorReport());
        self->SetMessage(self->loginMessage, LoginPanelManager::ErrorText(error), kRed);
        // A saved password the backend calls wrong is never tried again: its owner would be locked out.
        if (saved && LoginPanelManager::RejectsCredentials(error)) LoginPanelManager::ForgetSavedPassword(self->world());
        self->Show(self->loggingInPanel, false);
        self->Show(self->loginPanel, true);
      });
}

void PlayFabLogin::OnClickRegister() {
  World& w = world();
  // A problem text means that nothing is sent; the player sees the reason at once.
  if (auto problem = LoginPanelManager::PasswordProblem(w, userPassword, userPasswordRepeat)) {
    SetMessage(registerMessage, *problem, kRed);
    return;
  }
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend) return;
  Ref<PlayFabLogin> self = this;
  // Copied now because the fields can be edited while the request is under way, and the login that
  // follows must use the registered pair.
  const std::string email = userEmail, password = userPassword;
  backend->RegisterPlayFabUser(
      RegisterPlayFabUserRequest{userEmail, userPassword, userName, userName},
      [self, email, password](const RegisterPlayFabUserResult&) {
        if (!self) return;
        self->world().log().Info("Registration success!");
        self->SetMessage(self->registerMessage, "Registration success!", kGreen);
        self->Login(email, password, false);
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->world().log().Error(error.GenerateErrorReport());
        self->SetMessage(self->registerMessage, LoginPanelManager::ErrorText(error), kRed);
      });
}

void PlayFabLogin::Show(const Ref<GameObject>& panel, bool on) {
  if (panel) panel->SetActive(on);
}

void PlayFabLogin::SetMessage(const Ref<Text>& text, const std::string& message, Color color) {
  if (!text) return;
  // Messages can carry backend text, which must show literally and not be read as markup.
  text->richText = false;
  text->text = message;
  text->color = color;
}

}  // namespace zv
