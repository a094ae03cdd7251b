/*
 * Sells the amber packs by passing each purchase between the platform store and the backend. Start
 * registers the product ids with the store, whose callbacks come back into this class. BuyPack
 * opens a purchase for the signed-in account, ProcessPurchase sends the resulting receipt to the
 * backend, and the backend's answer decides whether the transaction is consumed or left with the
 * store. Update asks the store for unconsumed transactions once it is ready and a player is signed
 * in.
 */
#include "commerce/IAPManager.h"

#include "commerce/CommerceSettings.h"
#include "core/DeviceKeys.h"
#include "platform/Application.h"
#include "platform/GameBackend.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"

namespace zv {

namespace {
const char* SystemName(PlatformKind kind) {
  switch (kind) {
    case PlatformKind::Linux: return "LinuxPlayer";
    case PlatformKind::Windows: return "WindowsPlayer";
    case PlatformKind::Android: return "Android";
    case PlatformKind::IPhone: return "IPhonePlayer";
  }
  return "Unknown";
}

// The whole amber of a pack name ("amber1100" -> 1100).
std::string AmberOf(const std::string& pack) { return pack.substr(5); }
}  // namespace

void IAPManager::Awake() {
  // An instance that does not get the claim stays passive: Start and Update return early on it, so
  // it neither sets up the store nor asks for deliveries.
  claimed_ = world().ClaimSingleton(this);
  // Must be settled before Start, because InitializePurchasing builds the product ids from this
  // prefix: "com.zidovezi." and "amber180" give "com.zidovezi.amber180".
  if (StoreID.empty()) StoreID = CommerceSettings::Of(world()).StoreID;
}

void IAPManager::Start() {
  if (!claimed_) return;
  auto* store = world().GetSystem<Store>();
  if (store && !store->IsInitialized()) InitializePurchasing();
}

bool IAPManager::IsInitialized() const {
  auto* store = world().GetSystem<Store>();
  return store && store->IsInitialized();
}

void IAPManager::InitializePurchasing() {
  auto* store = world().GetSystem<Store>();
  if (!store || store->IsInitialized()) return;
  std::vector<std::string> ids;
  for (auto& pack : Packs()) ids.push_back(ProductId(pack));
  // The store answers through callbacks that may run after this component is gone, so each one
  // tests the reference before using it.
  Ref<IAPManager> self = this;
  store->Initialize(ids, StoreListener{
                             [self] {
                               if (self) self->OnInitialized();
                             },
                             [self](InitializationFailureReason r) {
                               if (self) self->OnInitializeFailed(r);
                             },
                             [self](const StorePurchaseEvent& p) {
                               if (self) self->ProcessPurchase(p);
                             },
                             [self](const std::string& id, PurchaseFailureReason r) {
                               if (self) self->OnPurchaseFailed(id, r);
                             }});
}

void IAPManager::Update() {
  if (!claimed_ || !IsInitialized()) return;
  // What the signed-in player paid for and did not get yet comes again (once per account a run).
  auto* backend = world().GetSystem<GameBackend>();
  // deliveredFor_ holds just the last account served, so signing in as a different player triggers
  // a new request, while the same player causes no further ones frame after frame.
  if (!backend || !backend->IsClientLoggedIn() || backend->PlayFabId() == deliveredFor_) return;
  deliveredFor_ = backend->PlayFabId();
  world().GetSystem<Store>()->DeliverUnconsumed(deliveredFor_);
}

void IAPManager::OnInitialized() { world().log().Info("OnInitialized: PASS"); }

void IAPManager::OnInitializeFailed(InitializationFailureReason reason) {
  world().log().Info(std::string("OnInitializeFailed InitializationFailureReason:") + InitializationFailureReasonName(reason));
}

void IAPManager::BuyPack(const std::string& pack) {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) {
    world().log().Info("Needs to be logged in: Playfab!");
    return;
  }
  BuyProductID(ProductId(pack));
}

void IAPManager::BuyProductID(const std::string& productId) {
  Log& log = world().log();
  if (!IsInitialized()) {
    log.Info("BuyProductID FAIL. Not initialized.");
    return;
  }
  auto* store = world().GetSystem<Store>();
  auto product = store->Product(productId);
  if (!product || !product->availableToPurchase) {
    log.Info("BuyProductID: FAIL. Not purchasing product, either is not found or is not available for purchase");
    return;
  }
  log.Info("Purchasing product asychronously: '" + productId + "'");
  // BuyPack, the sole caller, has already found the backend and a signed-in player, so the pointer
  // is used here without a test.
  store->InitiatePurchase(productId, world().GetSystem<GameBackend>()->PlayFabId());
}

std::string IAPManager::PackOf(const std::string& productId) const {
  // Whole ids are compared instead of cutting off the prefix, so an id with the right prefix but
  // an unknown pack still yields an empty string.
  for (auto& pack : Packs())
    if (productId == ProductId(pack)) return pack;
  return {};
}

void IAPManager::Info(const std::string& title, const std::string& message, bool ok) {
  if (infoTitle) infoTitle->text = title;
  if (infoMessage) infoMessage->text = message;
  if (imageHolder) imageHolder->sprite = ok ? amberIcon : errorIcon;
  if (infoPanel) infoPanel->SetActive(true);
}

void IAPManager::ProcessPurchase(const StorePurchaseEvent& purchase) {
  World& w = world();
  const std::string pack = PackOf(purchase.productId);
  if (pack.empty()) {
    // Not one of ours: it stays with the store (paid, so not thrown away as failed).
    w.log().Info("ProcessPurchase: FAIL. Unrecognized product: '" + purchase.productId + "'");
    Info("Error!", "Purchase failed!", false);
    return;
  }
  auto* backend = w.GetSystem<GameBackend>();
  // The insert must come last: a return for a missing login then leaves no mark and a later
  // delivery can still go through, while a second delivery of a transaction already on its way is
  // dropped here.
  if (!backend || !backend->IsClientLoggedIn() || !redeeming_.insert(purchase.transactionId).second) return;
  Ref<IAPManager> self = this;
  // Fixed before the request, since another player may be signed in when the answer arrives; the
  // purchase is consumed under the account that redeemed it.
  const std::string account = backend->PlayFabId();
  backend->RedeemReceipt(
      RedeemReceiptRequest{purchase.receipt, purchase.signature},
      [self, purchase, pack, account](const RedeemReceiptResult& r) {
        if (!self) return;
        IAPManager& me = *self.Get();
        World& world = me.world();
        // Both answers clear the mark; left in place, it would block later deliveries of this
        // transaction for as long as the manager lives.
        me.redeeming_.erase(purchase.transactionId);
        world.log().Info(r.ItemId + " bought!");
        if (auto it = r.VirtualCurrency.find("AM"); it != r.VirtualCurrency.end()) {
          // The backend's figure replaces the stored amount and is not added to it. It goes in
          // unscaled, and the key counts eighths, so 8800 would show as 1100 amber.
          world.store().SetInt(keys::TotalAmber, it->second);
          world.store().Save();
        }
        // Consuming waits until the new amount is saved on the device, so a run that ends earlier
        // leaves the transaction with the store.
        if (auto* store = world.GetSystem<Store>()) store->ConsumePurchase(purchase.transactionId, account);
        // AmberOf cuts off exactly five characters, the length of "amber"; a pack renamed to
        // something shorter than that would make substr throw.
        me.Info("Success!", "You bought " + AmberOf(pack) + " Amber!", true);
      },
      [self, purchase, account](const BackendError& e) {
        if (!self) return;
        IAPManager& me = *self.Get();
        World& world = me.world();
        me.redeeming_.erase(purchase.transactionId);
        world.log().Info(e.message);
        if (e.code == BackendErrorCode::ReceiptAlreadyUsed) {
          // Granted before (the answer was lost): the store may let it go now.
          if (auto* store = world.GetSystem<Store>()) store->ConsumePurchase(purchase.transactionId, account);
          return;
        }
        // Kept with the store and delivered again at the next start.
        me.Info("Error!", "Purchase failed!", false);
      });
}

void IAPManager::OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) {
  world().log().Info("OnPurchaseFailed: FAIL. Product: '" + productId + "', PurchaseFailureReason: " +
                     PurchaseFailureReasonName(reason));
}

void IAPManager::RestorePurchases() {
  World& w = world();
  if (!IsInitialized()) {
    w.log().Info("RestorePurchases FAIL. Not initialized.");
    return;
  }
  const PlatformKind kind = w.app().Platform();
  if (kind != PlatformKind::IPhone) {
    w.log().Info(std::string("RestorePurchases FAIL. Not supported on this platform. Current = ") + SystemName(kind));
    return;
  }
  w.log().Info("RestorePurchases started ...");
  auto* backend = w.GetSystem<GameBackend>();
  Ref<IAPManager> self = this;
  w.GetSystem<Store>()->RestoreTransactions(backend ? backend->PlayFabId() : std::string(), [self](bool result) {
    if (!self) return;
    self->world().log().Info(std::string("RestorePurchases continuing: ") + (result ? "True" : "False") +
                             ". If no further messages, no purchases available to restore.");
  });
}

}  // namespace zv
