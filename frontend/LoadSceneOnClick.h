#pragma once
// Scene-change buttons: to a scene by name (leaving the room first), or back to the menu hub.
#include <string>

#include "platform/GameObject.h"

namespace zv {

class LoadSceneOnClick : public Component {
 public:
  std::string MainScene = "Main";
  void LoadLevelByName(std::string scene);
  // Disconnects from the room service, lets the game run at normal speed again and, after a
  // short real-time pause, returns to the hub.
  void LoadMainMenu();

 private:
  Routine LoadMainMenuIE();
};

}  // namespace zv
