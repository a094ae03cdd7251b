/*
 * Turns upgrade levels left on the device into an emerald refund and reports it on a panel. After
 * the delay, HandleRemoving reads the levels into levels_ and sends them; Refunded zeroes the
 * stored levels, takes over the new balance and opens the panel. asking_ marks a request in
 * progress and turns a second HandleRemoving away until a reply or OnDisable clears it.
 */
#include "economy/RemoveUpgrades.h"

#include "backend/PlayFabManager.h"
#include "core/MainReferences.h"
#include "economy/ItemUpgrade.h"
#include "economy/WalletSync.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

// The order here is fixed as carrot, umbrella, balloon. HandleRemoving fills the array by index
// from kItemSprites, so the two orders have to agree.
std::string RemoveUpgrades::Message(int refund, const std::array<int, 3>& levels) {
  std::string text = "You got ";
  text += std::to_string(refund);
  text += " Emeralds back!\n\nCarrot lvl: ";
  text += std::to_string(levels[0]);
  text += "\nUmbrella lvl: ";
  text += std::to_string(levels[1]);
  text += "\nBalloon lvl: ";
  text += std::to_string(levels[2]);
  return text;
}

void RemoveUpgrades::Start() {
  if (Panel) Panel->SetActive(false);
  StartRoutine("Remove", RemoveIE());
}

Routine RemoveUpgrades::RemoveIE() {
  co_await WaitForSecondsRealtime(Delay);
  HandleRemoving();
}

void RemoveUpgrades::HandleRemoving() {
  if (asking_) return;
  const KeyValueStore& store = world().store();
  UpgradesUsed = false;
  for (size_t i = 0; i < levels_.size(); ++i) {
    levels_[i] = store.GetInt(ItemUpgrade::Key(ItemUpgrade::kItemSprites[i]), 0);
    UpgradesUsed = UpgradesUsed || levels_[i] > 0;
  }
  // This is also where a start after a successful refund ends, since Refunded has set the levels
  // to 0.
  if (!UpgradesUsed) return;
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return world().log().Warning("Upgrades: not signed in; the refund waits for the next start");
  asking_ = true;
  Ref<RemoveUpgrades> self = this;
  backend->RefundItemUpgrades(
      RefundItemUpgradesRequest{{levels_.begin(), levels_.end()}},
      [self](const RefundItemUpgradesResult& r) {
        if (self) self->Refunded(r);
      },
      [self](const BackendError& e) {
        if (!self) return;
        self->asking_ = false;
        self->world().log().Error("Upgrades: the refund failed; the levels stay for the next start\n" +
                                  e.GenerateErrorReport());
      });
}

void RemoveUpgrades::Refunded(const RefundItemUpgradesResult& r) {
  asking_ = false;
  World& w = world();
  // The credit is on the backend now (or was made before): only now do the levels go.
  KeyValueStore& store = w.store();
  for (std::string_view sprite : ItemUpgrade::kItemSprites) store.SetInt(ItemUpgrade::Key(sprite), 0);
  store.Save();
  // The device levels are cleared in this case too, but the balance and the panel are left alone
  // because nothing new was credited.
  if (r.AlreadyRefunded) {
    w.log().Info("Upgrades: this account was refunded before");
    return;
  }
  ApplyBackendBalances(w, {{"EM", r.Balance}});
  if (mr) mr->emeraldTotal = r.Balance;
  calculateSpentEmeralds = r.Refunded;
  // The panel shows the levels the backend returned; if it returns fewer than three, the values
  // read from the device stay in the remaining places.
  for (size_t i = 0; i < levels_.size() && i < r.Levels.size(); ++i) levels_[i] = r.Levels[i];
  ShowPanel();
}

void RemoveUpgrades::ShowPanel() {
  if (PanelTitle) PanelTitle->text = "Upgrades removed";
  if (PanelMessage) PanelMessage->text = Message(calculateSpentEmeralds, levels_);
  if (Panel) Panel->SetActive(true);
}

}  // namespace zv
