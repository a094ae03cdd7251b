// The hub's wallet: emeralds and amber on the device, kept in step with the backend, which decides
// every spend.
#include <algorithm>

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/WalletSync.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

// A negative amount is refused because subtracting it would add emeralds, and so is one above the
// device balance. The callback may be empty. It runs before this method returns when the spend is
// refused here or made offline, and otherwise once the backend has answered.
void MainReferences::SpendEmeralds(int n, std::function<void(bool)> done) {
  World& w = world();
  KeyValueStore& store = w.store();
  if (n < 0 || store.GetInt(keys::emeraldTotal, 0) < n) {
    if (done) done(false);
    return;
  }
  GameBackend* backend = PlayFabManager::SignedIn(w);
  if (!backend) {
    // Offline the device copy is the only record; the backend's refresh replaces it later.
    store.SetInt(keys::emeraldTotal, store.GetInt(keys::emeraldTotal, 0) - n);
    emeraldTotal = store.GetInt(keys::emeraldTotal, 0);
    if (done) done(true);
    return;
  }
  // The hub may be gone when the answer arrives, so it is tested before use. The device balance is
  // corrected either way, through the world pointer.
  Ref<MainReferences> self = this;
  World* wp = &w;
  backend->SubtractUserVirtualCurrency(
      {std::string(names::EM), n},
      [self, wp, done](const ModifyUserVirtualCurrencyResult& r) {
        // The balance in the answer is taken as it is. Subtracting locally would miss changes made
        // elsewhere in the meantime.
        ApplyBackendBalances(*wp, {{std::string(names::EM), r.Balance}});
        if (self) self->emeraldTotal = r.Balance;
        if (done) done(true);
      },
      [self, wp, done](const BackendError& e) {
        wp->log().Error(e.GenerateErrorReport());
        // The backend's balance is the true one: fetch it instead of keeping the device's guess.
        if (self) self->GetInventory();
        if (done) done(false);
      });
}

// True means the device balance covered the amount and the spend was started. While signed in, the
// backend can still refuse it afterwards, and with no callback passed the caller is not told.
bool MainReferences::subtractEmeralds(int n) {
  KeyValueStore& store = world().store();
  if (store.GetInt(keys::emeraldTotal, 0) < n) {
    world().log().Info("return false" + std::to_string(n));
    return false;
  }
  world().log().Info("return true: " + std::to_string(n));
  SpendEmeralds(n, nullptr);
  return true;
}

int MainReferences::AmberToEmeraldCost(int) {
  // The argument is ignored and the stored shortfall counts, so that must be set first. Division
  // rounds down: with a ratio of 10, 25 emeralds cost 2 amber, while 5 give 0, which is raised to
  // 1. A ratio of 0 skips the division.
  const int cost = EmeraldToAmberRatio == 0 ? 0 : LastRequestedEmeralds / EmeraldToAmberRatio;
  return std::max(1, cost);
}

// Despite its name this only tests whether the amber shown covers the cost. Nothing is exchanged.
bool MainReferences::ConvertAmberToEmeralds() {
  const int needed = EmeraldToAmberRatio == 0 ? 0 : LastRequestedEmeralds / EmeraldToAmberRatio;
  return keys::ShownAmber(world().store()) >= needed;
}

void MainReferences::UIConvertAmberToEmeralds() {
  if (!ConvertAmberToEmeralds()) {
    // A 2 ends the waiting routine without a retry. On the covered path the value stays 0, so the
    // routine goes on waiting.
    ConvertAmberComplete = 2;
    if (NotEnoughAmber) NotEnoughAmber->SetActive(true);
    return;
  }
  // Covered: the exchange bundles do the real exchange on the backend; the prompt stays open
  // until one is bought (AmberExchanged) or the player declines.
  if (AmberExchangePanel) AmberExchangePanel->SetActive(true);
  else ConvertAmberComplete = 2;  // nothing to exchange with: never claim it was covered
}

void MainReferences::AskToConvertAmber(int price, Ref<GameObject> panel, Ref<Text> buyText, Ref<Text> costText,
                                       std::function<void()> retry) {
  // Reset before the routine starts, since a 1 or 2 left from an earlier prompt would end the wait
  // at once.
  ConvertAmberComplete = 0;
  // Only the shortfall is asked for: a price of 100 with 70 on the device gives 30. The cost text
  // below is worked out from this field.
  LastRequestedEmeralds = price - world().store().GetInt(keys::emeraldTotal, 0);
  if (buyText) buyText->text = "Buy " + std::to_string(LastRequestedEmeralds);
  if (costText) costText->text = std::to_string(AmberToEmeraldCost(LastRequestedEmeralds));
  if (panel) panel->SetActive(true);
  RestartRoutine("WaitForAmberConversion", WaitForAmberConversion(std::move(retry)));
}

// Waits frame by frame while the state is 0. Only 1 leads to the retry.
Routine MainReferences::WaitForAmberConversion(std::function<void()> retry) {
  while (ConvertAmberComplete == 0) co_await WaitForEndOfFrame();
  if (ConvertAmberComplete == 2) co_return;
  if (ConvertAmberComplete != 1) {
    world().log().Info("Main references not responsive");
    co_return;
  }
  // Covered by a real exchange: the purchase starts again from its balance refresh.
  if (retry) retry();
}

// Counts only while the state is 0, so a prompt already given up is not revived. The waiting
// routine sees the 1 and runs the retry.
void MainReferences::AmberExchanged() {
  if (ConvertAmberComplete != 0) return;
  LastRequestedEmeralds = 0;
  ConvertAmberComplete = 1;
}

void MainReferences::AddAmber(int amber) { keys::AddAmber(world().store(), amber); }

// Only logs. No balance changes here.
void MainReferences::BuyAmber(int amount) {
  world().log().Info("Amber packs come with the store purchases (" + std::to_string(amount) + ")");
}

void MainReferences::addEmeraldsEggWithoutDino() {
  KeyValueStore& store = world().store();
  // The sum starts from the field, not the stored value, so the field has to be current when this
  // is called.
  emeraldTotal += LastEggEmeralds;
  store.SetInt(keys::emeraldTotal, emeraldTotal);
}

void MainReferences::addAmberEggWithoutDino() {
  KeyValueStore& store = world().store();
  // Amber is stored in units, kAmberUnit of them to one amber, so a bare 1 must not be added here.
  store.SetInt(keys::TotalAmber, store.GetInt(keys::TotalAmber, 0) + keys::kAmberUnit);
}

void MainReferences::addAmber5EggWithoutDino() {
  KeyValueStore& store = world().store();
  store.SetInt(keys::TotalAmber, store.GetInt(keys::TotalAmber, 0) + 5 * keys::kAmberUnit);
}

// Reads the device copy again first, so the field and both texts agree.
void MainReferences::UpdateBankUI() {
  emeraldTotal = world().store().GetInt(keys::emeraldTotal, 0);
  const std::string bank = "Bank: " + std::to_string(emeraldTotal);
  for (auto* t : {emeraldTotalText.Get(), emeraldTotalTextOutline.Get()})
    if (t) t->text = bank;
}

// StateCurrency stays 0 until an answer has been stored. When signed out or after an error it
// remains 0 and the internet check starts instead.
void MainReferences::GetInventory() {
  StateCurrency = 0;
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) {
    StartCheckIfNoInternet();
    return;
  }
  Ref<MainReferences> self = this;
  backend->GetUserInventory(
      {},
      [self](const GetUserInventoryResult& r) {
        // Without the hub the whole answer is dropped, because the world is reached through it.
        if (!self) return;
        World& w = self->world();
        // A currency missing from the answer reads as 0. For emeralds that 0 is stored, whereas
        // the amber copy is only replaced when the answer names it.
        auto value = [&](std::string_view code) {
          auto it = r.VirtualCurrency.find(std::string(code));
          return it == r.VirtualCurrency.end() ? 0 : it->second;
        };
        w.log().Info("Actual Emeralds " + std::to_string(w.store().GetInt(keys::emeraldTotal, 0)));
        w.log().Info("AMBER: " + std::to_string(value(names::AM)));
        w.log().Info("Emeralds: " + std::to_string(value(names::EM)));
        w.store().SetInt(keys::PlayfabEmeralds, value(names::EM));
        w.store().SetInt(keys::emeraldTotal, value(names::EM));
        self->emeraldTotal = value(names::EM);
        // The amber copy too: skins and early egg openings check it next.
        if (r.VirtualCurrency.count(std::string(names::AM))) ApplyBackendBalances(w, {{std::string(names::AM), value(names::AM)}});
        // Set after the balances are written, so whoever sees 1 reads the new values.
        self->StateCurrency = 1;
        for (const ItemInstance& i : r.Inventory) w.log().Info("Items (" + i.DisplayName + "): " + i.ItemInstanceId);
      },
      [self](const BackendError&) {
        if (self) self->StartCheckIfNoInternet();
      });
}

}  // namespace zv
