/*
 * Polls the two keys each frame, but only in the instance that claimed the singleton; otherwise
 * two copies would switch twice on one press and cancel out.
 */
#include "frontend/ToggleScreenmode.h"

#include "core/DeviceKeys.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

const char* FullScreenModeName(FullScreenMode mode) {
  switch (mode) {
    case FullScreenMode::ExclusiveFullScreen: return "ExclusiveFullScreen";
    case FullScreenMode::FullScreenWindow: return "FullScreenWindow";
    case FullScreenMode::MaximizedWindow: return "MaximizedWindow";
    case FullScreenMode::Windowed: return "Windowed";
  }
  // Reached only by a value outside the enumeration.
  return "Windowed";
}

void ToggleScreenmode::Awake() {
  if (!world().ClaimSingleton(this)) {
    duplicate_ = true;
    return;
  }
  // This component owns F11 and stores the choice; the host's own F11 would not.
  if (auto* screen = world().GetSystem<Screen>()) screen->SetFullScreenKey(false);
}

void ToggleScreenmode::Update() {
  if (duplicate_) return;
  Input& input = Input::Of(world());
  if (input.GetKeyDown(KeyCode::F1)) {
    if (auto* screen = world().GetSystem<Screen>())
      world().log().Info(std::string("Fullscreen: ") + (screen->fullScreen() ? "True" : "False") +
                         " | Mode: " + FullScreenModeName(screen->fullScreenMode()));
  }
  if (input.GetKeyDown(KeyCode::F11)) Switch();
}

void ToggleScreenmode::Switch() {
  auto* screen = world().GetSystem<Screen>();
  if (!screen) return;
  // Decides by the screen's present mode, not the stored one, so it stays right after another
  // component changed the mode. A maximized window counts as a window: with the default modes, F11
  // goes from it to full screen and the next press to a plain window.
  FullScreenMode now = screen->fullScreenMode();
  if (now == FullScreenMode::MaximizedWindow || now == FullScreenMode::Windowed) {
    screen->SetFullScreenMode(fullScreenMode);
    // LoadSettings of SettingsHandler reads the same key: 1 means window, 0 full screen.
    world().store().SetInt(keys::WindowMode, 0);
  } else {
    screen->SetFullScreenMode(windowedMode);
    world().store().SetInt(keys::WindowMode, 1);
  }
}

}  // namespace zv
