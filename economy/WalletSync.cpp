/*
 * Writes each balance found in a backend answer to its two device keys and saves once at the end;
 * a currency that is absent leaves its keys untouched.
 */
#include "economy/WalletSync.h"

#include "backend/BackendNames.h"
#include "core/DeviceKeys.h"
#include "platform/World.h"

namespace zv {

void ApplyBackendBalances(World& world, const std::map<std::string, int>& balances) {
  KeyValueStore& store = world.store();
  if (auto em = balances.find(std::string(names::EM)); em != balances.end()) {
    store.SetInt(keys::emeraldTotal, em->second);
    store.SetInt(keys::PlayfabEmeralds, em->second);
  }
  if (auto am = balances.find(std::string(names::AM)); am != balances.end()) {
    store.SetInt(keys::TotalAmber, am->second);
    store.SetInt(keys::PlayfabAmber, am->second);
  }
  store.Save();
}

}  // namespace zv
