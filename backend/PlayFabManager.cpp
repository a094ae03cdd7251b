/*
 * Sends single writes to the signed-in player's backend account and answers two questions about
 * the backend's state. Each write gets its backend from SignedIn, fills one request and passes
 * callbacks that mostly just log. Nothing is kept here between calls. The callbacks hold a plain
 * pointer to the world, so the world has to outlive the requests still pending.
 */
#include "backend/PlayFabManager.h"

#include "backend/BackendNames.h"
#include "core/DeviceKeys.h"
#include "platform/World.h"

namespace zv {

// Null stands for both a missing backend and a signed-out player, so one test covers the two
// cases.
GameBackend* PlayFabManager::SignedIn(World& world) {
  auto* backend = world.GetSystem<GameBackend>();
  return backend && backend->IsClientLoggedIn() ? backend : nullptr;
}

// An ended session (NotAuthenticated) gives false here, which is why SignInAtStart::Lost tests for
// that code separately.
bool PlayFabManager::Unreachable(const BackendError& error) {
  return error.code == BackendErrorCode::ServiceUnavailable || error.code == BackendErrorCode::RequestTimedOut;
}

void PlayFabManager::AddVirtualCurrencyToCurrentUser(World& world, const std::string& code, int amount) {
  GameBackend* backend = SignedIn(world);
  if (!backend) return;
  AddUserVirtualCurrencyRequest request;
  request.VirtualCurrency = code;
  request.Amount = amount;
  World* w = &world;
  backend->AddUserVirtualCurrency(request, [](const ModifyUserVirtualCurrencyResult&) {},
                                  [w](const BackendError& e) { w->log().Error(e.GenerateErrorReport()); });
}

// Differs from the plain add by the run's id and distance, and by the fixed currency; amount and
// distance are passed on unchecked.
void PlayFabManager::AddRunEmeralds(World& world, const std::string& runId, int amount, int runMetres) {
  GameBackend* backend = SignedIn(world);
  if (!backend) return;
  AddUserVirtualCurrencyRequest request;
  request.VirtualCurrency = std::string(names::EM);
  request.Amount = amount;
  request.RunId = runId;
  request.RunMeters = runMetres;
  World* w = &world;
  backend->AddUserVirtualCurrency(request, [](const ModifyUserVirtualCurrencyResult&) {},
                                  [w](const BackendError& e) { w->log().Error(e.GenerateErrorReport()); });
}

void PlayFabManager::purchaseItem(World& world, const std::string& id, const std::string& catalog) {
  GameBackend* backend = SignedIn(world);
  if (!backend) return;
  PurchaseItemRequest request;
  request.ItemId = id;
  request.CatalogVersion = catalog;
  request.VirtualCurrency = std::string(names::EM);
  request.Price = 0;
  World* w = &world;
  // Success is only logged. The item shows up in PlayfabStoredData with a later inventory refresh.
  backend->PurchaseItem(request, [w, id](const PurchaseItemResult&) { w->log().Info(id + " bought!"); },
                        [w](const BackendError& e) { w->log().Error(e.message); });
}

void PlayFabManager::RenameUser(World& world, const std::string& newName) {
  // Tested before anything else, so such a name is dropped without a log line.
  if (newName.find('@') != std::string::npos) return;
  GameBackend* backend = SignedIn(world);
  if (!backend) return;
  World* w = &world;
  backend->UpdateUserTitleDisplayName(
      UpdateUserTitleDisplayNameRequest{newName},
      [w, newName](const UpdateUserTitleDisplayNameResult&) {
        // Stored only once the backend has accepted the name; after a refusal the device keeps the
        // earlier one.
        w->store().SetString(keys::displayName, newName);
        w->store().Save();
      },
      [w](const BackendError& e) { w->log().Error(e.GenerateErrorReport()); });
}

void PlayFabManager::UpdateStatistic(World& world, const std::string& name, int value) {
  GameBackend* backend = SignedIn(world);
  if (!backend) return;
  UpdatePlayerStatisticsRequest request;
  // One statistic per call, although the request could hold several.
  request.Statistics.push_back({name, value});
  World* w = &world;
  backend->UpdatePlayerStatistics(request, [](const EmptyResult&) {},
                                  [w](const BackendError& e) { w->log().Error("UpdateStatistic failed.\n" + e.GenerateErrorReport()); });
}

void PlayFabManager::SetUserData(World& world, const std::string& key, const std::string& text) {
  GameBackend* backend = SignedIn(world);
  if (!backend) return;
  UpdateUserDataRequest request;
  // The request names just this key, with the text passed on as it is. SetEggData takes the same
  // path.
  request.Data[key] = text;
  World* w = &world;
  backend->UpdateUserData(request, [w](const UpdateUserDataResult&) { w->log().Info("Successfully updated user data"); },
                          [w](const BackendError& e) { w->log().Error(e.GenerateErrorReport()); });
}

}  // namespace zv
