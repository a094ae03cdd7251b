// The hub's wallet against the embedded backend: spends are decided by the backend and the device
// copy takes its answer; the missing-emeralds prompt is answered only by a real exchange.
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/CurrencyConverter.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

using WalletFixture = test::MenuFixture;

MainReferences& Hub(World& w) { return *w.Find("References")->GetComponent<MainReferences>(); }

TEST_F(WalletFixture, SpendsAreChargedOnTheBackendAndTheDeviceTakesItsBalance) {
  Grant("EM", 500);
  MainReferences& hub = Hub(w());
  hub.GetInventory();
  ASSERT_TRUE(tw.StepUntil([&] { return hub.StateCurrency == 1; }, 600));
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 500);
  EXPECT_TRUE(tw.log().Contains("Emeralds: 500"));

  EXPECT_FALSE(hub.subtractEmeralds(501));
  EXPECT_TRUE(tw.log().Contains("return false501"));
  EXPECT_TRUE(hub.subtractEmeralds(200));
  EXPECT_TRUE(tw.log().Contains("return true: 200"));
  ASSERT_TRUE(tw.StepUntil([&] { return w().store().GetInt(keys::emeraldTotal) == 300; }, 600));
  EXPECT_EQ(Balance("EM"), 300);  // the spend is on the backend, so no refresh brings it back
  hub.GetInventory();
  ASSERT_TRUE(tw.StepUntil([&] { return hub.StateCurrency == 1; }, 600));
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 300);

  // A device copy that claims more than the backend holds: the backend refuses and its balance wins.
  w().store().SetInt(keys::emeraldTotal, 1000);
  bool answered = false, charged = true;
  hub.SpendEmeralds(800, [&](bool ok) {
    answered = true;
    charged = ok;
  });
  ASSERT_TRUE(tw.StepUntil([&] { return answered && hub.StateCurrency == 1; }, 600));
  EXPECT_FALSE(charged);
  EXPECT_EQ(Balance("EM"), 300);
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 300);

  // An empty bank brings the jump-hold hint back.
  w().store().SetInt(keys::DidJumpHold, 1);
  hub.emeraldTotal = 0;
  hub.addEmeralds(0);
  EXPECT_EQ(w().store().GetInt(keys::DidJumpHold), 0);
}

TEST_F(WalletFixture, TheMissingEmeraldsPromptIsCoveredOnlyByAnExchange) {
  MainReferences& hub = Hub(w());
  hub.EmeraldToAmberRatio = 9;
  hub.LastRequestedEmeralds = 5;
  EXPECT_EQ(hub.AmberToEmeraldCost(5), 1);  // never 0
  hub.LastRequestedEmeralds = 100;
  EXPECT_EQ(hub.AmberToEmeraldCost(100), 11);

  GameObject* notEnough = w().CreateObject("NotEnoughAmber");
  notEnough->SetActive(false);
  hub.NotEnoughAmber = notEnough;
  w().store().SetInt(keys::TotalAmber, 87);  // 10 whole amber: short of 11
  hub.ConvertAmberComplete = 0;
  hub.UIConvertAmberToEmeralds();
  EXPECT_EQ(hub.ConvertAmberComplete, 2);
  EXPECT_TRUE(notEnough->activeSelf());

  // Exactly enough: the exchange panel opens and the prompt waits for a real exchange.
  w().store().SetInt(keys::TotalAmber, 88);
  Grant("AM", 88);
  hub.ConvertAmberComplete = 0;
  GameObject* exchange = w().Find("Canvas/ShopMenu/NotEnoughCurrencyPanel");
  ASSERT_EQ(exchange, nullptr);  // hidden with the shop window
  GameObject* panel = w().CreateObject("Exchange");
  panel->SetActive(false);
  hub.AmberExchangePanel = panel;
  hub.UIConvertAmberToEmeralds();
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(hub.ConvertAmberComplete, 0);
  EXPECT_EQ(hub.LastRequestedEmeralds, 100);

  auto* converter = panel->AddComponent<CurrencyConverter>();
  converter->convert11AmberTo100Emeralds();
  ASSERT_TRUE(tw.StepUntil([&] { return !converter->buying; }, 600));
  EXPECT_TRUE(tw.log().Contains("11amberToEmeralds100 bought!"));
  EXPECT_EQ(hub.ConvertAmberComplete, 1);
  EXPECT_EQ(hub.LastRequestedEmeralds, 0);
  EXPECT_EQ(Balance("EM"), 100);
  EXPECT_EQ(w().store().GetInt(keys::emeraldTotal), 100);

  // The prompt's wait: the purchase runs again once covered, and not at all when declined.
  int retried = 0;
  GameObject* prompt = w().CreateObject("Prompt");
  prompt->SetActive(false);
  hub.AskToConvertAmber(250, prompt, nullptr, nullptr, [&] { ++retried; });
  EXPECT_EQ(hub.LastRequestedEmeralds, 150);
  EXPECT_TRUE(prompt->activeSelf());
  tw.StepFrames(3);
  EXPECT_EQ(retried, 0);
  hub.AmberExchanged();
  tw.StepFrames(2);
  EXPECT_EQ(retried, 1);
  hub.AskToConvertAmber(250, prompt, nullptr, nullptr, [&] { ++retried; });
  hub.UIDontConvertAmberToEmeralds();
  tw.StepFrames(3);
  EXPECT_EQ(retried, 1);
  hub.AskToConvertAmber(250, prompt, nullptr, nullptr, [&] { ++retried; });
  hub.ConvertAmberComplete = 7;
  tw.StepFrames(2);
  EXPECT_TRUE(tw.log().Contains("Main references not responsive"));
  EXPECT_EQ(retried, 1);

  // Declining answers at once; no panel to exchange with never counts as covered.
  hub.ConvertAmberComplete = 0;
  hub.UIDontConvertAmberToEmeralds();
  EXPECT_EQ(hub.ConvertAmberComplete, 2);
  hub.AmberExchangePanel = nullptr;
  hub.ConvertAmberComplete = 0;
  hub.LastRequestedEmeralds = 9;
  hub.UIConvertAmberToEmeralds();
  EXPECT_EQ(hub.ConvertAmberComplete, 2);
}

}  // namespace
}  // namespace zv
