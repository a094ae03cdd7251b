#pragma once
// The pause button and menu of a run. Only a single-player run stops the game's time (a race goes
// on for everybody else), but the menu opens in both. Escape (the gamepad's start button) toggles it.
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;

class pause : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<GameObject> fixedJoystick;  // the slider joystick; its first two children are its pictures
  Ref<GameObject> pauseGUI;
  Ref<GameObject> pauseButton;
  Ref<GameObject> hints;  // the run's hints: their texts are not drawn while the menu is open

  void Start() override;
  void Update() override;

  // Opens the menu and stops the time, or closes it and lets the time run again.
  void TogglePauseN();
  // Back to normal time when the run is left from the menu.
  void LeaveGame();

  // Stops or restarts the game's time, in a single-player run while the player lives.
  void TogglePause();
  void HidePhoneControls();
  void ShowPhoneControls();
  void ShowHints(bool on);

 private:
  MainReferences* Hub();
};

}  // namespace zv
