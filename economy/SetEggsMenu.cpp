/*
 * Shows the egg slots kept on the device and sends the selected egg to the backend incubator.
 * `Start` refreshes the slots through `MainReferences` and selects the first one holding an egg,
 * and `Update` redraws everything from the slots and `SelectedSlot` on each frame. Both open
 * buttons lead to `MoveToIncubator`, whose answer updates the device store and runs `Start` again.
 * `moving_` spans the request: it hides both buttons and turns away a second move until the answer
 * arrives.
 */
#include "economy/SetEggsMenu.h"

#include <algorithm>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "platform/GameBackend.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

namespace {

constexpr float kEmptySlotAlpha = 0.392f;

}  // namespace

// The first case keeps the price from dropping to 0 near the goal. Division rounds down, so 299
// metres to go cost 1 and 300 cost 2.
int SetEggsMenu::OpenNowPrice(int remaining) { return remaining < 150 ? 1 : remaining / 150; }

void SetEggsMenu::Start() {
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  if (!mr) return;
  mr->RefreshEggSlots();
  SelectedSlot = -1;
  for (size_t n = 0; n < mr->AllEggSlots.size(); ++n)
    if (!mr->AllEggSlots[n].SlotIsFree) {
      SelectedSlot = int(n);
      break;
    }
}

// A free slot can be selected too; `Update` then shows no metres and hides both open buttons.
void SetEggsMenu::SelectSlot(int slot) {
  if (!mr || slot < 0 || slot >= int(mr->AllEggSlots.size())) return;
  SelectedSlot = slot;
}

void SetEggsMenu::Update() {
  if (!mr) return;
  const auto& slots = mr->AllEggSlots;
  // Stops at the shorter of the two lists, so the scene may hold more or fewer images than there
  // are slots.
  for (size_t n = 0; n < SlotImages.size() && n < slots.size(); ++n) {
    if (Image* img = SlotImages[n].Get()) {
      const bool held = !slots[n].SlotIsFree;
      // `CurrentEggID` is used as an index into `AllEggs` just for held slots.
      img->sprite = held ? mr->AllEggs[size_t(slots[n].CurrentEggID)].EggImageSprite : StandardEggImage;
      img->color.a = held ? 1.f : kEmptySlotAlpha;
    }
    if (n < SlotFrames.size())
      if (Image* frame = SlotFrames[n].Get()) frame->color = int(n) == SelectedSlot ? SelectedColor : UnselectedColor;
  }
  const bool held = SelectedSlot >= 0 && SelectedSlot < int(slots.size()) && !slots[size_t(SelectedSlot)].SlotIsFree;
  int meters = 0, goal = 0;
  if (held) {
    meters = slots[size_t(SelectedSlot)].MetersToOpen;
    goal = mr->AllEggs[size_t(slots[size_t(SelectedSlot)].CurrentEggID)].MetersToOpen;
  }
  const bool ready = held && meters >= goal;
  if (MetersText) MetersText->text = held ? std::to_string(meters) + "/" + std::to_string(goal) + "m" : "";
  // The `goal > 0` test avoids a division by zero, and the clamp keeps 750 of 500 metres at full
  // width.
  if (Bar) Bar->transform().SetLocalScale({held && goal > 0 ? std::clamp(float(meters) / float(goal), 0.f, 1.f) : 0.f, 1, 1});
  if (OpenButton) OpenButton->SetActive(ready && !moving_);
  if (OpenNowButton) OpenNowButton->SetActive(held && !ready && !moving_);
  if (PriceText && held && !ready)
    PriceText->text = "open now  " + std::to_string(OpenNowPrice(goal - meters)) + " <sprite=\"Amber\" index=0>";
}

void SetEggsMenu::OpenEgg() { MoveToIncubator(); }

void SetEggsMenu::OpenNow() { MoveToIncubator(); }

void SetEggsMenu::Say(const std::string& text) {
  if (MessageText) MessageText->text = text;
  world().log().Info(text);
}

// Balances and rewards are the backend's: the egg goes to the incubator's inventory, bounded by
// its six slots, and is hatched there by the server. The device slot empties only on success.
void SetEggsMenu::MoveToIncubator() {
  if (!mr || moving_ || SelectedSlot < 0 || SelectedSlot >= int(mr->AllEggSlots.size())) return;
  const LegacyEggSlot slot = mr->AllEggSlots[size_t(SelectedSlot)];
  if (slot.SlotIsFree) return;
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) {
    Say("Sign in to take this egg to the incubator.");
    return;
  }
  moving_ = true;
  // Slot number and egg are fixed here, because the player may select another slot before the
  // answer comes.
  const int n = SelectedSlot;
  const int eggId = slot.CurrentEggID;
  Ref<SetEggsMenu> self = this;
  backend->AddIncubatorEggs(
      {{IncubatorKindOf(mr->AllEggs[size_t(eggId)])}},
      [self, n, eggId](const AddIncubatorEggsResult& r) {
        if (!self) return;
        self->moving_ = false;
        // A successful answer can still have added nothing; the device slot then keeps its egg.
        if (r.Added < 1) {
          self->Say("Full incubator!");
          return;
        }
        KeyValueStore& store = self->world().store();
        // Only the slot that was sent is emptied, and only if it still holds that egg.
        if (store.GetInt(keys::Egg(n), keys::kEmptyEggSlot) == eggId) {
          store.SetInt(keys::Egg(n), keys::kEmptyEggSlot);
          store.SetInt(keys::MeterEgg(n), 0);
        }
        // Store keys count from 1 and the answer's slots from 0. An answer with fewer slots leaves
        // the remaining keys unchanged.
        for (int k = 1; k <= keys::kIncubatorInventorySlots && k <= int(r.State.Slots.size()); ++k)
          store.SetString(keys::IncubatorInventory(k), r.State.Slots[size_t(k - 1)]);
        store.Save();
        // Selects the first slot still held, since the one just sent may now be empty.
        self->Start();
        self->Say("Your egg is in the incubator now: hatch it there.");
      },
      [self](const BackendError& e) {
        if (!self) return;
        self->moving_ = false;
        self->world().log().Error(e.GenerateErrorReport());
        self->Say("The egg could not be moved. It stays here.");
      });
}

void EggSlot::Select() {
  if (menu) menu->SelectSlot(index);
}

}  // namespace zv
