#pragma once
// Stand-in for the match interface until the multiplayer subsystem builds it: the held item, the
// end-of-match flag, the count of living players and the floating messages, kept as plain state
// (messages are logged and listed, with no drawing yet). It also runs the local item roulette of a
// single-player run and hands a used item to the own character through `OnUseItem`; the race's
// roulette replay (`DistantItemFound`) only sets the other player's item slot.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/GameObject.h"

namespace zv {

class MultiplayerUI : public Component {
 public:
  static constexpr int kRouletteSteps = 12;
  static constexpr double kRouletteStepSeconds = 0.15;

  bool GameEnded = false;
  int CurrentItem = -1;  // item won and not yet used; -1 none
  int PlayersAlive = 0;
  int ActivePlayers = 0;
  bool LocalPlayerDied = false;
  bool IsMultiplayer = false;
  int TestItemID = -1;  // >= 0: every roulette stops on this item (tests, tuning)
  std::vector<std::string> Messages;  // floating messages shown so far
  std::array<int, 8> IsItemActiveOnPlayer{-1, -1, -1, -1, -1, -1, -1, -1};
  // The roulette's items: 0..8, without lightning, invert and bubble in a single-player run.
  std::vector<int> RouletteItems;
  int RouletteShown = -1;  // the item the roulette points at now
  // Seconds left on each status icon (slot 0 carrot .. 7 bubble), set by SwitchImageStatus.
  std::array<float, 8> StatusImageSeconds{};
  // Starts the held item on the own character (set by the character when it is set up).
  std::function<void(int item)> OnUseItem;

  void Update() override;

  void ItemReset() { CurrentItem = -1; }
  bool isHoldingItem() const { return CurrentItem >= 0 || rouletteRunning_; }
  // Starts the roulette; returns its start index, -1 when one is running already.
  int RandomItemFound();
  void DistantItemFound(int PlayerID, uint8_t StartID);
  // The use control (and Left Shift): starts the held item and clears it.
  void UseItem();
  void SwitchImageStatus(int slot, float duration);
  void GameEnd() { LocalPlayerDied = true; }
  void InstantiateTextMessage(std::string Message);

 private:
  void FillRoulette();
  Routine Roulette(int start);
  bool rouletteRunning_ = false;
};

}  // namespace zv
