// The shop as a player uses it in the menu scene, against the embedded backend: both stores without
// owned items, the weekly countdown, prices as charged, buying with emeralds, amber and for free,
// equipping at once, the insufficient-funds panel with the amber exchange.
#include <regex>

#include "core/DeviceKeys.h"
#include "character/PlayerReferences.h"
#include "economy/CurrencyConverter.h"
#include "frontend/LoadingManager.h"
#include "scenes/GameScenes.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

using ShopFixture = test::MenuFixture;

TEST(ShopCountdown, CountsToMondayMidnight) {
  struct Case {
    int day, hour, minute;
    const char* text;
  } cases[] = {
      {0, 23, 59, "0d 0h 1m"},   // Sunday 23:59
      {1, 0, 0, "6d 23h 60m"},   // Monday 00:00
      {6, 22, 0, "1d 1h 60m"},   // Saturday 22:00, on the full hour
      {3, 12, 30, "4d 11h 30m"},  // Wednesday noon and a half
  };
  for (auto& c : cases) EXPECT_EQ(ShopDurationText(c.day, c.hour, c.minute), c.text);
}

TEST_F(ShopFixture, BothStoresListWhatThePlayerDoesNotOwnWithTheCountdown) {
  OpenShop();
  tw.StepFrames(10);
  Shot("shop_01_open.png");
  EXPECT_EQ(Slots("RotShop").size(), 6u);
  EXPECT_EQ(Slots("NormalShop").size(), 11u);
  EXPECT_TRUE(std::regex_match(TextOf("Canvas/ShopMenu/RotDuration"), std::regex(R"(\d+d \d+h \d+m)")));
  // The rotating store's own price is what the slot shows: 320 units are 40 amber (the catalog says 50).
  ShopSlot* crown = SlotOf("RotShop", "hat_crown");
  ASSERT_NE(crown, nullptr);
  EXPECT_EQ(crown->priceAM, 320);
  EXPECT_EQ(crown->priceText->text, "40");
  EXPECT_FALSE(w().Find("Canvas/ShopMenu/InfoPanel"));  // hidden until something is chosen

  // An item priced in both currencies shows the emerald price, which is what a purchase charges.
  Select("NormalShop", "hat_bone");
  EXPECT_EQ(TextOf("Canvas/ShopMenu/InfoPanel/Price"), "600");
  EXPECT_EQ(Shop().BuyButtonText->text, "Buy");
  EXPECT_EQ(Shop().CurrencyIcon->sprite.path, "ui/icon_emerald.svg");
  // A free item is claimed.
  Select("NormalShop", "spear");
  EXPECT_EQ(TextOf("Canvas/ShopMenu/InfoPanel/Price"), "free");
  EXPECT_EQ(Shop().BuyButtonText->text, "Claim");
}

TEST_F(ShopFixture, PurchasesChargeTheStoreOnTheBackendAndTheDeviceFollowsTheAnswer) {
  Grant("EM", 1000);
  Grant("AM", 400);
  w().store().SetInt(keys::emeraldTotal, 5);  // a stale device copy: the answer replaces it
  OpenShop();

  Select("NormalShop", "hat_leaf");
  tw.StepFrames(5);
  Shot("shop_02_selected.png");
  Buy();
  tw.StepFrames(5);
  Shot("shop_03_bought.png");
  EXPECT_EQ(TextOf("Canvas/ShopMenu/BoughtPanel/Message"), "Leaf Hat was added to your inventory!");
  EXPECT_EQ(Balance("EM"), 850);
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 850);
  EXPECT_EQ(w().store().GetInt("cEQUIPhat_leaf"), 1);
  EXPECT_EQ(w().store().GetInt("OUTFIThat_leaf"), 1);
  EXPECT_EQ(SlotOf("NormalShop", "hat_leaf"), nullptr);  // gone at once, before any refresh
  EXPECT_TRUE(tw.log().Contains("SAVING DATA!+CavemanHat|hat_leaf"));

  // The crown at the rotating store's 320 units, not the catalog's 400.
  Click("Canvas/ShopMenu/BoughtPanel/Close");
  Select("RotShop", "hat_crown");
  EXPECT_EQ(TextOf("Canvas/ShopMenu/InfoPanel/Price"), "40");
  Buy();
  EXPECT_EQ(Balance("AM"), 80);
  EXPECT_EQ(w().store().GetInt(keys::TotalAmber), 80);
  EXPECT_EQ(w().store().GetInt("cEQUIPhat_crown"), 1);
  EXPECT_EQ(w().store().GetInt("cEQUIPhat_leaf"), 0);  // one hat at a time

  // The free spear is claimed in the currency it is listed in, at 0.
  Click("Canvas/ShopMenu/BoughtPanel/Close");
  Select("NormalShop", "spear");
  Buy();
  EXPECT_EQ(TextOf("Canvas/ShopMenu/BoughtPanel/Message"), "Spear was added to your inventory!");
  EXPECT_TRUE(tw.log().Contains("Claiming for free!"));
  EXPECT_EQ(w().store().GetInt("cEQUIPspear"), 1);
}

TEST_F(ShopFixture, ASecondClickBuysNothingMoreAndShortFundsOpenTheExchange) {
  Grant("EM", 300);
  Grant("AM", 80);
  OpenShop();
  Select("NormalShop", "weapon_club");
  // Both clicks land before the backend answers: one purchase, one charge.
  Click("Canvas/ShopMenu/InfoPanel/BuyButton");
  Shop().OnClickPurchaseOnline();
  Shop().OnClickPurchaseWithEmeraldOnline();
  ASSERT_TRUE(tw.StepUntil([&] { return !Shop().isBuying; }, 600));
  EXPECT_EQ(Balance("EM"), 100);
  EXPECT_EQ(w().store().GetInt("cEQUIPweapon_club"), 1);

  // Not enough emeralds for the horned cap: the panel offers the amber exchange.
  Click("Canvas/ShopMenu/BoughtPanel/Close");
  Select("NormalShop", "hat_horns");
  Buy();
  GameObject* poor = w().Find("Canvas/ShopMenu/NotEnoughCurrencyPanel");
  ASSERT_NE(poor, nullptr);
  EXPECT_EQ(Balance("EM"), 100);
  tw.StepFrames(5);
  Shot("shop_04_insufficient.png");
  // 80 units (10 amber) do not cover the 11-amber exchange; nothing moves.
  auto* small = w().Find("Canvas/ShopMenu/NotEnoughCurrencyPanel/Exchange100")->GetComponent<CurrencyConverter>();
  small->convert11AmberTo100Emeralds();
  EXPECT_TRUE(small->buying);
  int enabledWhileBuying = 0, frames = 0;
  ASSERT_TRUE(tw.StepUntil([&] {
    ++frames;
    if (small->buying && small->button->interactable()) ++enabledWhileBuying;
    return !small->buying;
  }, 600));
  EXPECT_EQ(enabledWhileBuying, 0) << "over " << frames << " frames";
  EXPECT_NE(w().Find("Canvas/ShopMenu/NotEnoughCurrencyPanel/NotEnoughAmber"), nullptr);
  EXPECT_EQ(Balance("AM"), 80);
  EXPECT_EQ(Balance("EM"), 100);
  // With 11 amber it exchanges on the backend, and the device shows the answer.
  Grant("AM", 8);
  Click("Canvas/ShopMenu/NotEnoughCurrencyPanel/Exchange100");
  ASSERT_TRUE(tw.StepUntil([&] { return !small->buying; }, 600));
  tw.StepFrames(5);
  Shot("shop_05_exchanged.png");
  EXPECT_EQ(Balance("AM"), 0);
  EXPECT_EQ(Balance("EM"), 200);
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 200);
  EXPECT_EQ(w().store().GetInt(keys::TotalAmber), 0);
}

TEST_F(ShopFixture, WhatIsBoughtIsWornInTheNextRun) {
  Grant("EM", 200);
  Grant("AM", 400);
  OpenShop();
  Select("NormalShop", "hat_leaf");
  Buy();
  Click("Canvas/ShopMenu/BoughtPanel/Close");
  Select("RotShop", "weapon_mammoth_tusk");
  Buy();
  Click("Canvas/ShopMenu/BoughtPanel/Close");

  RegisterGameScenes(w());
  Click("Canvas/Tab0");
  Click("Canvas/PlayWindow/EndlessButton");
  ASSERT_TRUE(tw.StepUntil([&] { return w().ActiveSceneName() == "levelStart" && !LoadingManager::Get(w()).LoadingScreenShown(); }, 900));
  PlayerReferences* player = nullptr;
  ASSERT_TRUE(tw.StepUntil([&] {
    GameObject* p = w().Find("Player");
    player = p ? p->GetComponent<PlayerReferences>() : nullptr;
    return player && player->CurrentPlayerHeadItem;
  }, 600));
  tw.StepFrames(30);
  Shot("shop_06_next_run.png");
  EXPECT_EQ(player->CurrentPlayerHeadItem->sprite.path, "outfits/hat_leaf.svg");
  ASSERT_TRUE(player->CurrentPlayerWeapon);
  EXPECT_EQ(player->CurrentPlayerWeapon->sprite.path, "outfits/weapon_mammoth_tusk.svg");
}

TEST_F(ShopFixture, AnItemBoughtElsewhereIsRefusedWithAText) {
  Grant("EM", 500);
  OpenShop();
  // Bought from another device: this shop's lists and cache do not know yet.
  bool done = false;
  PlayFabManager::SignedIn(w())->PurchaseItem({"hat_leaf", "All_Items", "normal_shop", "EM", 150},
                                              [&](const PurchaseItemResult&) { done = true; },
                                              [&](const BackendError&) { done = true; });
  ASSERT_TRUE(tw.StepUntil([&] { return done; }, 600));
  ShopSlot* slot = SlotOf("NormalShop", "hat_leaf");
  ASSERT_NE(slot, nullptr);
  Shop().Select(*slot);
  Shop().OnClickPurchaseOnline();
  ASSERT_TRUE(tw.StepUntil([&] { return !Shop().isBuying; }, 600));
  EXPECT_EQ(TextOf("Canvas/ShopMenu/BoughtPanel/Message"), "You already own this item.");
  EXPECT_EQ(Balance("EM"), 350);  // charged once
}

}  // namespace
}  // namespace zv
