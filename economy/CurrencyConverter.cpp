/*
 * Buys an emerald bundle with amber on the backend and copies the returned balances to the device.
 * The buying flag spans the request: it blocks a second purchase, keeps the button disabled
 * through LateUpdate, and is cleared by either answer.
 */
#include "economy/CurrencyConverter.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/WalletSync.h"
#include "platform/World.h"

namespace zv {

void CurrencyConverter::LateUpdate() {
  if (button) button->SetInteractable(!buying);
}

void CurrencyConverter::convert11AmberTo100Emeralds() { BuyBundle("11amberToEmeralds100", 11); }

void CurrencyConverter::convert275AmberTo2500Emeralds() { BuyBundle("275amberToEmeralds2500", 275); }

void CurrencyConverter::BuyBundle(const std::string& bundleid, int price) {
  // A second click during a purchase would otherwise charge twice.
  if (buying) return;
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return;
  // Set before the request goes out, so an answer can only clear it afterwards.
  buying = true;
  if (button) button->SetInteractable(false);  // from the click on, not only from the next frame's end
  PurchaseItemRequest request;
  request.ItemId = bundleid;
  request.CatalogVersion = std::string(names::All_Items);
  request.VirtualCurrency = std::string(names::AM);
  // A price of 11 is sent as 11 * kAmberUnit.
  request.Price = price * keys::kAmberUnit;
  Ref<CurrencyConverter> self = this;
  World* w = &world();
  backend->PurchaseItem(
      request,
      [self, w, bundleid](const PurchaseItemResult& r) {
        w->log().Info(bundleid + " bought!");
        // Balances are applied before the hub is told, and both happen even if this component is
        // gone by then.
        ApplyBackendBalances(*w, r.VirtualCurrency);
        // A missing-emeralds prompt waiting on this exchange is now answered.
        if (GameObject* refs = w->Find("References"))
          if (auto* hub = refs->GetComponent<MainReferences>()) hub->AmberExchanged();
        if (self) self->buying = false;
      },
      [self, w](const BackendError& e) {
        w->log().Info(e.message);
        if (!self) return;
        self->buying = false;
        // Matched on the exact message text; other failures are only logged.
        if (e.message == "Insufficient funds" && self->notEnoughMoneyPanel) self->notEnoughMoneyPanel->SetActive(true);
      });
}

}  // namespace zv
