/*
 * Runs a countdown in real seconds each time the panel is enabled and leaves the room at its end
 * unless a click hides the panel first.
 */
#include "multiplayer/lobby/AfkCheckPanel.h"

#include "multiplayer/lobby/ZidoveziLobby.h"

namespace zv {

void AfkCheckPanel::OnEnable() { RestartRoutine("CountDown", CountDown()); }

void AfkCheckPanel::ClickedOnButton() { gameObject().SetActive(false); }

Routine AfkCheckPanel::CountDown() {
  // Seven one-second steps and the wait after the loop give about 8 s to answer.
  timer = 7;
  if (timerLabel) timerLabel->text = std::to_string(timer) + "s";
  while (timer > 0) {
    co_await WaitForSecondsRealtime(1);
    --timer;
    if (timerLabel) timerLabel->text = std::to_string(timer) + "s";
  }
  co_await WaitForSecondsRealtime(1);
  gameObject().SetActive(false);
  if (lobby) lobby->LeaveRoom();
}

}  // namespace zv
