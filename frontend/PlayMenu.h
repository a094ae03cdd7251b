#pragma once
// The hub's play menu: the endless run (a single-player run on the room service's offline mode, so
// the run scene runs the same code as a match), the story mode, and multiplayer for signed-in
// players. Opening it starts connecting to the room service.
#include <string>

#include "platform/GameObject.h"
#include "platform/RoomService.h"
#include "platform/UI.h"

namespace zv {

class PlayMenu : public Component, public RoomCallbacks {
 public:
  int SendRate = 20;
  bool IsTest = false;
  bool AwaitArcade = false;
  bool Retrying = false;  // the retry routine runs
  Callbacks<> OnShowMultiplayer;  // shows the multiplayer panel
  std::string RunScene = "levelStart";
  std::string StoryScene = "StoryMode";
  std::string OfflineRoom = "Main";

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  void StartEndlessMode();
  void StartStoryMode();
  void StartMultiplayer();

  void OnDisconnected(DisconnectCause cause) override;

 private:
  RoomService* Rooms() const;
  bool LoggedIn() const;
  void Connect();
  void GoOffline();
  Routine RetryIE();
  Routine DelayedConnectIE();
};

}  // namespace zv
