#pragma once
// Amber packs for real money, kept across scene loads. The platform store sells a pack; its
// signed receipt goes to the backend, which grants the pack's bundle once per transaction; only
// then is the purchase consumed and "Success!" shown. A purchase whose grant did not go through
// stays with the store and is delivered again (at the next start, once signed in).
#include <array>
#include <set>
#include <string>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/Store.h"
#include "platform/UI.h"

namespace zv {

class IAPManager : public Component {
 public:
  // The packs' names; the product ids are `StoreID` followed by them, the backend bundles are them.
  std::string Amber180 = "amber180", Amber500 = "amber500", Amber1100X = "amber1100", Amber3000 = "amber3000",
              Amber6500 = "amber6500", Amber14000 = "amber14000";
  std::string StoreID;  // the product-identifier prefix (a setting; empty: CommerceSettings)
  Ref<GameObject> infoPanel;
  Ref<Text> infoTitle, infoMessage;
  Ref<Image> imageHolder;
  Sprite amberIcon, errorIcon;

  static Ref<IAPManager>& instance(World& world) { return world.Instance<IAPManager>(); }

  void Awake() override;
  void Start() override;
  void Update() override;

  void BuyAmber180() { BuyPack(Amber180); }
  void BuyAmber500() { BuyPack(Amber500); }
  void BuyAmber1100() { BuyPack(Amber1100X); }
  void BuyAmber3000() { BuyPack(Amber3000); }
  void BuyAmber6500() { BuyPack(Amber6500); }
  void BuyAmber14000() { BuyPack(Amber14000); }
  void RestorePurchases();
  void InitializePurchasing();
  bool IsInitialized() const;

  // A pack by name (one of the six), for the shop's buttons.
  void BuyPack(const std::string& pack);
  std::string ProductId(const std::string& pack) const { return StoreID + pack; }
  std::array<std::string, 6> Packs() const { return {Amber180, Amber500, Amber1100X, Amber3000, Amber6500, Amber14000}; }

  // The store's callbacks.
  void OnInitialized();
  void OnInitializeFailed(InitializationFailureReason reason);
  void ProcessPurchase(const StorePurchaseEvent& purchase);
  void OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason);

 private:
  void BuyProductID(const std::string& productId);
  void Info(const std::string& title, const std::string& message, bool ok);
  std::string PackOf(const std::string& productId) const;

  bool claimed_ = false;
  std::string deliveredFor_;              // the account whose unconsumed purchases were asked for
  std::set<std::string> redeeming_;       // transactions on their way to the backend
};

}  // namespace zv
