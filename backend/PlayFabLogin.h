#pragma once
// A self-contained e-mail login panel with a status indicator, for scenes that bring their own
// login: it logs in with the saved credentials where there are some, else shows its login panel,
// and registers new accounts with the same rules and texts as the start-up panels. One per world,
// kept across scene loads.
#include <string>
#include <vector>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class PlayFabLogin : public Component {
 public:
  Ref<GameObject> loginPanel, registerPanel, loggingInPanel;
  Ref<Image> statusImage;
  std::vector<Sprite> statusSprites;  // [0] offline, [1] online
  Ref<Text> loginMessage, registerMessage;
  std::string userName, userEmail, userPassword, userPasswordRepeat;
  double FirstCheckSeconds = 1, CheckSeconds = 3;

  void Awake() override;
  void Start() override;

  void GetUserName(const std::string& text) { userName = text; }
  void GetUserEmail(const std::string& text) { userEmail = text; }
  void GetUserPassword(const std::string& text) { userPassword = text; }
  void GetUserPasswordRepeat(const std::string& text) { userPasswordRepeat = text; }
  void OnClickLogin();
  void OnClickRegister();
  void CheckConnection();
  bool LoginInFlight() const { return loginInFlight_; }

 private:
  void Login(const std::string& email, const std::string& password, bool saved);
  void LoginWithSaved();
  void Show(const Ref<GameObject>& panel, bool on);
  void SetMessage(const Ref<Text>& text, const std::string& message, Color color);

  bool claimed_ = false;
  bool shownOnce_ = false;
  bool loginInFlight_ = false;
};

}  // namespace zv
