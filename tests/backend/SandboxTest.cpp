// The store and ad sandbox as a test drives it: purchase modes, pending payments, and ads whose
// seconds the network counts itself.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <vector>

#include "services/backend/core/Security.h"
#include "services/sandbox/core/AdSandbox.h"
#include "services/sandbox/core/StoreSandbox.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {
namespace {

using sandbox::PurchaseOutcome;

// The mode set on the store decides the outcome of the purchases that follow, and a receipt
// becomes available only once its payment is confirmed.
TEST(StoreSandbox, ModesDecideWhatAPurchaseDoesAndPendingOnesArriveWhenPaid) {
  // The crypto library has to be initialised before the signing keys are made.
  ASSERT_TRUE(backend::InitCrypto());
  const auto keys = backend::NewSigningKeys();
  sandbox::StoreSandbox store(sandbox::StoreSandbox::DefaultProducts("p."), keys.secretKey);
  const struct {
    sandbox::PurchaseMode mode;
    PurchaseOutcome::Status status;
  } cases[] = {{sandbox::PurchaseMode::Cancel, PurchaseOutcome::Status::Cancelled},
               {sandbox::PurchaseMode::Decline, PurchaseOutcome::Status::Declined},
               {sandbox::PurchaseMode::Pending, PurchaseOutcome::Status::Pending}};
  for (auto& c : cases) {
    SCOPED_TRACE(sandbox::PurchaseModeName(c.mode));
    store.SetMode(c.mode);
    EXPECT_EQ(store.Purchase("acc", "p.amber180").status, c.status);
    EXPECT_TRUE(store.Unconsumed("acc").empty()) << "nothing paid yet";
  }
  // The store is still in Pending mode from the last case, but an unknown product is refused
  // before the mode matters.
  EXPECT_EQ(store.Purchase("acc", "p.unknown").status, PurchaseOutcome::Status::UnknownProduct);
  EXPECT_EQ(store.Purchase("acc", "p.amber500").status, PurchaseOutcome::Status::Pending);

  // One is the amber180 from the table's last case, the other the amber500 above. The cancelled
  // and declined purchases left nothing behind.
  auto pending = store.PendingOf("acc");
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_TRUE(pending[0].receipt.empty());
  // One payment is confirmed and the other cancelled, so exactly one purchase may turn up as paid
  // below.
  ASSERT_TRUE(store.ConfirmPending(pending[0].transactionId));
  ASSERT_TRUE(store.CancelPending(pending[1].transactionId));
  auto paid = store.Unconsumed("acc");
  ASSERT_EQ(paid.size(), 1u);
  EXPECT_TRUE(backend::VerifyDetached(paid[0].receipt, paid[0].signature, store.PublicKey()));
  // Delivered again until consumed, and only by its own account.
  EXPECT_FALSE(store.Consume("someone-else", paid[0].transactionId));
  // The refused attempt by the other account must not have used the purchase up.
  EXPECT_EQ(store.Unconsumed("acc").size(), 1u);
  EXPECT_TRUE(store.Consume("acc", paid[0].transactionId));
  EXPECT_TRUE(store.Unconsumed("acc").empty());
}

// Three stores in turn work on the same file, as three runs of a process would.
TEST(StoreSandbox, KeptPurchasesOutliveTheProcessUntilConsumed) {
  ASSERT_TRUE(backend::InitCrypto());
  TempDir dir;
  const std::string path = dir.Path() + "/store.json";
  const auto keys = backend::NewSigningKeys();
  auto products = sandbox::StoreSandbox::DefaultProducts("p.");
  std::string txn;
  {
    // The block ends this store before the next one opens the file, so the purchase can only have
    // come through the file.
    sandbox::StoreSandbox store(products, keys.secretKey);
    store.KeepIn(path);
    txn = store.Purchase("acc", "p.amber500").purchase->transactionId;
  }
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask keeps the bits of group and others: 0600 gives 0, while 0644 would give 044.
  EXPECT_EQ(st.st_mode & 077, 0u) << "the user's alone";
  {
    sandbox::StoreSandbox store(products, keys.secretKey);
    store.KeepIn(path);
    auto kept = store.Unconsumed("acc");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].transactionId, txn);
    // The receipt read back still has to match its signature, so both must be stored unchanged.
    EXPECT_TRUE(backend::VerifyDetached(kept[0].receipt, kept[0].signature, keys.publicKey));
    EXPECT_TRUE(store.Consume("acc", txn));
  }
  sandbox::StoreSandbox store(products, keys.secretKey);
  store.KeepIn(path);
  // Consuming is written to the file as well; otherwise the purchase would be delivered again
  // after each restart.
  EXPECT_TRUE(store.Unconsumed("acc").empty());
}

TEST(StoreSandbox, APriceFileNamesTheFieldItCannotUse) {
  TempDir dir;
  const std::string path = dir.Path() + "/prices.json";
  // Replaces the file's text on each call and closes it before loading, so that buffered text has
  // reached the file.
  auto load = [&](const std::string& text, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "w");
    std::fputs(text.c_str(), f);
    std::fclose(f);
    return sandbox::StoreSandbox::LoadProducts(path, error);
  };
  std::string error;
  auto ok = load(R"({"products":[{"id":"a","price":1.5,"title":"A"}]})", error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(ok->at(0).price, 1.5);
  // Errors name the entry by its index in the list as well as the field, here a price below zero
  // and further down a missing id.
  EXPECT_FALSE(load(R"({"products":[{"id":"a","price":-1}]})", error));
  EXPECT_NE(error.find("products[0].price"), std::string::npos) << error;
  EXPECT_FALSE(load(R"({"products":[{"price":1}]})", error));
  EXPECT_NE(error.find("products[0].id"), std::string::npos) << error;
}

TEST(AdSandbox, AnAdIsReadyAfterItsDelayAndFinishedOnlyAfterItsLength) {
  ASSERT_TRUE(backend::InitCrypto());
  const auto keys = backend::NewSigningKeys();
  // The sandbox reads its time through a lambda that returns this variable, so the test moves time
  // by adding to it and never sleeps.
  int64_t now = 0;
  std::vector<std::string> sent;
  sandbox::AdOptions o;
  o.readyDelayMs = 1000;
  o.lengthMs = 15000;
  // Called with the signed message of a finished ad. Each one is verified on arrival and kept for
  // the checks below.
  sandbox::AdSandbox ads(o, keys.secretKey, [&](const std::string& text, const std::string& sig) {
    EXPECT_TRUE(backend::VerifyDetached(text, sig, keys.publicKey));
    sent.push_back(text);
  }, [&] { return now; });

  std::string error;
  ads.Load("rewardedVideo");
  EXPECT_FALSE(ads.IsReady("rewardedVideo"));
  EXPECT_FALSE(ads.Show("rewardedVideo", "n0", error));
  // Exactly the ready delay of 1000 ms is enough.
  now += 1000;
  ASSERT_TRUE(ads.IsReady("rewardedVideo"));
  auto early = ads.Show("rewardedVideo", "n1", error);
  ASSERT_TRUE(early);
  EXPECT_FALSE(ads.IsReady("rewardedVideo")) << "a show uses the readiness up";
  // One millisecond short of the 15000 ms length, so the ad still counts as skipped.
  now += 14999;
  EXPECT_EQ(ads.End(early->adId, false), sandbox::AdResult::Skipped) << "the game's word on the seconds does not count";

  // The first show used up the loaded ad, so another has to be loaded and waited for.
  ads.Load("rewardedVideo");
  now += 1000;
  auto full = ads.Show("rewardedVideo", "n2", error);
  ASSERT_TRUE(full);
  now += 15000;
  // The same `false` as before now gives Finished, because only the sandbox's own clock has
  // changed the outcome.
  EXPECT_EQ(ads.End(full->adId, false), sandbox::AdResult::Finished);
  EXPECT_EQ(ads.End(full->adId, false), sandbox::AdResult::Failed) << "an ad ends once";
  // Of the two ads shown only the finished one was reported, and a second End sent nothing more.
  // The message carries the nonce given to Show.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_NE(sent[0].find("\"nonce\":\"n2\""), std::string::npos);

  o.noFill = true;
  ads.SetOptions(o);
  ads.Load("rewardedVideo");
  // Far past the 1000 ms delay, so only the missing fill can keep the ad from being ready.
  now += 5000;
  EXPECT_FALSE(ads.IsReady("rewardedVideo"));
  EXPECT_FALSE(ads.Show("rewardedVideo", "n3", error));
  EXPECT_NE(error.find("No fill"), std::string::npos);
}

}  // namespace
}  // namespace zv::test
