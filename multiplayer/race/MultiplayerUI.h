#pragma once
// The match interface of the run, as far as a single-player run needs it: the item roulette and
// the held item, the status icons of active items, the end-of-match flag, the count of living
// players and the floating messages (logged and listed). It hands a used item to the own
// character through `OnUseItem`; the race's roulette replay (`DistantItemFound`) only keeps the
// other player's item slot. The race panels come with the multiplayer subsystem.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class MultiplayerUI : public Component {
 public:
  static constexpr int kRouletteSteps = 12;
  static constexpr double kRouletteStepSeconds = 0.15;
  static constexpr int kItemCount = 9;
  static constexpr int kStatusSlots = 8;  // 0 carrot .. 7 bubble
  static constexpr float kStatusBlinkSeconds = 2;

  bool GameEnded = false;
  int CurrentItem = -1;  // item won and not yet used; -1 none
  bool AlreadyPicking = false;  // a roulette has been started and not reset
  bool rotating = false;        // the local roulette is turning
  int PlayersAlive = 0;
  int ActivePlayers = 0;
  bool LocalPlayerDied = false;
  bool IsMultiplayer = false;
  // Developer setting: an item index at which the local roulette may stop early (half the time at
  // each pass); a value that is no item index leaves the walk whole.
  int TestItemID = -1;
  std::vector<std::string> Messages;  // floating messages shown so far
  std::array<int, 8> IsItemActiveOnPlayer{-1, -1, -1, -1, -1, -1, -1, -1};
  // Items left out of this run's roulette (lightning, invert and bubble alone; bubble in a race).
  std::array<bool, kItemCount> ItemRemoved{};
  int RouletteShown = -1;  // the item the roulette points at now
  // Seconds left on each status icon, set by SwitchImageStatus.
  std::array<float, kStatusSlots> StatusImageSeconds{};
  // Starts the held item on the own character (set by the character when it is set up).
  std::function<void(int item)> OnUseItem;

  // --- what the player sees (filled by BuildItemHud; each may be missing) ---
  std::array<Sprite, kItemCount> AllItems;  // roulette icons by item index
  Ref<GameObject> RouletteDisplay;          // the held-item slot
  Ref<Image> RouletteImage;
  Ref<GameObject> UseButton;                // phones: uses the held item
  Ref<Image> UseButtonImage;
  std::array<Ref<GameObject>, kStatusSlots> StatusSlots;
  std::array<Ref<Image>, kStatusSlots> StatusIcons;
  std::array<Ref<Text>, kStatusSlots> StatusTexts;
  bool ShowUseButton = false;

  void Update() override;

  void ItemReset();
  bool isHoldingItem() const { return CurrentItem >= 0 || AlreadyPicking; }
  // Starts the roulette; returns its start index, -1 when one is running already.
  int RandomItemFound();
  void DistantItemFound(int PlayerID, uint8_t StartID);
  // The use control (and Left Shift): starts the held item and clears it.
  void UseItem();
  void SwitchImageStatus(int slot, float duration);
  void GameEnd() { LocalPlayerDied = true; }
  void InstantiateTextMessage(std::string Message);
  // The index after `at` whose item is in the roulette (wrapping from 8 to 0).
  int NextItem(int at) const;
  // The item each status slot shows (slot 6 is unused).
  static int ItemOfStatusSlot(int slot) { return slot == 5 ? 6 : slot == 7 ? 8 : slot == 6 ? -1 : slot; }

 private:
  void FillRoulette();
  void RefreshDisplay();
  bool LocalRunOn() const;
  Routine Roulette(int start);
  Routine Replay(int PlayerID, int start);
};

// The held-item slot with its roulette, the status icons and the phone's use button, top right
// of the run's canvas.
void BuildItemHud(World& w, MultiplayerUI& ui, Transform* canvas);

}  // namespace zv
