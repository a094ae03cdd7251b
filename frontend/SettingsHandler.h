#pragma once
// The options: volumes in whole decibels, the frame-rate limit, the FPS counter, the window mode
// and the touch controls. Every change is stored at once and applied; the stored settings are
// applied when the handler is made and each time it is enabled. One per world, kept across scene
// loads (with its window); a second one removes itself.
#include "platform/Application.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class SettingsHandler : public Component {
 public:
  Ref<Slider> slider_master, slider_music, slider_sounds;  // decibels
  Ref<Toggle> toggle_ShowFPS, toggle_window, toggle_joystick;
  Ref<Toggle> toggle_english, toggle_german;  // one of the two is on
  Ref<Slider> slider_targetFPS;  // positions 0, 1, 2
  // What the controls show in words ("-12 dB", "60"); optional.
  Ref<Text> label_master, label_music, label_sounds, label_targetFPS;
  // The settings window, shown on request.
  Ref<GameObject> window;
  // The hub of the current scene; found on "References" when not set.
  Ref<MainReferences> mr;
  bool showingFPS = false;

  // The frame-rate limit a slider position gives on a platform: 30, 60, 120 or 144.
  static int FpsLimitFor(int position, PlatformKind platform);
  // The instance's flag; false while there is no handler.
  static bool ShowingFPS(World& world);

  void Awake() override;
  void OnEnable() override;
  // Reads the stored settings, applies them and puts the controls on them.
  void LoadSettings();

  void setVolumeSliderMaster(float value);
  void setVolumeSliderMusic(float value);
  void setVolumeSliderSounds(float value);
  void resetVoulumeSliders();
  void toggleFPS(bool on);
  void fpsSlider(int position);
  void toggleWindowMode(bool on);
  void resetGraphicsettings();
  void toggleJoystick(bool on);
  void toggleSlider(bool on);
  void resetControls();
  void SaveData();
  // The game's texts in "English" or "German" from now on: stored, and the menu built again in it.
  void chooseLanguage(const std::string& language);
  // The stored choice replaces the system language; called before any text of a scene is made.
  static void ApplyStoredLanguage(World& world);

  void ShowWindow(bool on);
  bool WindowShown() const { return window && window->activeSelf(); }

 private:
  void SetVolume(const char* parameter, float value, Ref<Text>& label);
  void ShowFpsLabel(int limit);
  MainReferences* Hub();
  bool duplicate_ = false;
};

}  // namespace zv
