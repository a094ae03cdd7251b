// The "Preloader" cache and the one-time upload of device progress.
#include "backend/PlayFabAuthService.h"
#include "backend/PlayfabStoredData.h"
#include "backend/UploadOfflineInventory.h"
#include "core/DeviceKeys.h"
#include "frontend/LoadingManager.h"
#include "scenes/menus/MenuScenes.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

class Cache : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    RegisterMenuScenes(tw.world());
  }

  void SignInByDevice() {
    bool done = false;
    PlayFabAuthService::Instance(tw.world()).SilentlyAuthenticate([&](const LoginResult* r) {
      ASSERT_TRUE(r);
      done = true;
    });
    ASSERT_TRUE(Settle([&] { return done; }));
  }

  PlayfabStoredData& MakeCache() {
    GameObject* obj = tw->CreateObject("Preloader");
    obj->SetTag("Preloader");
    return *obj->AddComponent<PlayfabStoredData>();
  }

  // Steps `seconds` of game time, a frame at a time, leaving the service time to answer.
  void Run(double seconds) {
    const int frames = static_cast<int>(seconds / tw.FrameTime() + 0.5);
    for (int i = 0; i < frames; ++i) {
      tw.StepFrames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  }

  // Writes user data and waits for it.
  void SetUserData(const std::string& key, const std::string& value) {
    bool done = false;
    backend->UpdateUserData({{{key, value}}, {}}, [&](const UpdateUserDataResult&) { done = true; },
                            [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    ASSERT_TRUE(Settle([&] { return done; }));
  }

  LoadingManager& lm() { return LoadingManager::Get(tw.world()); }
};

TEST_F(Cache, WhileNobodyIsSignedInItTriesEveryQuarterSecondBehindTheLoadingScreenOfTheFirstNine) {
  PlayfabStoredData& cache = MakeCache();
  int attempts = 0;
  std::vector<bool> shownAfter;  // after attempt n (1-based), whether the screen is up
  cache.settings.AddListener([&] {
    if (attempts > 0) shownAfter.push_back(lm().LoadingScreenShown());
    ++attempts;
  });
  int incubatorRuns = 0;
  cache.incubator.AddListener([&] { ++incubatorRuns; });
  for (int frame = 0; frame < 600 && attempts < 14; ++frame) {
    tw.StepFrames(1);
    // The screen goes away by other hands after attempt 9: attempt 10 must not bring it back.
    if (attempts == 9 && cache.conTry == 9) lm().DisableLoadingScreen();
  }
  ASSERT_GE(shownAfter.size(), 13u);
  for (int n = 1; n <= 8; ++n) EXPECT_TRUE(shownAfter[n - 1]) << "attempt " << n;
  EXPECT_FALSE(shownAfter[9]) << "attempt 10";
  for (size_t n = 11; n <= shownAfter.size(); ++n) EXPECT_FALSE(shownAfter[n - 1]) << "attempt " << n;
  EXPECT_EQ(incubatorRuns, attempts);
  EXPECT_NEAR(tw->time().realtimeSinceStartup, 13 * 0.25, 0.1);
  EXPECT_TRUE(backend->calls.empty());
}

TEST_F(Cache, OneRefreshRepeatsAtTheLoginPaceHoweverOftenInitRuns) {
  SignInByDevice();
  PlayfabStoredData& cache = MakeCache();
  Run(0.1);
  EXPECT_DOUBLE_EQ(cache.RefreshInterval(), 2.0);
  cache.Init();
  cache.Init();
  Run(0.1);
  EXPECT_DOUBLE_EQ(cache.RefreshInterval(), 3.0);
  const size_t before = backend->Count("GetUserInventory");
  const size_t storesBefore = backend->Count("GetStoreItems");
  Run(30);
  // First after 2 s, then every 3 s: 10 refreshes in 30 s (two side-by-side repetitions would send 25).
  // (A refresh is skipped while the previous one of its kind is still unanswered, hence the margin.)
  const size_t refreshes = backend->Count("GetUserInventory") - before;
  EXPECT_GE(refreshes, 9u);
  EXPECT_LE(refreshes, 11u);
  EXPECT_EQ(backend->Count("GetStoreItems") - storesBefore, 2 * refreshes);
  EXPECT_EQ(cache.PlayfabID, backend->PlayFabId());
  EXPECT_EQ(cache.normalShop.size(), 11u);  // the shipped normal store
  EXPECT_FALSE(cache.rotationalShop.empty());
  EXPECT_EQ(cache.VirtualCurrency.count("EM"), 1u);
}

TEST_F(Cache, AnAnswerOlderThanTheCopyIsDropped) {
  SignInByDevice();
  PlayfabStoredData& cache = MakeCache();
  Run(0.1);  // its start has fetched everything once
  backend->holdInventory = true;
  cache.UpdateData();
  ASSERT_TRUE(Settle([&] { return backend->heldInventory.size() == 1; }));
  bool bought = false;
  backend->PurchaseItem({"spear", "All_Items", "", "EM", 0}, [&](const PurchaseItemResult&) { bought = true; },
                        [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); bought = true; });
  ASSERT_TRUE(Settle([&] { return bought; }));
  cache.UpdateData();
  ASSERT_TRUE(Settle([&] { return backend->heldInventory.size() == 2; }));
  backend->heldInventory[1]();  // the newer answer (one item) arrives first
  backend->heldInventory[0]();  // then the older one (empty)
  ASSERT_EQ(cache.PlayerInventory.size(), 1u);
  EXPECT_EQ(cache.PlayerInventory[0].ItemId, "spear");
}

TEST_F(Cache, UserDataCarriesTheIncubatorMetresToTheDeviceAndABanToItsHandler) {
  SignInByDevice();
  PlayfabStoredData& cache = MakeCache();
  std::vector<std::pair<std::string, std::string>> bans;
  cache.banHandler.AddListener([&](const std::string& reason, const std::string& text) { bans.push_back({reason, text}); });
  tw->store().SetInt(keys::INC_BASE_EGG_METERS, 7);
  SetUserData("CavemanHat", "hat_leaf");
  cache.UpdateData();
  ASSERT_TRUE(Settle([&] { return cache.UserData.count("CavemanHat") == 1; }));
  EXPECT_EQ(tw->store().GetInt(keys::INC_BASE_EGG_METERS, 0), 7);

  // The metres reach the backend only through the incubator's operations, with an egg in it.
  int answers = 0;
  auto fail = [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); ++answers; };
  backend->AddIncubatorEggs({{"Grassland Egg"}}, [&](const AddIncubatorEggsResult&) { ++answers; }, fail);
  ASSERT_TRUE(Settle([&] { return answers == 1; }));
  backend->MoveIncubatorEgg({"INC_INV_1", "INC_BASE_EGG"}, [&](const IncubatorState&) { ++answers; }, fail);
  ASSERT_TRUE(Settle([&] { return answers == 2; }));
  backend->AddIncubatorMeters({345}, [&](const IncubatorState&) { ++answers; }, fail);
  ASSERT_TRUE(Settle([&] { return answers == 3; }));
  cache.UpdateData();
  ASSERT_TRUE(Settle([&] { return cache.UserData.count("INC1METERS") == 1; }));
  EXPECT_EQ(tw->store().GetInt(keys::INC_BASE_EGG_METERS, 0), 345);

  // An operator bans the player on the same database.
  backend::ServiceOptions o;
  o.database = databasePath;
  o.clock = clock;
  std::string error;
  auto admin = backend::BackendService::Open(o, error);
  ASSERT_TRUE(admin) << error;
  ASSERT_TRUE(admin->Ban(backend->PlayFabId(), "Cheating", std::nullopt, error)) << error;
  cache.UpdateData();
  ASSERT_TRUE(Settle([&] { return !bans.empty(); }));
  EXPECT_EQ(bans[0].first, "Cheating");
  EXPECT_EQ(bans[0].second, "Indefinite");
  EXPECT_EQ(cache.UserData.count("INC1METERS"), 1u);  // a failed refresh leaves the copy
}

class Upload : public Cache {
 protected:
  UploadOfflineInventory& MakeUpload() {
    GameObject* obj = tw->CreateObject("Preloader");
    auto* upload = obj->AddComponent<UploadOfflineInventory>();
    upload->outfitIds = {"hat_leaf", "hat_bone"};
    return *upload;
  }
};

TEST_F(Upload, APhonesDeviceProgressGoesUpOnceAndItsEggsMoveOnlyWhenTheServerConfirmed) {
  KeyValueStore& store = tw->store();
  store.SetInt(keys::Dino(1), 0);
  store.SetInt(keys::Dino(4), 1);
  store.SetInt(keys::Outfit("hat_bone"), 1);
  store.SetInt(keys::Egg(0), 2);
  store.SetInt(keys::Egg(2), 0);
  SignInByDevice();

  // The desktop never kept progress on the device alone: the check finds nothing to do.
  UploadOfflineInventory& upload = MakeUpload();
  Run(21);
  ASSERT_TRUE(Settle([&] { return !upload.Checking(); }));
  EXPECT_EQ(backend->Count("GetPlayerStatistics"), 1u);
  EXPECT_EQ(backend->Count("UploadOfflineInventory"), 0u);

  app().SetPlatform(PlatformKind::Android);
  upload.UploadInventoryToServer();
  upload.UploadInventoryToServer();  // one check at a time
  Run(21);
  ASSERT_TRUE(Settle([&] { return !upload.Checking(); }));
  ASSERT_EQ(backend->Count("UploadOfflineInventory"), 1u);
  ASSERT_TRUE(backend->lastUpload);
  ASSERT_EQ(backend->lastUpload->Items.size(), 2u);
  EXPECT_EQ(backend->lastUpload->Items[0].ItemId, "DINO4");
  EXPECT_EQ(backend->lastUpload->Items[1].ItemId, "hat_bone");
  EXPECT_TRUE(tw.log().Contains("Uploading.."));
  EXPECT_EQ(store.GetInt(keys::EGGS_IN_POCKETS, 0), 2);
  EXPECT_EQ(store.GetInt(keys::Egg(0), 5), -1);
  EXPECT_EQ(store.GetInt(keys::Egg(2), 5), -1);

  // The marker is set: a later check uploads nothing and the eggs stay where they are.
  store.SetInt(keys::Egg(1), 3);
  upload.UploadInventoryToServer();
  Run(21);
  ASSERT_TRUE(Settle([&] { return !upload.Checking(); }));
  EXPECT_EQ(backend->Count("UploadOfflineInventory"), 1u);
  EXPECT_EQ(store.GetInt(keys::Egg(1), 0), 3);
  EXPECT_EQ(store.GetInt(keys::EGGS_IN_POCKETS, 0), 2);
}

}  // namespace
}  // namespace zv::test
