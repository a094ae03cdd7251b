#include "multiplayer/race/MultiplayerUI.h"

#include <algorithm>

#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

void MultiplayerUI::InstantiateTextMessage(std::string Message) {
  world().log().Info(Message);
  Messages.push_back(std::move(Message));
}

void MultiplayerUI::Update() {
  const float dt = static_cast<float>(world().time().deltaTime);
  for (float& s : StatusImageSeconds) s = std::max(0.f, s - dt);
  if (Input::Of(world()).GetKeyDown(KeyCode::LeftShift)) UseItem();
}

void MultiplayerUI::FillRoulette() {
  RouletteItems.clear();
  for (int i = 0; i <= 8; ++i)
    if (IsMultiplayer || (i != 4 && i != 6 && i != 8)) RouletteItems.push_back(i);
}

int MultiplayerUI::RandomItemFound() {
  if (rouletteRunning_) return -1;
  FillRoulette();
  const int start = world().random().Range(0, int(RouletteItems.size()) - 1);
  rouletteRunning_ = true;
  StartRoutine("Roulette", Roulette(start));
  return start;
}

void MultiplayerUI::DistantItemFound(int PlayerID, uint8_t StartID) {
  FillRoulette();
  if (PlayerID < 1 || size_t(PlayerID) > IsItemActiveOnPlayer.size() || RouletteItems.empty()) return;
  IsItemActiveOnPlayer[size_t(PlayerID - 1)] =
      RouletteItems[(size_t(StartID) + kRouletteSteps) % RouletteItems.size()];
}

Routine MultiplayerUI::Roulette(int start) {
  int at = start;
  RouletteShown = RouletteItems[size_t(at)];
  for (int i = 0; i < kRouletteSteps; ++i) {
    co_await WaitForSeconds(kRouletteStepSeconds);
    at = (at + 1) % int(RouletteItems.size());
    RouletteShown = RouletteItems[size_t(at)];
  }
  CurrentItem = TestItemID >= 0 ? TestItemID : RouletteShown;
  rouletteRunning_ = false;
}

void MultiplayerUI::UseItem() {
  if (CurrentItem < 0 || GameEnded) return;
  const int item = CurrentItem;
  ItemReset();
  if (OnUseItem) OnUseItem(item);
}

void MultiplayerUI::SwitchImageStatus(int slot, float duration) {
  if (slot >= 0 && size_t(slot) < StatusImageSeconds.size()) StatusImageSeconds[size_t(slot)] = duration;
}

}  // namespace zv
