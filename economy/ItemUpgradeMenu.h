#pragma once
// The upgrade menu of the run items. Levels bought in earlier versions are shown (and paid back by
// RemoveUpgrades); new upgrades are no longer sold, so the buy path answers with a text instead of
// charging emeralds for a level the refund would take back.
#include <vector>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class ItemUpgrade;
class MainReferences;

class ItemUpgradeMenu : public Component {
 public:
  static constexpr const char* kNotSold = "Upgrades are no longer sold: what you spent on them comes back as emeralds.";

  Ref<MainReferences> mr;
  int LastClicked = -1;
  std::vector<Ref<ItemUpgrade>> AllItemsToUpgrade;
  std::vector<Ref<Image>> AlleRahmen;          // one frame per item
  std::vector<Ref<GameObject>> AllUpgradeTexts;  // one text object per item
  Ref<GameObject> UpgradeButtonPanel, ItemUpgradedPanel, BuyItemUpgradeButton, NotEnoughEmeraldsPanel;
  Ref<Text> BuyText, GemRequestAmount, AmberCostAmount;
  Color selected = Color::Rgb(190, 240, 150);
  Color unselected = Color::White();
  std::vector<int> EmeraldCost;  // the price of the step from level n at index n

  void Start() override { RefreshUpgradeStatus(); }
  void RefreshUpgradeStatus();
  void ButtonClicked(int id);
  // Refuses with kNotSold; nothing is charged and no level changes.
  void UpgradeItem();

  int LevelOf(size_t item) const;
};

}  // namespace zv
