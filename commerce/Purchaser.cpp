/*
 * Polls until the store is ready, then once hides the unavailable panels and fills in the prices;
 * button presses turn an amber amount into a pack for IAPManager to buy.
 */
#include "commerce/Purchaser.h"

#include <cstdio>

#include "commerce/CommerceSettings.h"
#include "commerce/IAPManager.h"
#include "core/MainReferences.h"
#include "platform/Log.h"
#include "platform/Store.h"

namespace zv {

namespace {
// Must keep the order of IAPManager::Packs(), because BuyAmber uses the index found here to pick
// the pack: 1100 sits at index 2 and buys Packs()[2], "amber1100".
constexpr std::array<int, 6> kAmounts = {180, 500, 1100, 3000, 6500, 14000};
}

void Purchaser::Update() {
  if (IAPAvailable) return;
  IAPManager* iap = IAPManager::instance(world()).Get();
  auto* store = world().GetSystem<Store>();
  if (!iap || !store || !store->IsInitialized()) return;
  for (auto& panel : unavailablePanels)
    if (panel) panel->SetActive(false);
  IAPAvailable = true;
  const auto packs = iap->Packs();
  for (size_t i = 0; i < packs.size(); ++i) {
    auto product = store->Product(iap->ProductId(packs[i]));
    // Labels follow the same order; an unset label is passed over, and one whose product the store
    // does not know keeps its text.
    if (!priceLabels[i] || !product) continue;
    char price[32];
    std::snprintf(price, sizeof price, "%.2f", product->localizedPrice);
    priceLabels[i]->text = price;
  }
}

void Purchaser::BuyAmber(int amount) {
  World& w = world();
  if (!PlayfabIsReachable(w)) {
    if (mr) mr->StartCheckIfNoInternet();
    return;
  }
  IAPManager* iap = IAPManager::instance(w).Get();
  for (size_t i = 0; i < kAmounts.size(); ++i) {
    if (kAmounts[i] != amount) continue;
    if (iap) iap->BuyPack(iap->Packs()[i]);
    else w.log().Info("BuyProductID FAIL. Not initialized.");
    return;
  }
  w.log().Info("Amber amount not available");
}

}  // namespace zv
