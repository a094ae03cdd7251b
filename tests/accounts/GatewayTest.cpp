// The gateway's fire-and-forget writes and the backend names the game uses.
#include "backend/BackendNames.h"
#include "backend/PlayFabAuthService.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "services/backend/core/TitleConfig.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

// Starts with a signed-in player, because the gateway sends nothing for a signed-out one.
class Gateway : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    bool done = false;
    PlayFabAuthService::Instance(tw.world()).SilentlyAuthenticate([&](const LoginResult*) { done = true; });
    // The callback ignores its result, so the login state is checked too; a failed sign-in then
    // fails here and not in a later test step.
    ASSERT_TRUE(Settle([&] { return done && backend->IsClientLoggedIn(); }));
  }
  // Runs `write` and waits until the log holds `line`.
  void Expect(const std::function<void()>& write, const std::string& line) {
    write();
    // The lines expected below differ from one another, so the line of one write cannot satisfy
    // the wait for the next.
    EXPECT_TRUE(Settle([&] { return tw.log().Contains(line); }, nullptr, 600)) << line;
  }
};

TEST_F(Gateway, EveryWriteReturnsAtOnceAndLogsItsOutcome) {
  World& w = tw.world();
  Expect([&] { PlayFabManager::purchaseItem(w, "spear", "All_Items"); }, "spear bought!");
  // All_Dinosaurs is among the title's closed catalogs, so the service refuses the purchase
  // whatever the player owns.
  Expect([&] { PlayFabManager::purchaseItem(w, "DINO2", "All_Dinosaurs"); }, "This catalog's items are not for sale");
  Expect([&] { PlayFabManager::purchaseItem(w, "hat_leaf", "All_Items"); }, "Price does not match");
  Expect([&] { PlayFabManager::SetUserData(w, "EquippedDino", "DINO2"); }, "Successfully updated user data");
  Expect([&] { PlayFabManager::UpdateStatistic(w, "no_such_statistic", 1); }, "UpdateStatistic failed.");
  Expect([&] { PlayFabManager::AddVirtualCurrencyToCurrentUser(w, "AM", 80); }, "Amber is granted only by purchases, ads and eggs");
  const size_t before = backend->calls.size();
  PlayFabManager::RenameUser(w, "Speedy");
  EXPECT_EQ(backend->calls.size(), before + 1);  // sent at once, answered later
  ASSERT_TRUE(Settle([&] { return tw->store().GetString(keys::displayName) == "Speedy"; }));
}

TEST_F(Gateway, ANameWithAnAtSignIsNeverSentAndNothingIsSentSignedOut) {
  World& w = tw.world();
  tw->store().SetString(keys::displayName, "Kept");
  // Taken after SetUp, whose sign-in is already in the log.
  const size_t before = backend->calls.size();
  PlayFabManager::RenameUser(w, "max@example.com");
  // No step is needed before this check: a rename that is sent reaches the recorder inside the
  // call, as the test above shows.
  EXPECT_EQ(backend->calls.size(), before);
  EXPECT_EQ(tw->store().GetString(keys::displayName), "Kept");

  backend->ForgetAllCredentials();
  PlayFabManager::SetUserData(w, "EquippedDino", "DINO1");
  PlayFabManager::AddRunEmeralds(w, "run", 3, 40);
  PlayFabManager::RenameUser(w, "Speedy");
  // The recorder logs a call before passing it on, so an unchanged count means the gateway itself
  // held the writes back, not that the service refused them.
  EXPECT_EQ(backend->calls.size(), before);
}

// Needs neither a world nor a service, only the title's configuration. A name missing there would
// otherwise show up as a refusal during play.
TEST(BackendNames, EveryNameTheGameUsesIsConfiguredForTheTitle) {
  std::string error;
  auto title = backend::LoadTitleConfig(backend::DefaultTitleFolder(), error);
  ASSERT_TRUE(title) << error;
  for (auto code : names::kCurrencies) EXPECT_TRUE(title->Currency(std::string(code))) << code;
  for (auto catalog : names::kCatalogs) EXPECT_EQ(title->catalogs.count(std::string(catalog)), 1u) << catalog;
  // A store is looked up within a catalog, and the game's stores are expected under All_Items.
  for (auto store : names::kStores) EXPECT_TRUE(title->Store(std::string(names::All_Items), std::string(store))) << store;
  for (auto statistic : names::kStatistics) EXPECT_TRUE(title->Statistic(std::string(statistic))) << statistic;
  // The device key doubles as the catalog's item id: keys::Dino(4) is "DINO4".
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(title->Item(std::string(names::All_Dinosaurs), keys::Dino(n))) << n;
  // The upload grants from the dinosaurs and the returners' outfits, and neither is sold.
  EXPECT_EQ(title->uploadCatalogs, (std::set<std::string>{std::string(names::All_Dinosaurs), std::string(names::Returner_Items)}));
  // Compares whole sets, so an extra closed catalog fails the test just as a missing one does.
  EXPECT_EQ(title->closedCatalogs, (std::set<std::string>{std::string(names::All_Dinosaurs), std::string(names::Returner_Items)}));
}

}  // namespace
}  // namespace zv::test
