/*
 * Polls for a signed-in backend and, once per sign-in, requests two stores and logs the EM price
 * of their items. The fetched flag turns later runs of Check into no-ops until a run finds the
 * player signed out.
 */
#include "economy/PlayFabShopHandler.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "platform/World.h"

namespace zv {

void PlayFabShopHandler::Awake() { world().ClaimSingleton(this); }

void PlayFabShopHandler::Start() { ScheduleRepeating("Check", 1, 10, [this] { Check(); }); }

void PlayFabShopHandler::Check() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) {
    fetched = false;  // signed out: fetch again after the next sign-in
    return;
  }
  if (fetched) return;
  // Set before the replies arrive, so a slow reply does not cause a second request.
  fetched = true;
  // The callbacks hold the world, not this component, so they do not need the handler when a reply
  // comes.
  World* w = &world();
  for (std::string_view store : {names::rot_shop, names::normal_shop}) {
    backend->GetStoreItems(
        GetStoreItemsRequest{std::string(names::All_Items), std::string(store)},
        [w](const GetStoreItemsResult& r) {
          for (const StoreItem& item : r.Store) {
            auto em = item.VirtualCurrencyPrices.find(std::string(names::EM));
            // An item without an EM price is logged with 0.
            w->log().Info(r.StoreId + ": " + item.ItemId + ": " +
                          std::to_string(em == item.VirtualCurrencyPrices.end() ? 0 : em->second));
          }
        },
        [w](const BackendError&) { w->log().Error("Store error!"); });
  }
}

}  // namespace zv
