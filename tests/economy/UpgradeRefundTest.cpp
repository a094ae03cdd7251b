// The refund of the upgrades earlier versions sold on the device, in the menu scene against the
// embedded backend: paid once per account, the levels cleared only after the backend paid.
#include "core/DeviceKeys.h"
#include "economy/ItemUpgrade.h"
#include "economy/ItemUpgradeMenu.h"
#include "economy/RemoveUpgrades.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

struct UpgradeRefund : test::MenuFixture {
  void SetLevels(int carrot, int umbrella, int balloons) {
    KeyValueStore& store = w().store();
    store.SetInt("ITEMUPGRADEcarot", carrot);
    store.SetInt("ITEMUPGRADEumbrella_v2", umbrella);
    store.SetInt("ITEMUPGRADEballoons small", balloons);
    store.Save();
  }
  std::vector<int> Levels() {
    std::vector<int> out;
    for (std::string_view sprite : ItemUpgrade::kItemSprites) out.push_back(w().store().GetInt(ItemUpgrade::Key(sprite), -1));
    return out;
  }
  RemoveUpgrades& Remover() { return *w().Find("Canvas")->GetComponent<RemoveUpgrades>(); }
  bool PanelShown() { return w().Find("Canvas/RemoveUpgradesPanel") != nullptr; }
};

TEST_F(UpgradeRefund, LevelsThreeZeroFivePayBackOnceAlsoWhenTenStartsRaceForIt) {
  SetLevels(3, 0, 5);
  tw->LoadSceneNow("Main");
  // Nine more starts of the refund at the same moment, as from scenes started side by side.
  for (int i = 0; i < 9; ++i) w().CreateObject("AnotherStart")->AddComponent<RemoveUpgrades>();
  tw.RunFor(4.5, true);
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(Levels(), (std::vector<int>{3, 0, 5}));

  ASSERT_TRUE(tw.StepUntil([&] { return PanelShown(); }, 300));
  Shot("upgrade_refund.png");
  EXPECT_EQ(TextOf("Canvas/RemoveUpgradesPanel/Panel/Message"),
            "You got 5850 Emeralds back!\n\nCarrot lvl: 3\nUmbrella lvl: 0\nBalloon lvl: 5");
  ASSERT_TRUE(tw.StepUntil([&] {
    for (Component* c : w().Components())
      if (auto* r = dynamic_cast<RemoveUpgrades*>(c); r && r->Asking()) return false;
    return true;
  }, 600));
  EXPECT_EQ(Balance("EM"), 5850);
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 5850);
  EXPECT_EQ(Levels(), (std::vector<int>{0, 0, 0}));

  // The next start finds nothing to refund and asks nothing.
  SetLevels(0, 0, 0);
  tw->LoadSceneNow("Main");
  tw.RunFor(6, true);
  EXPECT_FALSE(Remover().UpgradesUsed);
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(Balance("EM"), 5850);
}

TEST_F(UpgradeRefund, AFailedCreditKeepsTheLevelsForTheNextStart) {
  Grant("EM", 1999999000);  // the refund would pass the balance limit, so the backend refuses it
  SetLevels(3, 0, 5);
  tw->LoadSceneNow("Main");
  tw.RunFor(5.5, true);
  ASSERT_TRUE(tw.StepUntil([&] { return tw.log().Contains("Upgrades: the refund failed"); }, 600));
  EXPECT_FALSE(PanelShown());
  EXPECT_EQ(Levels(), (std::vector<int>{3, 0, 5}));
  EXPECT_EQ(Balance("EM"), 1999999000);
}

TEST_F(UpgradeRefund, TheMenuShowsTheLevelsAndSellsNoNewOnes) {
  Grant("EM", 10000);
  SetLevels(2, 0, 5);
  Click("Canvas/PlayWindow/UpgradesButton");
  ItemUpgradeMenu& menu = *w().Find("Canvas/UpgradeWindow/Panel")->GetComponent<ItemUpgradeMenu>();
  menu.RefreshUpgradeStatus();
  auto marks = [&](int item) {
    int lit = 0;
    for (auto& m : menu.AllItemsToUpgrade[size_t(item)]->UpgradeProgressImages) lit += m->color == menu.selected;
    return lit;
  };
  EXPECT_EQ(marks(0), 2);
  EXPECT_EQ(marks(1), 0);
  EXPECT_EQ(marks(2), 5);

  Click("Canvas/UpgradeWindow/Panel/Item0");
  EXPECT_EQ(menu.LastClicked, 0);
  EXPECT_EQ(TextOf("Canvas/UpgradeWindow/Panel/BuyText"), "850");
  ASSERT_NE(w().Find("Canvas/UpgradeWindow/Panel/BuyButton"), nullptr);
  Click("Canvas/UpgradeWindow/Panel/BuyButton");
  EXPECT_EQ(TextOf("Canvas/UpgradeWindow/Panel/BuyText"), ItemUpgradeMenu::kNotSold);
  tw.RunFor(0.5, true);
  EXPECT_EQ(Levels(), (std::vector<int>{2, 0, 5}));
  EXPECT_EQ(Balance("EM"), 10000);

  // At the top level: no price and no buy button.
  Click("Canvas/UpgradeWindow/Panel/Item2");
  EXPECT_EQ(w().Find("Canvas/UpgradeWindow/Panel/BuyButton"), nullptr);
  EXPECT_EQ(menu.LastClicked, 0);
  Shot("upgrade_menu.png");
}

}  // namespace
}  // namespace zv
