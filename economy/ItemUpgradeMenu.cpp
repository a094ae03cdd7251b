/*
 * Shows the stored level of each upgradable item and the emerald price of its next level.
 * Selecting an item only changes the display, and UpgradeItem spends nothing and raises no level.
 */
#include "economy/ItemUpgradeMenu.h"

#include "economy/ItemUpgrade.h"
#include "platform/World.h"

namespace zv {

int ItemUpgradeMenu::LevelOf(size_t item) const {
  const ItemUpgrade* u = item < AllItemsToUpgrade.size() ? AllItemsToUpgrade[item].Get() : nullptr;
  if (!u) return 0;
  const int level = world().store().GetInt(u->KeyName(), 0);
  // Clamped to 0..kMaxLevel: a stored 7 reads as 5 and -1 as 0.
  return level < 0 ? 0 : level > ItemUpgrade::kMaxLevel ? ItemUpgrade::kMaxLevel : level;
}

void ItemUpgradeMenu::RefreshUpgradeStatus() {
  for (size_t i = 0; i < AllItemsToUpgrade.size(); ++i) {
    ItemUpgrade* u = AllItemsToUpgrade[i].Get();
    if (!u) continue;
    const int level = LevelOf(i);
    // Marks below the level are coloured, so level 2 colours marks 0 and 1; the others keep their
    // colour.
    for (int j = 0; j < ItemUpgrade::kMaxLevel; ++j)
      if (Image* mark = u->UpgradeProgressImages[size_t(j)].Get(); mark && j < level) mark->color = selected;
  }
}

void ItemUpgradeMenu::ButtonClicked(int id) {
  if (BuyItemUpgradeButton) BuyItemUpgradeButton->SetActive(false);
  bool upgradable = false;
  for (size_t i = 0; i < AllItemsToUpgrade.size(); ++i) {
    // An item at the top level can't be chosen, so its frame stays unselected and the buy button
    // hidden.
    const bool chosen = int(i) == id && LevelOf(i) <= ItemUpgrade::kMaxLevel - 1;
    if (i < AlleRahmen.size() && AlleRahmen[i]) AlleRahmen[i]->color = chosen ? selected : unselected;
    if (i < AllUpgradeTexts.size() && AllUpgradeTexts[i]) AllUpgradeTexts[i]->SetActive(chosen);
    if (!chosen) continue;
    const int level = LevelOf(i);
    // The current level indexes the price of the next: level 2 shows EmeraldCost[2].
    if (BuyText && size_t(level) < EmeraldCost.size()) BuyText->text = std::to_string(EmeraldCost[size_t(level)]);
    LastClicked = id;
    upgradable = true;
  }
  if (BuyItemUpgradeButton) BuyItemUpgradeButton->SetActive(upgradable);
}

void ItemUpgradeMenu::UpgradeItem() {
  if (BuyText) BuyText->text = kNotSold;
  world().log().Info("Upgrades: not sold any more");
}

}  // namespace zv
