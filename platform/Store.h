#pragma once
// The platform store (Google Play, the App Store; the sandbox on the desktop): consumable products
// with localized prices, purchases bound to the signed-in account, and purchases that stay with
// the store until the game consumes them, so one the game could not deliver comes again.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/World.h"

namespace zv {

struct StoreProductInfo {
  std::string id;
  std::string title;
  bool availableToPurchase = false;
  double localizedPrice = 0;          // the decimal price in the store's currency
  std::string localizedPriceString;   // e.g. "4.99 EUR"
  std::string isoCurrencyCode;
};

// A paid purchase: the store's signed receipt, which the backend checks before it grants anything.
struct StorePurchaseEvent {
  std::string productId;
  std::string transactionId;
  std::string receipt;
  std::string signature;
};

enum class PurchaseFailureReason {
  PurchasingUnavailable,
  ExistingPurchasePending,
  ProductUnavailable,
  SignatureInvalid,
  UserCancelled,
  PaymentDeclined,
  DuplicateTransaction,
  Unknown
};
inline const char* PurchaseFailureReasonName(PurchaseFailureReason reason) {
  switch (reason) {
    case PurchaseFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case PurchaseFailureReason::ExistingPurchasePending: return "ExistingPurchasePending";
    case PurchaseFailureReason::ProductUnavailable: return "ProductUnavailable";
    case PurchaseFailureReason::SignatureInvalid: return "SignatureInvalid";
    case PurchaseFailureReason::UserCancelled: return "UserCancelled";
    case PurchaseFailureReason::PaymentDeclined: return "PaymentDeclined";
    case PurchaseFailureReason::DuplicateTransaction: return "DuplicateTransaction";
    case PurchaseFailureReason::Unknown: return "Unknown";
  }
  return "Unknown";
}

enum class InitializationFailureReason { PurchasingUnavailable, NoProductsAvailable, AppNotKnown };
inline const char* InitializationFailureReasonName(InitializationFailureReason reason) {
  switch (reason) {
    case InitializationFailureReason::PurchasingUnavailable: return "PurchasingUnavailable";
    case InitializationFailureReason::NoProductsAvailable: return "NoProductsAvailable";
    case InitializationFailureReason::AppNotKnown: return "AppNotKnown";
  }
  return "PurchasingUnavailable";
}

// What the store tells its listener; every call comes on the main thread.
struct StoreListener {
  std::function<void()> onInitialized;
  std::function<void(InitializationFailureReason)> onInitializeFailed;
  // A paid purchase to deliver: new, or one not consumed before. The listener consumes it
  // (ConsumePurchase) once the goods are delivered; until then the store keeps it.
  std::function<void(const StorePurchaseEvent&)> processPurchase;
  std::function<void(const std::string& productId, PurchaseFailureReason)> onPurchaseFailed;
};

class Store : public WorldSystem {
 public:
  // Registers the consumable products and the listener; answers with onInitialized or onInitializeFailed.
  virtual void Initialize(std::vector<std::string> consumableProductIds, StoreListener listener) = 0;
  virtual bool IsInitialized() const = 0;
  virtual std::optional<StoreProductInfo> Product(const std::string& id) const = 0;
  // Buys for `account` (the store writes it into the receipt); the answer goes to the listener.
  virtual void InitiatePurchase(const std::string& productId, const std::string& account) = 0;
  // Delivers again, through processPurchase, what `account` paid for and the game did not consume.
  virtual void DeliverUnconsumed(const std::string& account) = 0;
  virtual void ConsumePurchase(const std::string& transactionId, const std::string& account) = 0;
  // Apple stores: delivers earlier transactions again; `done(true)` when the store answered.
  virtual void RestoreTransactions(const std::string& account, std::function<void(bool)> done) = 0;
};

}  // namespace zv
