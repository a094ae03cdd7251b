/*
 * Panel calls come from outside and do nothing without a panel, while F12 is polled each frame,
 * whether the panel is shown or not.
 */
#include "frontend/ShowUIPanel.h"

#include "platform/Input.h"
#include "platform/Window.h"
#include "platform/World.h"

namespace zv {

void ShowUIPanel::ShowingPanel(bool show) {
  if (panel) panel->SetActive(show);
}

void ShowUIPanel::TogglePanel() {
  if (panel) panel->SetActive(!panel->activeSelf());
}

void ShowUIPanel::Update() {
  if (Input::Of(world()).GetKeyDown(KeyCode::F12))
    if (auto* screen = world().GetSystem<Screen>()) screen->SetFullScreenMode(FullScreenMode::Windowed);
}

}  // namespace zv
