/*
 * Polls the backend for the player's balances, shows them and passes them to
 * `ApplyBackendBalances` for the device store. A tick does nothing while signed out or while an
 * earlier request is unanswered.
 */
#include "economy/ShowCurrencies.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "economy/WalletSync.h"
#include "platform/World.h"

namespace zv {

void ShowCurrencies::Start() { ScheduleRepeating("GettingVCs", 1, 1, [this] { GettingVCs(); }); }

void ShowCurrencies::GettingVCs() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend || asking_) return;
  // Both callbacks must clear this again, or polling would stop for good.
  asking_ = true;
  Ref<ShowCurrencies> self = this;
  backend->GetUserInventory(
      {},
      [self](const GetUserInventoryResult& r) {
        if (!self) return;
        self->asking_ = false;
        auto value = [&](std::string_view code) {
          auto it = r.VirtualCurrency.find(std::string(code));
          // A currency missing from the answer counts as 0, and that 0 is also written to the
          // store.
          return it == r.VirtualCurrency.end() ? 0 : it->second;
        };
        self->SettingVCs(value(names::EM), value(names::AM));
      },
      [self](const BackendError&) {
        if (self) self->asking_ = false;
      });
}

void ShowCurrencies::SettingVCs(int em, int am) {
  if (EmeraldAmount) EmeraldAmount->text = std::to_string(em);
  // Just the label is rounded: 20 units show as 2, while the store receives 20.
  if (AmberAmount) AmberAmount->text = std::to_string(am / keys::kAmberUnit);
  ApplyBackendBalances(world(), {{std::string(names::EM), em}, {std::string(names::AM), am}});
}

}  // namespace zv
