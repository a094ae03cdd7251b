// Paid means delivered, and an ad is rewarded once: store receipts and ad-network callbacks are
// checked against the store's public key and granted by the server, once each.
#include <vector>

#include "services/backend/core/Security.h"
#include "services/sandbox/core/AdSandbox.h"
#include "services/sandbox/core/StoreSandbox.h"
#include "tests/backend/BackendFixture.h"

namespace zv::test {
namespace {

// Checks what the backend grants for store receipts and ad callbacks, running each test against
// both databases. A sandbox store or a hand-built callback is signed with the secret half of a
// fresh key pair, and the backend is opened with the public half. Purchases go from Buy to Redeem;
// ads go from Nonce through Finished to Grant. Refusals are checked by error, and balances show
// that a refusal credited nothing.
constexpr const char* kPrefix = "com.zidovezi.";

class StoreRewards : public BackendFixture {
 protected:
  void SetUp() override {
    // A skip here returns before any key or backend exists, and the test body does not run, so a
    // database that cannot be reached gives a skipped test and not a failure.
    if (auto why = database.Unavailable(); !why.empty()) GTEST_SKIP() << why;
    keys = backend::NewSigningKeys();
    // Set before Open: the backend takes the key when it is opened, which is why the last test
    // changes storeKey and then opens again.
    storeKey = keys.publicKey;
    Open(dir.Path() + "/backend.db");
  }

  // The ticket and the purchase are separate arguments so that a test can present one account's
  // receipt in another account's session.
  Call Redeem(const std::string& ticket, const sandbox::StorePurchase& p) {
    return Do("RedeemReceipt", {{"Receipt", p.receipt}, {"Signature", p.signature}}, ticket);
  }
  // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value. After
  // a failed purchase the caller gets an empty one instead of reading an empty optional.
  sandbox::StorePurchase Buy(sandbox::StoreSandbox& store, const std::string& account, const std::string& pack) {
    auto outcome = store.Purchase(account, kPrefix + pack);
    EXPECT_EQ(outcome.status, sandbox::PurchaseOutcome::Status::Purchased);
    return outcome.purchase.value_or(sandbox::StorePurchase{});
  }
  std::string Nonce(const std::string& ticket, const std::string& reward, const std::string& run = "") {
    auto r = Do("GetAdRewardNonce", {{"Placement", "rewardedVideo"}, {"Reward", reward}, {"RunId", run}}, ticket);
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.data().value("Nonce", std::string());
  }
  // The callback is turned into text once, and that same text is both signed and sent, since the
  // signature covers its exact bytes. No player ticket goes along: the nonce alone ties the reward
  // to a player.
  Call Grant(const Json& callback, const std::string& secretKey) {
    const std::string text = callback.dump();
    return Do("GrantAdReward", {{"Callback", text}, {"Signature", backend::SignDetached(text, secretKey)}});
  }
  // The callback that should be accepted. Refusal cases change one field of it, so each has a
  // single reason to fail.
  Json Finished(const std::string& nonce) { return {{"nonce", nonce}, {"placement", "rewardedVideo"}, {"result", "finished"}}; }

  backend::SigningKeys keys;
};

TEST_P(StoreRewards, AReceiptGrantsItsPackOnceAndOnlyToItsAccount) {
  std::string pid, otherPid;
  const std::string t = NewPlayer("buyer", &pid);
  const std::string other = NewPlayer("other", &otherPid);
  sandbox::StoreSandbox store(sandbox::StoreSandbox::DefaultProducts(kPrefix), keys.secretKey);

  auto bought = Buy(store, pid, "amber500");
  auto r = Redeem(t, bought);
  ASSERT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(r.data()["ItemId"], "amber500");
  // The number in the pack's name is not the credit: amber500 pays 4000 AM.
  EXPECT_EQ(r.data()["VirtualCurrency"]["AM"], 4000);

  auto forged = bought;
  forged.transactionId = "sbx-forged";
  // Sells the same products but signs with a key the backend does not know, so only the signature
  // can give its receipts away.
  sandbox::StoreSandbox otherStore(sandbox::StoreSandbox::DefaultProducts(kPrefix), backend::NewSigningKeys().secretKey);
  auto tampered = Buy(store, pid, "amber180");
  // Changes the text after signing and leaves the signature as it was. If the receipt did not
  // contain the id, find would return npos and replace would throw, so this case cannot pass on an
  // unchanged receipt.
  tampered.receipt.replace(tampered.receipt.find("amber180"), 8, "amber14000");
  auto foreign = Buy(store, otherPid, "amber500");
  // The last row reuses receipt text that is already redeemed, yet expects InvalidReceipt: the
  // missing signature has to count before the earlier use does.
  const struct {
    const char* what;
    sandbox::StorePurchase receipt;
    const char* error;
  } refused[] = {
      {"the same receipt again", bought, "ReceiptAlreadyUsed"},
      {"a receipt signed by another key", Buy(otherStore, pid, "amber500"), "InvalidReceipt"},
      {"a receipt whose product was changed", tampered, "InvalidReceipt"},
      {"another account's receipt", foreign, "InvalidReceipt"},
      {"no signature", {"sbx-x", "", pid, 0, bought.receipt, ""}, "InvalidReceipt"},
  };
  for (auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Redeem(t, c.receipt).error(), c.error);
  }
  EXPECT_EQ(Balance(t, "AM"), 4000);

  // The other account redeems its own receipt, once, after a restart as well.
  Open(dir.Path() + "/backend.db");
  // This receipt was refused above when the wrong account sent it. That refusal must not use it
  // up, or its owner would lose a paid pack.
  ASSERT_EQ(Redeem(other, foreign).status, 200);
  EXPECT_EQ(Redeem(other, foreign).error(), "ReceiptAlreadyUsed");
  EXPECT_EQ(Balance(other, "AM"), 4000);
}

TEST_P(StoreRewards, AProductTheCatalogDoesNotSellForRealMoneyIsRefused) {
  std::string pid;
  const std::string t = NewPlayer("buyer", &pid);
  // One id has the right prefix but is no real-money pack; the other is a known pack under a
  // foreign prefix. Both receipts are properly signed, so only the product can be the reason to
  // refuse.
  std::vector<sandbox::StoreProduct> products = {{std::string(kPrefix) + "11amberToEmeralds100", "", 1},
                                                 {"other.amber500", "", 1}};
  sandbox::StoreSandbox store(products, keys.secretKey);
  for (auto& p : products) {
    SCOPED_TRACE(p.id);
    auto outcome = store.Purchase(pid, p.id);
    ASSERT_TRUE(outcome.purchase);
    EXPECT_EQ(Redeem(t, *outcome.purchase).error(), "ItemNotFound");
  }
  EXPECT_EQ(Balance(t, "EM"), 0);
}

TEST_P(StoreRewards, AnAmberAdIsGrantedOnlyOnTheSignedCallbackOncePerNonce) {
  const std::string t = NewPlayer("watcher");
  const std::string nonce = Nonce(t, "amber");
  // Before the callback the game hears that nothing was granted.
  EXPECT_FALSE(Do("GetAdReward", {{"Nonce", nonce}}, t).data()["Granted"].get<bool>());

  Json skipped = Finished(nonce);
  skipped["result"] = "skipped";
  Json elsewhere = Finished(nonce);
  elsewhere["placement"] = "interstitial";
  const struct {
    const char* what;
    Json callback;
    std::string key;
  } refused[] = {
      {"a skipped ad", skipped, keys.secretKey},
      {"another placement", elsewhere, keys.secretKey},
      {"signed by another key", Finished(nonce), backend::NewSigningKeys().secretKey},
      {"a nonce the server never issued", Finished(std::string(64, 'a')), keys.secretKey},
  };
  for (auto& c : refused) {
    SCOPED_TRACE(c.what);
    // Every refusal gives the same error, so the reply does not tell which check failed.
    EXPECT_EQ(Grant(c.callback, c.key).error(), "InvalidAdReward");
  }
  EXPECT_EQ(Balance(t, "AM"), 0);

  // The same nonce still works after the refused callbacks that named it: only a grant uses it up.
  auto granted = Grant(Finished(nonce), keys.secretKey);
  ASSERT_EQ(granted.status, 200) << granted.body.dump();
  EXPECT_EQ(granted.data()["Amount"], 8);
  EXPECT_EQ(Grant(Finished(nonce), keys.secretKey).error(), "InvalidAdReward");
  EXPECT_EQ(Balance(t, "AM"), 8);
  auto reward = Do("GetAdReward", {{"Nonce", nonce}}, t).data();
  EXPECT_TRUE(reward["Granted"].get<bool>());
  EXPECT_EQ(reward["Balance"], 8);
  // Another player cannot read it.
  EXPECT_EQ(Do("GetAdReward", {{"Nonce", nonce}}, NewPlayer("nosy")).error(), "InvalidAdReward");
}

TEST_P(StoreRewards, DoublingCreditsWhatTheRunWasCreditedOnceMore) {
  const std::string t = NewPlayer("runner");
  ASSERT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 40}, {"RunId", "run-1"}, {"RunMeters", 100}}, t).status, 200);
  // Nothing was credited for run-0, so there is nothing to double and not even a nonce is given
  // out.
  EXPECT_EQ(Do("GetAdRewardNonce", {{"Placement", "rewardedVideo"}, {"Reward", "doubleEmeralds"}, {"RunId", "run-0"}}, t).error(),
            "InvalidAdReward");

  // Both nonces are taken before either is granted, so the check at issue lets both through and
  // the grant itself has to refuse the second. The run's 40 becomes 80, never 120.
  const std::string first = Nonce(t, "doubleEmeralds", "run-1");
  const std::string second = Nonce(t, "doubleEmeralds", "run-1");
  ASSERT_EQ(Grant(Finished(first), keys.secretKey).status, 200);
  EXPECT_EQ(Balance(t, "EM"), 80);
  // A second ad for the same run doubles nothing, whether its nonce came before or after.
  EXPECT_EQ(Grant(Finished(second), keys.secretKey).error(), "InvalidAdReward");
  EXPECT_EQ(Do("GetAdRewardNonce", {{"Placement", "rewardedVideo"}, {"Reward", "doubleEmeralds"}, {"RunId", "run-1"}}, t).error(),
            "InvalidAdReward");
  EXPECT_EQ(Balance(t, "EM"), 80);
}

TEST_P(StoreRewards, WithoutAStoreKeyNothingIsGranted) {
  storeKey.clear();
  // Opens again because SetUp has already opened a backend that has the key. The player is created
  // afterwards, so it belongs to this backend.
  Open(":memory:");
  std::string pid;
  const std::string t = NewPlayer("buyer", &pid);
  sandbox::StoreSandbox store(sandbox::StoreSandbox::DefaultProducts(kPrefix), keys.secretKey);
  EXPECT_EQ(Redeem(t, Buy(store, pid, "amber180")).error(), "InvalidReceipt");
  EXPECT_EQ(Do("GetAdRewardNonce", {{"Placement", "rewardedVideo"}, {"Reward", "amber"}}, t).error(), "InvalidAdReward");
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreRewards, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

}  // namespace
}  // namespace zv::test
