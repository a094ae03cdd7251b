#pragma once
// The login window over the authentication service: guest, e-mail and registration, the Game
// Center sign-in on iPhones, and whether the game counts as online (`PlayfabIsReachable`, from the
// reachability probe, which asks the backend itself). One per world, kept across scene loads.
//
// `LoggedInWindowView` shows the service's remember-me setting in its toggle while enabled and
// writes the player's changes back.
#include <string>

#include "backend/PlayFabAuthService.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;
class OnlineProbe;

class LoginWindowView : public Component {
 public:
  Ref<MainReferences> mr;
  bool ClearPlayerPrefs = false;
  bool PlayfabIsReachable = false;
  bool MenuToUnconnected = false;
  bool CheckedCurrencies = false;
  Ref<InputField> Username, Password, ConfirmPassword;
  Ref<Button> LoginButton, PlayAsGuestButton, RegisterButton, CancelRegisterButton;
  Ref<Toggle> RememberMe;
  Ref<Image> ProgressBar;  // filled from the left while a login runs
  Ref<Text> ProgressLabel;
  Ref<GameObject> Panel, RegisterPanel, Next;
  GetPlayerCombinedInfoRequestParams InfoRequestParams;
  Ref<GameObject> OnlineStatusON, OnlineStatusOFF;
  Ref<Text> OnlineStatusText;
  double BarSeconds = 0.6;  // one sweep of the bar

  // The world's window, if one claimed it.
  static LoginWindowView* Instance(World& world);

  void Awake() override;
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

  void OnPlayAsGuestClicked();
  void OnLoginClicked();
  void OnRegisterButtonClicked();
  void OnCancelRegisterButtonClicked();
  void OnLoginWithGamecenterClicked();

 private:
  Routine AnimateBar(int sweeps);
  void Say(const std::string& text);
  void LoggedIn(const LoginResult& result);
  void Failed(const BackendError& error);
  PlayFabAuthService& Auth();

  bool claimed_ = false;
  Ref<OnlineProbe> probe_;
  BackendEvent<>::Token displayToken_ = 0;
  BackendEvent<const LoginResult&>::Token successToken_ = 0;
  BackendEvent<const BackendError&>::Token errorToken_ = 0;
};

class LoggedInWindowView : public Component {
 public:
  Ref<Toggle> RememberMe;

  void OnEnable() override;

 private:
  bool listening_ = false;
};

}  // namespace zv
