#pragma once
// The hub's multiplayer panel: quick play, create room, and the join-with-code window whose join
// button is enabled once the code has five letters. Each action turns the room service's offline
// mode off first (a finished single-player run leaves it on) and gets one retry after 3 s when no
// room was joined by then and the first request has been answered or timed out.
#include <string>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class ZidoveziMultiplayer;

class MultiplayerMenu : public Component {
 public:
  static constexpr double kRetrySeconds = 3;

  Ref<ZidoveziMultiplayer> multiplayer;
  std::string joinCode;
  bool JustOnce = false;
  bool Started = false;
  Ref<GameObject> joinWindow;
  Ref<Button> joinButton;
  Ref<InputField> codeField;  // shows the code as it will be sent

  void Quickplay();
  void CreateRoom();
  void JoinRoom();
  void OnChangeCode(std::string text);
  void ShowJoinWithCodeWindow(bool show);
  Routine MaxWait(int i);

 private:
  void Prepare();
  void RunAction(int i);
};

}  // namespace zv
