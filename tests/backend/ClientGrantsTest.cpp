// What a client may claim for itself: currency adds by the run rule, and the one-time upload of
// device progress.
#include <atomic>
#include <thread>
#include <vector>

#include "services/backend/core/ClientCurrencyRules.h"
#include "tests/backend/BackendFixture.h"

namespace zv::test {
namespace {

using Rule = backend::RunEmeraldRule;

// Fixture for the claims a client makes for itself. Every case is a TEST_P, so it runs once per
// store listed at the end of the namespace, and a rule has to hold on both.
class ClientGrants : public BackendFixture {
 protected:
  Call Add(const std::string& ticket, const Json& body) { return Do("AddUserVirtualCurrency", body, ticket); }
  // Builds a body with all the fields the run rule reads. Bodies that must lack or break a field
  // are written out by hand in the tests.
  Json Emeralds(int amount, const std::string& run, int metres) {
    return {{"VirtualCurrency", "EM"}, {"Amount", amount}, {"RunId", run}, {"RunMeters", metres}};
  }
};

TEST_P(ClientGrants, AmberIsNeverAddedOnTheClientsWordAndEmeraldsOnlyFromARun) {
  std::string t = NewPlayer("claimer");
  const struct {
    const char* what;
    Json body;
    const char* error;
  } refused[] = {
      {"amber", {{"VirtualCurrency", "AM"}, {"Amount", 8}}, "WrongVirtualCurrency"},
      {"amber named as from a run", {{"VirtualCurrency", "AM"}, {"Amount", 8}, {"RunId", "r"}, {"RunMeters", 100}}, "WrongVirtualCurrency"},
      {"emeralds without a run", {{"VirtualCurrency", "EM"}, {"Amount", 5}}, "InvalidParams"},
      {"a run id longer than 64", {{"VirtualCurrency", "EM"}, {"Amount", 5}, {"RunId", std::string(65, 'r')}, {"RunMeters", 10}}, "InvalidParams"},
      {"negative metres", {{"VirtualCurrency", "EM"}, {"Amount", 5}, {"RunId", "r"}, {"RunMeters", -1}}, "InvalidParams"},
  };
  // The run id case has 65 characters, one past its limit. The second amber case carries valid run
  // fields, so only the currency can be what refuses it.
  for (auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Add(t, c.body).error(), c.error);
  }
  // Read after the whole table, so a claim that was answered with an error but still credited
  // would show here.
  EXPECT_EQ(Balance(t, "AM"), 0);
  EXPECT_EQ(Balance(t, "EM"), 0);
}

// Two limits apply to each run id: its emeralds in total may reach 2 x metres + 50, and its metres
// are limited by the time since its first add.
TEST_P(ClientGrants, ARunsEmeraldsAreBoundedByItsMetresAndItsMetresByItsTime) {
  std::string t = NewPlayer("runner");
  // At the run's first add it may be up to the start distance; its emeralds follow its metres.
  EXPECT_EQ(Add(t, Emeralds(10, "run-a", Rule::kStartMetres + 1)).error(), "InvalidParams");
  // 20 m allow 2 x 20 + 50 = 90 emeralds for the whole run, so 50 are left after this add.
  ASSERT_EQ(Add(t, Emeralds(40, "run-a", 20)).status, 200);
  EXPECT_EQ(Add(t, Emeralds(51, "run-a", 20)).message(), "More emeralds than a run of 20 m holds");  // 40 + 51 > 2 x 20 + 50
  // Fits exactly, 40 + 50 = 90, which also shows that the refused 51 were not counted towards the
  // run.
  ASSERT_EQ(Add(t, Emeralds(50, "run-a", 20)).status, 200);
  EXPECT_EQ(Balance(t, "EM"), 90);

  // Ten seconds later the run may be 200 m further, no more.
  clock->Advance(10000);
  // One more emerald would easily fit so many metres, so this refusal can only come from the time
  // limit.
  EXPECT_EQ(Add(t, Emeralds(1, "run-a", Rule::MetresLimit(10000) + 1)).message(), "The run cannot be that far yet");
  // Exactly at the limit is still accepted. The run's total becomes 90 + 400 = 490.
  ASSERT_EQ(Add(t, Emeralds(400, "run-a", static_cast<int>(Rule::MetresLimit(10000)))).status, 200);
  EXPECT_EQ(Balance(t, "EM"), 490);

  // Another run counts on its own; a refused add changed nothing.
  ASSERT_EQ(Add(t, Emeralds(50, "run-b", 0)).status, 200);
  // At 0 m a run holds 50 emeralds, and the add before used them all.
  EXPECT_EQ(Add(t, Emeralds(1, "run-b", 0)).error(), "InvalidParams");
  EXPECT_EQ(Balance(t, "EM"), 540);
}

// The upload sorts its entries into granted and refused and answers 200 even when some are
// refused. The marker that blocks a second upload is an ordinary player statistic.
TEST_P(ClientGrants, TheDeviceProgressUploadGrantsOnlyUploadableItemsOnceAndSetsTheMarkerWithThem) {
  std::string t = NewPlayer("returner");
  const Json upload = {{"Items",
                        {{{"CatalogVersion", "All_Dinosaurs"}, {"ItemId", "DINO4"}},
                         {{"CatalogVersion", "Returner_Items"}, {"ItemId", "hat_bone"}},
                         {{"CatalogVersion", "Returner_Items"}, {"ItemId", "hat_bone"}},
                         {{"CatalogVersion", "All_Items"}, {"ItemId", "hat_crown"}},
                         {{"CatalogVersion", "All_Items"}, {"ItemId", "amber180"}},
                         {{"CatalogVersion", "Returner_Items"}, {"ItemId", "no_such_hat"}}}}};
  auto first = Do("UploadOfflineInventory", upload, t);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_FALSE(first.data()["AlreadyUploaded"].get<bool>());
  // Six entries give two grants, DINO4 and one hat_bone. The repeated hat_bone is neither granted
  // again nor listed as refused.
  EXPECT_EQ(first.data()["Granted"].size(), 2u);
  // Arrays compare in order, so the refused ids must come back in the order they were uploaded.
  EXPECT_EQ(first.data()["Refused"], Json::array({"hat_crown", "amber180", "no_such_hat"}));
  auto stats = Do("GetPlayerStatistics", {{"StatisticNames", {"savedOfflineInventory"}}}, t);
  ASSERT_EQ(stats.data()["Statistics"].size(), 1u);
  EXPECT_EQ(stats.data()["Statistics"][0]["Value"], 1);

  // A repeat is a normal answer with a flag and no grants, not an error, so a client may safely
  // send it again.
  auto second = Do("UploadOfflineInventory", upload, t);
  EXPECT_TRUE(second.data()["AlreadyUploaded"].get<bool>());
  EXPECT_TRUE(second.data()["Granted"].empty());
  EXPECT_EQ(Do("GetUserInventory", Json::object(), t).data()["Inventory"].size(), 2u);
}

TEST_P(ClientGrants, UploadsRacingEachOtherGrantOnce) {
  Open(dir.Path() + "/race.db", 8);
  std::string t = NewPlayer("twice");
  const Json upload = {{"Items", {{{"CatalogVersion", "All_Dinosaurs"}, {"ItemId", "DINO2"}}}}};
  // The threads share these counters, hence the atomics. `granted` counts items while `already`
  // counts replies.
  std::atomic<int> granted{0}, already{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      auto r = Do("UploadOfflineInventory", upload, t);
      // A failed call adds to neither counter, so the expected 1 and 7 also prove that all eight
      // calls were answered with 200.
      if (r.status != 200) return;
      if (r.data()["AlreadyUploaded"].get<bool>()) ++already;
      else granted += static_cast<int>(r.data()["Granted"].size());
    });
  // The threads hold references to this function's locals, and the counters are final only after
  // every join.
  for (auto& th : threads) th.join();
  EXPECT_EQ(granted, 1);
  EXPECT_EQ(already, 7);
  EXPECT_EQ(Do("GetUserInventory", Json::object(), t).data()["Inventory"].size(), 1u);
}

// The purchases offer a price of 0, the listed one, so it is the catalog that must refuse them and
// not a wrong price.
TEST_P(ClientGrants, TheUploadCatalogsItemsAreNotForSaleAtZero) {
  std::string t = NewPlayer("bargain");
  auto r = Do("PurchaseItem", {{"ItemId", "hat_bone"}, {"CatalogVersion", "Returner_Items"}, {"VirtualCurrency", "EM"}, {"Price", 0}}, t);
  EXPECT_EQ(r.error(), "ItemNotFound");
  EXPECT_EQ(r.message(), "This catalog's items are not for sale");
  // Nor the dinosaurs, listed at 0 as well: they come only from the eggs and the upload.
  for (const char* dino : {"DINO1", "DINO2", "DINO3", "DINO4"}) {
    SCOPED_TRACE(dino);
    auto d = Do("PurchaseItem", {{"ItemId", dino}, {"CatalogVersion", "All_Dinosaurs"}, {"VirtualCurrency", "EM"}, {"Price", 0}}, t);
    EXPECT_EQ(d.error(), "ItemNotFound");
    EXPECT_EQ(d.message(), "This catalog's items are not for sale");
  }
  EXPECT_TRUE(Do("GetUserInventory", Json::object(), t).data()["Inventory"].empty());
  // The upload still grants one.
  auto up = Do("UploadOfflineInventory", {{"Items", {{{"CatalogVersion", "All_Dinosaurs"}, {"ItemId", "DINO1"}}}}}, t);
  ASSERT_EQ(up.status, 200) << up.body.dump();
  // Stops the test here if nothing was granted, because the next line indexes the first entry.
  ASSERT_EQ(up.data()["Granted"].size(), 1u);
  EXPECT_EQ(up.data()["Granted"][0]["ItemId"], "DINO1");
  EXPECT_EQ(Do("GetUserInventory", Json::object(), t).data()["Inventory"].size(), 1u);
}

TEST_P(ClientGrants, TheUpgradeRefundPaysTheTableOncePerAccountAndClampsTamperedLevels) {
  std::string t = NewPlayer("upgraded");
  auto first = Do("RefundItemUpgrades", {{"Levels", {3, 0, 5}}}, t);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_FALSE(first.data()["AlreadyRefunded"].get<bool>());
  EXPECT_EQ(first.data()["Refunded"], 5850);
  EXPECT_EQ(first.data()["Balance"], 5850);
  EXPECT_EQ(Balance(t, "EM"), 5850);
  // Asks for higher levels than the first call, so a refund of only the difference would be
  // noticed too.
  auto again = Do("RefundItemUpgrades", {{"Levels", {5, 5, 5}}}, t);
  ASSERT_EQ(again.status, 200);
  EXPECT_TRUE(again.data()["AlreadyRefunded"].get<bool>());
  EXPECT_EQ(again.data()["Refunded"], 0);
  EXPECT_EQ(Balance(t, "EM"), 5850);

  // A device that claims levels no menu sells is paid at most the top level; more items are refused.
  std::string tampered = NewPlayer("tampered");
  // Levels are clamped one by one to 0..5: 99 becomes 5, -4 becomes 0 and 2 stays. The reply shows
  // the levels that were paid.
  auto clamped = Do("RefundItemUpgrades", {{"Levels", {99, -4, 2}}}, tampered);
  ASSERT_EQ(clamped.status, 200);
  EXPECT_EQ(clamped.data()["Levels"], Json::array({5, 0, 2}));
  EXPECT_EQ(clamped.data()["Refunded"], 5300);
  std::string greedy = NewPlayer("greedy");
  // Four levels are too many and the whole request is refused, not cut to length. A shorter list,
  // as in the last call below, is accepted.
  EXPECT_EQ(Do("RefundItemUpgrades", {{"Levels", {5, 5, 5, 5}}}, greedy).error(), "InvalidParams");
  EXPECT_EQ(Balance(greedy, "EM"), 0);
  // Refused, the account still has its one refund to come.
  EXPECT_EQ(Do("RefundItemUpgrades", {{"Levels", {1}}}, greedy).data()["Refunded"], 100);
}

TEST_P(ClientGrants, TenRefundsRacingEachOtherPayOnce) {
  Open(dir.Path() + "/refund.db", 8);
  std::string t = NewPlayer("racer");
  // `payments` counts paying replies and `paid` adds up their amounts, which tells one full refund
  // from several partial ones.
  std::atomic<int> paid{0}, payments{0}, already{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&] {
      auto r = Do("RefundItemUpgrades", {{"Levels", {3, 0, 5}}}, t);
      if (r.status != 200) return;
      if (r.data()["AlreadyRefunded"].get<bool>()) return void(++already);
      ++payments;
      paid += r.data()["Refunded"].get<int>();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(payments, 1);
  EXPECT_EQ(paid, 5850);
  EXPECT_EQ(already, 9);
  // The counters only see the replies; the balance shows what was really booked.
  EXPECT_EQ(Balance(t, "EM"), 5850);
}

INSTANTIATE_TEST_SUITE_P(Stores, ClientGrants, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

}  // namespace
}  // namespace zv::test
