/*
 * Start opens the menu to presses at once in MainScene and elsewhere leaves that to WaitForProbe.
 * Both paths set the first highlight before accepting_, which ButtonPressed requires, and the wait
 * ends in acceptance whether or not the probe succeeded.
 */
#include "frontend/Menu.h"

#include "frontend/OnlineProbe.h"
#include "platform/World.h"

namespace zv {

void Menu::Start() {
  if (world().ActiveSceneName() == MainScene) {
    Highlight(StartButton);
    accepting_ = true;
    return;
  }
  StartRoutine("WaitForProbe", WaitForProbe());
}

Routine Menu::WaitForProbe() {
  OnlineProbe* probe = world().FindObjectOfType<OnlineProbe>(true);
  Ref<OnlineProbe> probeRef = probe;
  bool connected = false;
  // A flag left set by an earlier failed wait skips the polling and stays set, since connected
  // remains false. A missing probe still costs the full 36 * 0.1 = 3.6 seconds.
  if (!(probeRef && probeRef->MenuToUnconnected)) {
    for (int i = 0; i < ProbeChecks; ++i) {
      co_await WaitForSecondsRealtime(ProbeInterval);
      if (probeRef && probeRef->PlayfabIsReachable) {
        connected = true;
        break;
      }
    }
  }
  if (probeRef) probeRef->MenuToUnconnected = !connected;
  Highlight(StartButton);
  accepting_ = true;
}

void Menu::Highlight(int ID) {
  selected_ = ID;
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]) buttons[i]->color = static_cast<int>(i) == ID ? SelectedColor : UnselectedColor;
  for (size_t i = 0; i < headers.size(); ++i)
    if (headers[i]) headers[i]->SetActive(static_cast<int>(i) == ID);
}

void Menu::ButtonPressed(int ID) {
  if (!accepting_) return;
  Highlight(ID);
}

}  // namespace zv
