#pragma once
// What the special buttons of the menus do: quit, music on and off, logout and the full reset of
// the device's game data.
#include "platform/Audio.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class SpecialButtonBehaviours : public Component {
 public:
  AudioMixer* audioMixer = nullptr;  // the world's mixer when not set
  // The login panels; their screens come with the login (until then an object to show).
  Ref<GameObject> LoginPaneL;

  void Awake() override;

  void OnClickExitGame();
  void RestartGame();
  // On: the stored music volume; off: silence, whatever is stored.
  void ToggleMusic(bool on);
  void OnClickLogout();
  // Logs out and forgets everything this device knows about the player.
  void ResetGameData();
};

}  // namespace zv
