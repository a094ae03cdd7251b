/*
 * Moves each option between three places: the key-value store, the system it controls (mixer,
 * frame rate, screen, language) and the widget that shows it. LoadSettings goes from the store
 * outwards; the setters go from a widget's value to the store and the system. Widgets are set
 * without notification, so showing a value does not call a setter again. Every widget reference
 * may be empty, and the settings still apply.
 */
#include "frontend/SettingsHandler.h"

#include <cmath>
#include <string>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "frontend/LoadingManager.h"
#include "platform/Audio.h"
#include "platform/Window.h"
#include "platform/World.h"

namespace zv {

namespace {

// A volume as the player reads it: the slider's place from silent (0 %) to full (100 %); the
// mixer and the store keep decibels.
std::string Decibels(int db) {
  // The scale is linear in decibels: 0 dB gives 100 %, and a value halfway to kSilentDecibels
  // gives 50 %. At or below the silent level the text is "off".
  if (db <= static_cast<int>(kSilentDecibels)) return "off";
  const int percent = static_cast<int>(std::lround((static_cast<float>(db) - kSilentDecibels) * 100.f / -kSilentDecibels));
  std::string shown = std::to_string(percent);  // appended: g++ 12 warns falsely on literal + to_string
  shown.append(" %");
  return shown;
}

}  // namespace

// Position 2 gives 120 on Android, 60 on an iPhone and 144 on Windows. Positions 0 and 1 give 30
// and 60 on each platform; any other position, a negative one too, starts from 144.
int SettingsHandler::FpsLimitFor(int position, PlatformKind platform) {
  int limit = position == 0 ? 30 : position == 1 ? 60 : position == 2 ? 120 : 144;
  if (platform == PlatformKind::IPhone && limit > 30) limit = 60;
  if (platform == PlatformKind::Windows && limit > 100) limit = 144;
  return limit;
}

bool SettingsHandler::ShowingFPS(World& world) {
  auto& h = world.Instance<SettingsHandler>();
  return h && h->showingFPS;
}

void SettingsHandler::Awake() {
  if (!world().ClaimSingleton(this)) {
    // OnEnable checks this flag, so a second handler does not apply the settings again.
    duplicate_ = true;
    return;
  }
  LoadSettings();
}

void SettingsHandler::OnEnable() {
  if (!duplicate_) LoadSettings();
}

// Looks the hub up only while mr is empty and keeps the result. Returns null when the scene has no
// "References" object or that object has no MainReferences, so callers must check.
MainReferences* SettingsHandler::Hub() {
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  return mr.Get();
}

void SettingsHandler::LoadSettings() {
  World& w = world();
  KeyValueStore& store = w.store();
  AudioMixer& mixer = Audio::Of(w).mixer();
  struct Volume {
    std::string_view key;
    Ref<Slider>& slider;
    Ref<Text>& label;
  };
  // The key serves twice, as the store key and as the mixer parameter. A volume never stored
  // counts as 0 dB, which is full volume.
  for (Volume v : {Volume{keys::MasterVolume, slider_master, label_master},
                   Volume{keys::MusicVolume, slider_music, label_music},
                   Volume{keys::SoundsVolume, slider_sounds, label_sounds}}) {
    const int db = store.GetInt(v.key, 0);
    mixer.SetFloat(v.key, static_cast<float>(db));
    if (v.slider) v.slider->SetValueWithoutNotify(static_cast<float>(db));
    if (v.label) v.label->text = Decibels(db);
  }

  showingFPS = store.GetInt(keys::ShowFPS, 0) == 1;
  if (toggle_ShowFPS) toggle_ShowFPS->SetIsOnWithoutNotify(showingFPS);

  // The two defaults differ: with nothing stored the application gets -1, while the slider and its
  // label show 60.
  w.app().SetTargetFrameRate(store.GetInt(keys::FPSLimit, -1));
  const int shown = store.GetInt(keys::FPSLimit, 60);
  // The store holds the limit, not the position, so it is mapped back here: 120 and 144 both
  // return to position 2. The 60 that an iPhone stores for position 2 comes back as position 1.
  const int position = shown == 30 ? 0 : shown == 60 ? 1 : 2;
  if (slider_targetFPS) slider_targetFPS->SetValueWithoutNotify(static_cast<float>(position));
  ShowFpsLabel(FpsLimitFor(position, w.app().Platform()));

  const bool windowed = store.GetInt(keys::WindowMode, 0) == 1;
  if (auto* screen = w.GetSystem<Screen>())
    screen->SetFullScreenMode(windowed ? FullScreenMode::Windowed : FullScreenMode::FullScreenWindow);
  if (toggle_window) toggle_window->SetIsOnWithoutNotify(windowed);

  // The toggle is the inverse of Arrows: with nothing stored, Arrows counts as 1 and the joystick
  // toggle is off.
  if (toggle_joystick) toggle_joystick->SetIsOnWithoutNotify(store.GetInt(keys::Arrows, 1) != 1);

  // Has to come before SystemLanguage is read, or the two toggles would show the language from
  // before the stored choice.
  ApplyStoredLanguage(w);
  const bool german = w.app().SystemLanguage() == "German";
  if (toggle_english) toggle_english->SetIsOnWithoutNotify(!german);
  if (toggle_german) toggle_german->SetIsOnWithoutNotify(german);
}

void SettingsHandler::ApplyStoredLanguage(World& world) {
  const std::string chosen = world.store().GetString(keys::Language, "");
  // An empty or unknown entry leaves the system language as it is.
  if (chosen == "English" || chosen == "German") world.app().SetSystemLanguage(chosen);
}

void SettingsHandler::chooseLanguage(const std::string& language) {
  World& w = world();
  const bool german = language == "German";
  // Done before the early return, so that clicking the toggle of the current language, which may
  // have switched it off, puts it back on.
  if (toggle_english) toggle_english->SetIsOnWithoutNotify(!german);
  if (toggle_german) toggle_german->SetIsOnWithoutNotify(german);
  if (w.app().SystemLanguage() == language || (language != "English" && !german)) return;
  w.store().SetString(keys::Language, language);
  w.app().SetSystemLanguage(language);
  SaveData();
  w.log().Info("Language: " + language);
  // The texts are made when a scene is built: the settings come back with the hub around them.
  const std::string scene = w.ActiveSceneName();
  if (scene.empty()) return;
  // The load below uses only the locals w and scene, no member of the handler being destroyed.
  w.Destroy(&gameObject());
  LoadingManager::Get(w).LoadLevelWithLoadingScreen(scene);
}

void SettingsHandler::SetVolume(const char* parameter, float value, Ref<Text>& label) {
  // Rounds to whole decibels, halves away from zero: -12.4 becomes -12 and -12.5 becomes -13.
  // Mixer, store and label all get the rounded value, so a reload gives the same volume.
  const int db = static_cast<int>(std::lround(value));
  Audio::Of(world()).mixer().SetFloat(parameter, static_cast<float>(db));
  world().store().SetInt(parameter, db);
  if (label) label->text = Decibels(db);
}

void SettingsHandler::setVolumeSliderMaster(float value) {
  // This text has to equal keys::MasterVolume, which LoadSettings reads; otherwise the volume
  // would not be restored. The same holds for the music and sounds setters.
  SetVolume("MasterVolume", value, label_master);
}
void SettingsHandler::setVolumeSliderMusic(float value) {
  SetVolume("MusicVolume", value, label_music);
}
void SettingsHandler::setVolumeSliderSounds(float value) {
  SetVolume("SoundsVolume", value, label_sounds);
}

void SettingsHandler::resetVoulumeSliders() {
  AudioMixer& mixer = Audio::Of(world()).mixer();
  KeyValueStore& store = world().store();
  // Resets to 0 dB, the default LoadSettings uses, which the labels show as "100 %".
  for (std::string_view key : {keys::MasterVolume, keys::MusicVolume, keys::SoundsVolume}) {
    mixer.SetFloat(key, 0);
    store.SetInt(key, 0);
  }
  for (Ref<Slider>* s : {&slider_master, &slider_music, &slider_sounds})
    if (*s) (*s)->SetValueWithoutNotify(0);
  for (Ref<Text>* l : {&label_master, &label_music, &label_sounds})
    if (*l) (*l)->text = Decibels(0);
  world().log().Info("Saved and resetted!");
}

void SettingsHandler::toggleFPS(bool on) {
  world().store().SetInt(keys::ShowFPS, on ? 1 : 0);
  // ShowingFPS returns this flag, so the change is visible without another read of the store.
  showingFPS = on;
}

void SettingsHandler::fpsSlider(int position) {
  const int limit = FpsLimitFor(position, world().app().Platform());
  world().app().SetTargetFrameRate(limit);
  // Stores the limit after the platform's adjustment; LoadSettings turns it back into a position.
  world().store().SetInt(keys::FPSLimit, limit);
  ShowFpsLabel(limit);
}

void SettingsHandler::ShowFpsLabel(int limit) {
  if (label_targetFPS) label_targetFPS->text = std::to_string(limit);
}

void SettingsHandler::toggleWindowMode(bool on) {
  world().store().SetInt(keys::WindowMode, on ? 1 : 0);
  if (auto* screen = world().GetSystem<Screen>())
    screen->SetFullScreenMode(on ? FullScreenMode::Windowed : FullScreenMode::ExclusiveFullScreen);
}

void SettingsHandler::resetGraphicsettings() {
  // The setters store and apply the defaults but do not move the widgets, so those follow
  // separately below. Position 1 means 60 on every platform.
  toggleFPS(false);
  fpsSlider(1);
  toggleWindowMode(false);
  if (toggle_ShowFPS) toggle_ShowFPS->SetIsOnWithoutNotify(false);
  if (slider_targetFPS) slider_targetFPS->SetValueWithoutNotify(1);
  if (toggle_window) toggle_window->SetIsOnWithoutNotify(false);
}

void SettingsHandler::toggleJoystick(bool on) {
  // JoystickOn and Arrows are written as opposites, and LoadSettings takes the toggle's state from
  // Arrows alone. The current hub is told directly, so the change does not wait for a scene load.
  KeyValueStore& store = world().store();
  store.SetInt(keys::JoystickOn, on ? 1 : 0);
  store.SetInt(keys::Arrows, on ? 0 : 1);
  if (MainReferences* hub = Hub()) hub->JoystickIsSlider = on;
}

// Writes Arrows only; JoystickOn and the hub keep their values.
void SettingsHandler::toggleSlider(bool on) { world().store().SetInt(keys::Arrows, on ? 0 : 1); }

void SettingsHandler::resetControls() {
  toggleJoystick(false);
  if (toggle_joystick) toggle_joystick->SetIsOnWithoutNotify(false);
}

void SettingsHandler::SaveData() {
  world().store().Save();
  world().log().Info("Saved");
}

void SettingsHandler::ShowWindow(bool on) {
  if (!window) return;
  // Closing the window is the moment to put the choices on disk.
  if (!on && window->activeSelf()) SaveData();
  window->SetActive(on);
}

}  // namespace zv
