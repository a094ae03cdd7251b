/*
 * Adds an e-mail login to the account that is already signed in. OnClickGenerate checks the typed
 * passwords, derives a username from the display name kept on the device, and sends both with the
 * e-mail to the backend. The reply either switches the panels and stores the linked state, or
 * shows the error through Say, which the password checks use as well.
 */
#include "backend/PlayFabLinkAccounts.h"

#include <cctype>

#include "backend/LoginPanelManager.h"
#include "core/DeviceKeys.h"
#include "platform/GameBackend.h"
#include "platform/KeyValueStore.h"
#include "platform/Random.h"
#include "platform/World.h"

namespace zv {

namespace {
constexpr Color kRed = Color::Rgb(230, 70, 60);
constexpr Color kGreen = Color::Rgb(60, 200, 80);
}  // namespace

void PlayFabLinkAccounts::Say(const std::string& text, Color color) {
  if (!message) return;
  // Backend error text is shown here too, so any tags in it must appear as plain text.
  message->richText = false;
  message->text = text;
  message->color = color;
}

void PlayFabLinkAccounts::LateUpdate() {
  if (linkButton)
    linkButton->SetInteractable(!userName.empty() && !userEmail.empty() && !userPassword.empty() && !userPasswordRepeat.empty());
}

void PlayFabLinkAccounts::OnClickOpenGenerator() { Say("Set your Emaillogin here!", hintColor); }

std::string PlayFabLinkAccounts::UserNameFrom(const std::string& displayName, World& world) {
  std::string name;
  // Only letters and digits are kept: "J. D." leaves at most "JD", which is under 3 and becomes
  // "caveman" plus a number. The unsigned type matters because isalnum is undefined for negative
  // char values.
  for (unsigned char c : displayName)
    if (std::isalnum(c) && name.size() < kMaxUsernameLength) name += char(c);
  // The backend takes 3 characters or more.
  if (name.size() < 3) name = "caveman" + std::to_string(world.random().Range(10000, 99998));
  return name;
}

void PlayFabLinkAccounts::OnClickGenerate() {
  if (userPassword != userPasswordRepeat) {
    Say("Passwords didnt match!", kRed);
    return;
  }
  if (userPassword.size() < 8) {
    Say("Password must be longer than 7 characters!", kRed);
    return;
  }
  World& w = world();
  auto* backend = w.GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  AddUsernamePasswordRequest request;
  request.Username = UserNameFrom(w.store().GetString(keys::displayName), w);
  request.Email = userEmail;
  request.Password = userPassword;
  Ref<PlayFabLinkAccounts> self = this;
  // Copies, so that edits made in the fields while the request runs do not change what is saved.
  const std::string email = userEmail, password = userPassword;
  backend->AddUsernamePassword(
      request,
      [self, email, password](const AddUsernamePasswordResult&) {
        if (!self) return;
        World& sw = self->world();
        sw.log().Info("Creating login successfully!");
        self->Say("Creating login successfully!", kGreen);
        if (self->loginPanels) self->loginPanels->SetActive(false);
        if (self->thankYouPanel) self->thankYouPanel->SetActive(true);
        sw.store().SetInt(keys::AlreadyLinkedWithEmail, 1);
        LoginPanelManager::SaveCredentials(sw, email, password);
        sw.store().SetInt(keys::LastDinoID, -1);
        sw.store().Save();
        if (LoginPanelManager* panels = sw.FindObjectOfType<LoginPanelManager>(true)) panels->ShowPanel(panels->CreatedAccountPanel);
      },
      [self](const BackendError& error) {
        if (!self) return;
        self->world().log().Error(error.GenerateErrorReport());
        self->Say(error.GenerateErrorReport(), kRed);
      });
}

}  // namespace zv
