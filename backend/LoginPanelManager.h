#pragma once
// The start-up login panels of the menu hub: every 2.5 s it decides what to show or do (the device
// login, the login with the saved credentials, or a welcome or login panel), runs the typed e-mail
// or user-name login and the registration, and after each login starts the data refresh and the
// upload of device progress.
//
// The saved password is a secret: it lives in the credential store under "userPassword", never in
// the device key-value store.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayfabStoredData;
class UploadOfflineInventory;

class LoginPanelManager : public Component {
 public:
  Ref<GameObject> MobileWelcomePanel, MobileResetProgressPanel, MobileInfoPanel, MobileLinkingPanel, ReturningIOSPanel,
      ComputerWelcomePanel, ComputerLinkInstructionPanel, DefaultRegisterPanel, DefaultLoginPanel, CreatedAccountPanel;
  Ref<GameObject> SliderObject;
  Ref<Slider> LanguageSlider;
  int lang = 1;
  Ref<Text> login_error, register_error, linking_error;
  std::string userName, userEmail, userPassword, userPasswordRepeat;
  Ref<UploadOfflineInventory> uploadOldData;
  Ref<PlayfabStoredData> preloader;
  bool isShowing = false, appleregistered = false, loggedInGoogle = false;

  double FirstCheckSeconds = 0.5;
  double CheckSeconds = 2.5;

  void OnEnable() override;
  void LateUpdate() override;

  void GetUserName(const std::string& text) { userName = text; }
  void GetUserEmail(const std::string& text) { userEmail = text; }
  void GetUserPassword(const std::string& text) { userPassword = text; }
  void GetUserPasswordRepeat(const std::string& text) { userPasswordRepeat = text; }

  void CheckForLogin();
  void OnClickLogin();
  void OnClickRegister();
  void OnClickLoginWithGoogle();  // the device login
  void OnClickLoginWithGooglePlay();
  void ShowPanel(const Ref<GameObject>& panel);
  void StartPanel();
  void HideAllPanels();
  void toggleLanguage(float value);

  bool LoginInFlight() const { return loginInFlight_; }

  // The saved e-mail or user name and its password, when both are there. A password still under
  // the plain key "userPassword" is moved into the credential store on the way.
  static std::optional<std::pair<std::string, std::string>> SavedCredentials(World& world);
  static void SaveCredentials(World& world, const std::string& login, const std::string& password);
  static void ForgetSavedPassword(World& world);
  // Why a new account's password is refused before the backend is asked (logged), if it is.
  static std::optional<std::string> PasswordProblem(World& world, const std::string& password, const std::string& repeat);
  // The player's text: an e-mail address when it holds "@", else a user name in lower case.
  static bool IsEmailLogin(const std::string& text) { return text.find('@') != std::string::npos; }
  // A refusal that says the login itself is wrong (or its account gone): trying it again cannot
  // succeed and only counts towards the account's login throttle.
  static bool RejectsCredentials(const BackendError& error);
  // The part of an error report a player should see: between its first and second ":".
  static std::string ErrorText(const BackendError& error);

 private:
  enum class LoginKind { Typed, Saved };
  void LoginWithCredentials(const std::string& login, const std::string& password, LoginKind kind);
  void AfterLogin(const std::string& login, const std::string& password, bool saveCredentials);
  void LoginFailed(const BackendError& error, LoginKind kind);
  void SayLoggedIn();
  void SetMessage(const Ref<Text>& text, const std::string& message, Color color);
  void PassBans(const BackendError& error);
  // After a login on Android: the Google account is linked, or signed in with when it already is.
  void GoogleLinkStep();
  PlayfabStoredData* Preloader();

  bool loginInFlight_ = false;
  bool deviceLoginInFlight_ = false;
  bool googleSignInFlight_ = false;
  bool shownByCheck_ = false;  // the panel up now was put there by the check, not by the player
  bool showCreatedAfterLogin_ = false;
  uint64_t attempt_ = 0;  // the newest login; older answers are dropped
};

}  // namespace zv
