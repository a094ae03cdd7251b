#pragma once
// The platform store as the desktop has it: products with prices from a file, purchases that a
// test (or the operator) makes confirm, cancel, decline or stay pending, receipts signed with the
// store's Ed25519 key, and purchases held until the game consumes them, so an unconsumed one is
// delivered again (at the next start, or after a restore).
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zv::sandbox {

struct StoreProduct {
  std::string id;          // e.g. "com.zidovezi.amber500"
  std::string title;
  double price = 0;        // in the store's currency
  std::string currency = "EUR";
};

// What the next purchases do.
enum class PurchaseMode { Confirm, Cancel, Decline, Pending };
std::optional<PurchaseMode> ParsePurchaseMode(const std::string& name);
const char* PurchaseModeName(PurchaseMode mode);

struct StorePurchase {
  std::string transactionId;
  std::string product;
  std::string account;
  int64_t time = 0;        // ms since the epoch
  std::string receipt;     // the signed JSON text
  std::string signature;   // Ed25519 of `receipt`, hex
};

struct PurchaseOutcome {
  enum class Status { Purchased, Pending, Cancelled, Declined, UnknownProduct } status = Status::UnknownProduct;
  std::optional<StorePurchase> purchase;  // Purchased (and Pending, which has no receipt yet)
};
const char* PurchaseStatusName(PurchaseOutcome::Status status);

class StoreSandbox {
 public:
  // `secretKey`: the store's Ed25519 secret key in hex. `now`: ms since the epoch (empty: the system clock).
  StoreSandbox(std::vector<StoreProduct> products, std::string secretKey, std::function<int64_t()> now = {});

  // Products from a JSON file {"products":[{"id","title","price","currency"}]}; empty with `error` set.
  static std::optional<std::vector<StoreProduct>> LoadProducts(const std::string& path, std::string& error);
  // The shipped price list for the given product-id prefix.
  static std::vector<StoreProduct> DefaultProducts(const std::string& prefix);

  // Keeps the unconsumed and pending purchases in this file (readable only by the user), read
  // now and written at every change, so they outlive the process as a phone's store keeps them.
  void KeepIn(const std::string& path);

  std::vector<StoreProduct> Products() const;
  std::string PublicKey() const { return publicKey_; }
  void SetMode(PurchaseMode mode);
  PurchaseMode Mode() const;

  PurchaseOutcome Purchase(const std::string& account, const std::string& product);
  // Completes a pending purchase (as the payment going through later would); false if unknown.
  bool ConfirmPending(const std::string& transactionId);
  // Drops a pending purchase (the payment never went through).
  bool CancelPending(const std::string& transactionId);
  // Purchases paid for and not consumed yet: what the store delivers again.
  std::vector<StorePurchase> Unconsumed(const std::string& account) const;
  std::vector<StorePurchase> PendingOf(const std::string& account) const;
  // The game has what it paid for; false when the account holds no such purchase.
  bool Consume(const std::string& account, const std::string& transactionId);

 private:
  StorePurchase Signed(StorePurchase p) const;
  void Save() const;  // with mutex_ held
  const StoreProduct* Find(const std::string& id) const;

  std::vector<StoreProduct> products_;
  std::string secretKey_, publicKey_;
  std::function<int64_t()> now_;
  mutable std::mutex mutex_;
  PurchaseMode mode_ = PurchaseMode::Confirm;
  std::map<std::string, StorePurchase> unconsumed_, pending_;  // by transaction id
  std::string journal_;
};

}  // namespace zv::sandbox
