// Purchases and rewarded ads end to end in a headless run: the in-process store and ad network
// (with a clock the test moves), the embedded backend that trusts the store's key, and the game's
// components as the scenes make them.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>

#include "commerce/AdManager.h"
#include "commerce/AdStart.h"
#include "commerce/IAPManager.h"
#include "commerce/Purchaser.h"
#include "core/DeviceKeys.h"
#include "core/ScoreManager.h"
#include "platform/RewardedAds.h"
#include "platform/Store.h"
#include "services/backend/client/BackendClient.h"
#include "services/backend/core/Security.h"
#include "services/sandbox/client/SandboxApi.h"
#include "services/sandbox/client/SandboxStore.h"
#include "services/sandbox/core/AdSandbox.h"
#include "services/sandbox/core/StoreSandbox.h"
#include "tests/character/RunWorld.h"

namespace zv::test {
namespace {

constexpr const char* kPrefix = "com.zidovezi.";

// What lives across the game's restarts: the store (it keeps unconsumed purchases), its keys and
// the backend's database file.
struct Platform {
  // Declared first, so it is destroyed last: the database file stays in place while the other
  // members go.
  TempDir dir;
  // Must stand before the store, whose initializer signs with this secretKey. Members are
  // initialized in the order they are declared.
  backend::SigningKeys keys = backend::NewSigningKeys();
  // Milliseconds, beginning at 1000 s. The clock lambdas keep their own copy of the shared
  // pointer, and the value is atomic because it can be read off the test's thread.
  std::shared_ptr<std::atomic<int64_t>> nowMs = std::make_shared<std::atomic<int64_t>>(1000000);
  std::shared_ptr<sandbox::StoreSandbox> store =
      std::make_shared<sandbox::StoreSandbox>(sandbox::StoreSandbox::DefaultProducts(kPrefix), keys.secretKey);
  std::string Db() const { return dir.Path() + "/backend.db"; }
};

// One start of the game on the platform, signed in as "player-1".
class Game {
 public:
  // An empty trustedKey means the backend trusts the platform's own public key, the normal case.
  // Passing the public half of another key pair gives a backend that does not accept what this
  // store signs.
  explicit Game(Platform& p, std::string trustedKey = "") : platform_(p) {
    World& w = run.world();
    auto clock = p.nowMs;
    sandbox::AdOptions ads;
    // An ad becomes ready one second of platform time after its load, and time stands still unless
    // a test moves it. Waiting for readiness therefore needs StepAdvancingUntil; plain StepUntil
    // would run out of frames.
    ads.readyDelayMs = 1000;
    ads.lengthMs = 15000;
    // The reward callback is made from the world, because the backend that will credit the reward
    // is added to it only further down.
    auto network = std::make_shared<sandbox::AdSandbox>(ads, p.keys.secretKey, sandbox::RewardThroughBackend(w),
                                                        [clock] { return clock->load(); });
    // The ad network counts in milliseconds and the game's side in seconds. Both read the same
    // atomic, so one Advance moves them together: 1000000 is 1000.0 here.
    sandbox::AddSandboxSystems(w, sandbox::MakeEmbeddedSandboxApi(p.store, network),
                               [clock] { return static_cast<double>(clock->load()) / 1000.0; });
    // The database path belongs to the platform, so a second Game on the same Platform finds the
    // accounts and balances the first one left.
    backend = w.AddSystem(MakeEmbeddedBackend(w, p.Db(), "", trustedKey.empty() ? p.keys.publicKey : trustedKey));
    LoginWithCustomIDRequest login;
    login.CustomId = "player-1";
    // Creates the account at the first start. Later starts log in with the same CustomId and reach
    // the same player.
    login.CreateAccount = true;
    backend->LoginWithCustomID(login, [](const LoginResult&) {}, [](const BackendError&) {});
    // A fatal ASSERT cannot be used in a constructor, so a failed login is recorded here and the
    // test goes on.
    EXPECT_TRUE(run.tw().StepUntil([&] { return backend->IsClientLoggedIn(); }, 3000));
  }

  World& world() { return run.world(); }
  // Moves the clock only. No frame runs, so the game reacts at the next step.
  void Advance(int64_t ms) { platform_.nowMs->fetch_add(ms); }
  bool StepUntil(const std::function<bool()>& f, int frames = 3000) { return run.tw().StepUntil(f, frames); }
  // Steps with the platform's clock moving 100 ms a frame: a load that the worker hands to the ad
  // network late still comes to its ready time.
  bool StepAdvancingUntil(const std::function<bool()>& f, int frames = 600) {
    // The clock moves before the condition is tested. With the default 600 frames that is at most
    // 60 s of platform time, ample for the one second an ad needs to load.
    return StepUntil([&] { Advance(100); return f(); }, frames);
  }

  // The backend's balance of `code`, as the server has it.
  int Balance(const std::string& code) {
    // -1 means no answer yet and -2 an error; a currency missing from the reply counts as 0. If
    // the wait runs out, -1 is returned, so a lost reply fails the caller's comparison instead of
    // passing for an empty balance.
    int balance = -1;
    backend->GetUserInventory({}, [&](const GetUserInventoryResult& r) {
      auto it = r.VirtualCurrency.find(code);
      balance = it == r.VirtualCurrency.end() ? 0 : it->second;
    }, [&](const BackendError&) { balance = -2; });
    StepUntil([&] { return balance != -1; });
    return balance;
  }
  // Can be null, which is why the tests check the pointer before they ask IsInitialized.
  IAPManager* iap() { return IAPManager::instance(world()).Get(); }
  // Title and message are joined so that one comparison covers both. It gives an empty string
  // until the manager and its title exist, so it can be polled from the first frame.
  std::string Info() { return iap() && iap()->infoTitle ? iap()->infoTitle->text + " / " + iap()->infoMessage->text : ""; }

  RunWorld run;
  GameBackend* backend = nullptr;

 private:
  // Only a reference: the Platform must outlive each Game made on it. Tests that restart put every
  // Game in its own block inside the Platform's scope.
  Platform& platform_;
};

TEST(Purchases, APackIsDeliveredByTheBackendOnceAndOnlyThenConsumed) {
  Platform platform;
  std::string pid;
  {
    Game game(platform);
    // Kept outside the block's Game because the store files unconsumed purchases under this player
    // id.
    pid = game.backend->PlayFabId();
    ASSERT_TRUE(game.StepUntil([&] { return game.iap() && game.iap()->IsInitialized(); }));
    Purchaser* shop = game.world().CreateObject("Shop")->AddComponent<Purchaser>();

    // 1000 is not a pack on sale, so the request is refused at once with a log line and no frame
    // has to be stepped.
    shop->BuyAmber(1000);
    EXPECT_TRUE(game.world().log().Contains("Amber amount not available"));
    // The shop's 1100 pack is the same product as the manager's, delivered the same way.
    shop->BuyAmber(1100);
    ASSERT_TRUE(game.StepUntil([&] { return game.Info() == "Success! / You bought 1100 Amber!"; }));
    EXPECT_TRUE(game.world().log().Contains("amber1100 bought!"));
    // Amber is kept in eighths: 1100 bought is 1100 * 8 = 8800 in the balance, and the device's
    // TotalAmber uses the same unit.
    EXPECT_EQ(game.Balance("AM"), 8800);
    EXPECT_EQ(game.world().store().GetInt(keys::TotalAmber, 0), 8800) << "the device shows the server's balance";
    // The success message can show before the store has recorded the consumption, so this is
    // waited for, not read once.
    EXPECT_TRUE(game.StepUntil([&] { return platform.store->Unconsumed(pid).empty(); }));
  }
  {
    // The next start delivers nothing again.
    Game game(platform);
    // Leaves 120 frames for a repeated delivery to arrive. A second grant would make the balance
    // 17600.
    game.run.tw().StepFrames(120);
    EXPECT_EQ(game.Balance("AM"), 8800);
  }
}

TEST(Purchases, APurchaseTheBackendDidNotGrantStaysWithTheStoreAndIsGrantedAtTheNextStart) {
  Platform platform;
  std::string pid;
  {
    // This backend does not know the store's key: it grants nothing.
    Game game(platform, backend::NewSigningKeys().publicKey);
    pid = game.backend->PlayFabId();
    ASSERT_TRUE(game.StepUntil([&] { return game.iap() && game.iap()->IsInitialized(); }));
    game.iap()->BuyAmber500();
    // The failure message marks the end of the attempt. Only after it do the zero balances below
    // mean that nothing was granted, not that the answer is still on its way.
    ASSERT_TRUE(game.StepUntil([&] { return game.Info() == "Error! / Purchase failed!"; }));
    EXPECT_EQ(game.Balance("AM"), 0);
    EXPECT_EQ(game.world().store().GetInt(keys::TotalAmber, 0), 0);
    EXPECT_EQ(platform.store->Unconsumed(pid).size(), 1u) << "paid and not delivered: kept by the store";
  }
  {
    Game game(platform);
    // Nothing is bought in this block. The message comes from the start itself, which takes up the
    // purchase left in the store, now with a backend that trusts the store's key.
    ASSERT_TRUE(game.StepUntil([&] { return game.Info() == "Success! / You bought 500 Amber!"; }));
    EXPECT_EQ(game.Balance("AM"), 4000);
    EXPECT_TRUE(game.StepUntil([&] { return platform.store->Unconsumed(pid).empty(); }));
  }
  {
    // With the purchase consumed, a third start has nothing to deliver; a second grant would show
    // as 8000.
    Game game(platform);
    game.run.tw().StepFrames(120);
    EXPECT_EQ(game.Balance("AM"), 4000) << "granted exactly once";
  }
}

TEST(Purchases, OnlySignedInPlayersBuyAndRestoreIsForApple) {
  Platform platform;
  Game game(platform);
  ASSERT_TRUE(game.StepUntil([&] { return game.iap() && game.iap()->IsInitialized(); }));
  game.iap()->RestorePurchases();
  EXPECT_TRUE(game.world().log().Contains("RestorePurchases FAIL. Not supported on this platform. Current = "));
  // Done after the shop is initialized, so the missing login is the only thing that can stop the
  // purchase. The refusal is logged within the call, without a step.
  game.backend->ForgetAllCredentials();
  game.iap()->BuyAmber180();
  EXPECT_TRUE(game.world().log().Contains("Needs to be logged in: Playfab!"));
}

// Needs a name of its own: googletest does not allow TEST and TEST_F in one suite, and a class
// called RewardedAds would hide the game's system of that name in this namespace.
class RewardedAds_ : public ::testing::Test {
 protected:
  // A run with five emeralds credited, ended; the ad is ready.
  void RunAndDie(Game& game) {
    // A failed ASSERT leaves only this helper, not the test that called it. Callers ask
    // HasFatalFailure before they use the hub.
    ASSERT_TRUE(game.run.StartRun());
    for (int i = 0; i < 5; ++i) game.run.hub()->scoreManager->ChangeScore(1);
    // Checks that the server already holds the five, so that a later balance of 10 can only mean
    // one more credit of five.
    ASSERT_EQ(game.Balance("EM"), 5);
    // Waits for the scene's own AdReady flag, not just for the network, since the clock must move
    // for the load to finish.
    ASSERT_TRUE(game.StepAdvancingUntil([&] { return game.run.hub()->adStart && game.run.hub()->adStart->AdReady; }));
    game.run.pm()->transform().SetPosition({-10, 1, 0});
    ASSERT_TRUE(game.StepUntil([&] { return game.run.hub()->deathGUI->activeSelf(); }, 600));
    ASSERT_TRUE(game.run.hub()->x2GemsButton->activeSelf());
  }
  bool Showing(Game& game) {
    // Showing starts some frames after the request. The clock stands still meanwhile, so a
    // following Advance(15000) lands exactly on the ad's end.
    return game.StepUntil([&] { return game.world().GetSystem<RewardedAds>()->Showing().has_value(); });
  }
};

TEST_F(RewardedAds_, AFinishedX2AdCreditsTheRunsEmeraldsOnceMoreWhateverListensToo) {
  Platform platform;
  Game game(platform);
  // The stand-alone doubling button listens to the network as well.
  game.world().CreateObject("DoubleButton")->AddComponent<DoubleEmeraldsWithAd>();
  RunAndDie(game);
  if (HasFatalFailure()) return;
  MainReferences* hub = game.run.hub();

  hub->Adx2ButtonPressed();
  ASSERT_TRUE(Showing(game));
  game.Advance(15000);
  ASSERT_TRUE(game.StepUntil([&] { return hub->AdFinishedx2Gems->activeSelf(); }));
  EXPECT_EQ(hub->BonusEmeraldAmount->text, "+5 Bonus");
  EXPECT_EQ(hub->scoreManager->emeraldRun, 80);
  EXPECT_EQ(hub->adStart->ExpectedLast, 0);
  // Two listeners heard the same finished ad. The extra frames give a second credit time to
  // arrive, which would make the balance 15.
  game.run.tw().StepFrames(120);
  EXPECT_EQ(game.Balance("EM"), 10) << "the run's five once more, and only once";
  EXPECT_EQ(game.world().store().GetInt(keys::emeraldTotal, 0), 10);
  EXPECT_FALSE(game.world().log().Contains("Added: "));
}

TEST_F(RewardedAds_, ASkippedAdGrantsNothingAndAFinishedAmberAdGivesOneAmber) {
  Platform platform;
  Game game(platform);
  RunAndDie(game);
  if (HasFatalFailure()) return;
  MainReferences* hub = game.run.hub();
  auto* ads = game.world().GetSystem<RewardedAds>();

  hub->AdGetAmberPressed();
  ASSERT_TRUE(Showing(game));
  ads->Skip();  // not yet skippable
  game.Advance(5000);
  game.run.tw().StepFrames(2);
  ads->Skip();
  ASSERT_TRUE(game.StepUntil([&] { return !ads->Showing(); }));
  // A reward granted by mistake would come through the backend some frames later, so the zero is
  // read only after this wait.
  game.run.tw().StepFrames(60);
  EXPECT_EQ(game.Balance("AM"), 0);
  EXPECT_EQ(hub->adStart->ExpectedLast, 0);

  // The skipped ad is used up; the next one has its own one-second delay, so the clock has to move
  // again.
  ASSERT_TRUE(game.StepAdvancingUntil([&] { return ads->IsReady("rewardedVideo"); }));
  hub->AdGetAmberPressed();
  ASSERT_TRUE(Showing(game));
  game.Advance(15000);
  ASSERT_TRUE(game.StepUntil([&] { return hub->AdCompletedAmberPanel->activeSelf(); }));
  // One Amber is eight units, on the server and on the device alike.
  EXPECT_EQ(game.Balance("AM"), 8);
  EXPECT_EQ(game.world().store().GetInt(keys::TotalAmber, 0), 8);
}

TEST(RewardedAds, AnAdEndsAtItsLengthWhateverTheClockReads) {
  // 1024.6 - 1009.6 s is a hair under 15 in floating point.
  for (int64_t shownAtMs : {1009600LL, 1000000LL, 987654321LL}) {
    SCOPED_TRACE(shownAtMs);
    Platform p;
    // Starts 100 s early because loading moves the clock. The wait below adds at most 600 * 100 ms
    // = 60 s, so the reading stays under shownAtMs and can then be set to it exactly.
    p.nowMs->store(shownAtMs - 100000);
    TestWorld tw;
    sandbox::AdOptions options;
    options.readyDelayMs = 1000;
    options.lengthMs = 15000;
    auto clock = p.nowMs;
    // There is no backend in this world and only the way the ad ends is tested, so the reward
    // callback does nothing.
    auto network = std::make_shared<sandbox::AdSandbox>(options, p.keys.secretKey, [](const std::string&, const std::string&) {},
                                                        [clock] { return clock->load(); });
    sandbox::AddSandboxSystems(tw.world(), sandbox::MakeEmbeddedSandboxApi(p.store, network),
                               [clock] { return static_cast<double>(clock->load()) / 1000.0; });
    auto* ads = tw->GetSystem<RewardedAds>();
    std::optional<ShowResult> result;
    // Only the last of the four callbacks, the one that reports how an ad ended, is set. An empty
    // result means the ad has not ended.
    ads->AddListener({{}, {}, {}, [&](const std::string&, ShowResult r, const std::string&) { result = r; }});
    ads->Initialize("sandbox", true);
    ads->Load("rewardedVideo");
    ASSERT_TRUE(tw.StepUntil([&] {
      p.nowMs->fetch_add(100);
      return ads->IsReady("rewardedVideo");
    }, 600));
    ASSERT_LT(p.nowMs->load(), shownAtMs);
    // Set before Show and not moved until the ad is up, so the ad begins at precisely this
    // reading.
    p.nowMs->store(shownAtMs);
    ads->Show("rewardedVideo", "nonce");
    ASSERT_TRUE(tw.StepUntil([&] { return ads->Showing().has_value(); }));
    // From 1009600 this gives 1024600. The clock then stays put, so an end test that came out a
    // hair short would never be met and the wait below would fail.
    p.nowMs->fetch_add(15000);
    ASSERT_TRUE(tw.StepUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, ShowResult::Finished);
  }
}

TEST_F(RewardedAds_, AnAdLoadedBeforeTheRunLeavesTheX2ButtonUncovered) {
  Platform platform;
  Game game(platform);
  // The ad is ready before the new scene's objects exist, so they cannot count on hearing the
  // ready event and have to find the state as it is.
  ASSERT_TRUE(game.StepAdvancingUntil([&] { return game.world().GetSystem<RewardedAds>()->IsReady("rewardedVideo"); }));
  // A new run scene while the ad is ready already, as after the menu loaded it.
  game.world().LoadSceneNow("levelStart");
  RunAndDie(game);
  EXPECT_FALSE(game.run.hub()->x2GemsPanel->activeSelf()) << "no grey cover over a button whose ad is ready";
}

TEST_F(RewardedAds_, TheAmberAdButtonGetsTheNextAdOnceOneWasShown) {
  Platform platform;
  Game game(platform);
  AdManager* manager = AdManager::instance(game.world()).Get();
  ASSERT_NE(manager, nullptr);
  auto* ads = game.world().GetSystem<RewardedAds>();
  // Asks the ad system, not the manager, so the waits do not depend on the manager's own view.
  auto ready = [&] { return ads->IsReady("rewardedVideo"); };
  ASSERT_TRUE(game.StepAdvancingUntil(ready));

  manager->PlayRewardedVideo();
  ASSERT_TRUE(Showing(game));
  game.Advance(5000);
  game.run.tw().StepFrames(2);
  ads->Skip();
  ASSERT_TRUE(game.StepUntil([&] { return !ads->Showing(); }));
  // Read in the very frame the ad is gone: the message has to be set by then.
  EXPECT_EQ(manager->infoMessage->text, "No rewards granted!");
  // The next press finds an ad again and is paid.
  ASSERT_TRUE(game.StepAdvancingUntil(ready)) << "the shown ad was used up and another one loaded";
  manager->PlayRewardedVideo();
  ASSERT_TRUE(Showing(game));
  game.Advance(15000);
  ASSERT_TRUE(game.StepUntil([&] { return manager->infoMessage->text == "You earned 1 Amber!"; }));
  // Eight units are one Amber, so the skipped ad before it paid nothing.
  EXPECT_EQ(game.Balance("AM"), 8);
}

// At 1024.1 s, 5 s after an ad began at 1019.1 s, the difference in double seconds is a hair
// under 5: the ad is skippable all the same.
TEST(RewardedAds, AnAdIsSkippableAtItsFifthSecondWhateverTheClockReads) {
  TestWorld tw;
  const auto keys = backend::NewSigningKeys();
  auto clock = std::make_shared<std::atomic<int64_t>>(1019100);
  sandbox::AdOptions options;
  // No delay, so the ad becomes ready without the clock leaving 1019100, the one start the test is
  // about.
  options.readyDelayMs = 0;
  options.lengthMs = 15000;
  // Set explicitly because the test rests on this exact limit.
  options.skippableAfterMs = 5000;
  auto network = std::make_shared<sandbox::AdSandbox>(options, keys.secretKey, [](const std::string&, const std::string&) {},
                                                      [clock] { return clock->load(); });
  // Nothing is bought here, but the sandbox API is built from a store and an ad network together.
  auto store = std::make_shared<sandbox::StoreSandbox>(sandbox::StoreSandbox::DefaultProducts(kPrefix), keys.secretKey);
  sandbox::AddSandboxSystems(tw.world(), sandbox::MakeEmbeddedSandboxApi(store, network),
                             [clock] { return static_cast<double>(clock->load()) / 1000.0; });
  auto* ads = tw.world().GetSystem<RewardedAds>();
  std::optional<ShowResult> result;
  ads->AddListener({{}, {}, {}, [&](const std::string&, ShowResult r, const std::string&) { result = r; }});
  ads->Initialize("sandbox", true);
  ads->Load("rewardedVideo");
  ASSERT_TRUE(tw.StepUntil([&] { return ads->IsReady("rewardedVideo"); }, 600));
  ads->Show("rewardedVideo", "n1");
  ASSERT_TRUE(tw.StepUntil([&] { return ads->Showing().has_value(); }, 600));
  ASSERT_EQ(clock->load(), 1019100) << "the ad starts at the reading that rounds short";

  clock->fetch_add(5000);
  // Called at 1024100 with no frame in between. The clock moves no further, so a refused skip
  // would leave the ad on screen and the wait below would run out.
  ads->Skip();
  ASSERT_TRUE(tw.StepUntil([&] { return result.has_value(); }, 600));
  EXPECT_EQ(*result, ShowResult::Skipped);
}

}  // namespace
}  // namespace zv::test
