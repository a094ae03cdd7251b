/*
 * Runs the egg incubator: it reads the eggs and metres from the backend, shows them in the slots
 * and keeps a device copy that runs can use. Opening the panel starts a read and a repeating
 * refresh; closing it stops the refresh and resets the per-opening flags. Moves, hatchings, added
 * eggs and run metres go out as requests, and their answers carry a whole incubator state that
 * Apply puts on the slots and the device. The count of open requests holds back the refresh and
 * the open button, so an older read is less likely to cover a newer change.
 */
#include "economy/IncubatorManager.h"

#include <algorithm>
#include <charconv>

#include "core/DeviceKeys.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

namespace {

// OnPanelOpened already reads at once, so this delay only concerns the first repeat.
constexpr double kFirstUpdateSeconds = 5;
constexpr double kUpdateSeconds = 3;
constexpr int kMaxMetersPerRun = 20000;  // what the backend takes from one run
constexpr const char* kIncubatorPlace = "INC_BASE_EGG";

// Null both when there is no backend and when there is one without a login, so callers need a
// single test.
GameBackend* SignedIn(World& w) {
  auto* backend = w.GetSystem<GameBackend>();
  return backend && backend->IsClientLoggedIn() ? backend : nullptr;
}

// The whole text must be a positive number: "120" gives 120, while "120m", "-5", an empty text and
// a number too large for int give 0.
int ParseMeters(const std::string& text) {
  int v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && v > 0 ? v : 0;
}

}  // namespace

void IncubatorManager::Awake() {
  // An instance that cannot claim the role stops here and creates no eggs.
  if (!world().ClaimSingleton(this)) return;
  std::string error;
  for (const EggKind& k : LoadEggKinds(EggKindsPath(), error)) {
    // There is one DinoEgg object per kind, and the slots point to it. Its currentMeters therefore
    // belongs to the kind and not to a slot, which is why it is reset when an egg is put in or
    // hatched.
    GameObject* o = world().CreateObject(k.eggName, &transform());
    auto* egg = o->AddComponent<DinoEgg>();
    egg->eggName = k.eggName;
    egg->eggInfo = k.eggInfo;
    egg->goalMeters = k.goalMeters;
    egg->contains = k.contains;
    egg->eggSprite = Sprite::File("eggs/" + k.sprite + ".svg");
    kinds_.push_back(egg);
  }
  if (!error.empty()) world().log().Error("Egg kinds: " + error);
  // The first kind in the file is the one that eggs from the pockets become.
  if (!kinds_.empty()) eggToAdd = kinds_.front();
}

// A name that no kind has gives null, which Apply treats as an empty slot.
DinoEgg* IncubatorManager::Kind(const std::string& name) {
  for (auto& k : kinds_)
    if (k && k->eggName == name) return k.Get();
  return nullptr;
}

bool IncubatorManager::DeviceInventoryFull(World& world) {
  // A key that was never written counts as empty, so a new device is not reported as full.
  for (int k = 1; k <= keys::kIncubatorInventorySlots; ++k)
    if (world.store().GetString(keys::IncubatorInventory(k), std::string(keys::kEmptyIncubatorSlot)) == keys::kEmptyIncubatorSlot)
      return false;
  return true;
}

int IncubatorManager::EarlyPrice(int goalMeters, int currentMeters) {
  // One amber per started 100 metres, at least one. With 650 metres left, (650 + 99) / 100 gives
  // 7; with 700 left it is still 7, with 701 it is 8.
  return std::max(1, (goalMeters - currentMeters + 99) / 100);
}

// ------------------------------------------------------------------ opening and reading

void IncubatorManager::OnPanelOpened() {
  open_ = true;
  ShowLoadingPanel(true);
  if (!SignedIn(world())) return;  // the loading panel stays: nothing to show without the backend
  ShowOfflinePanel(false);
  ReadIncubator();
  ScheduleRepeating("Updater", kFirstUpdateSeconds, kUpdateSeconds, [this] { Updater(); });
}

void IncubatorManager::OnPanelClosed() {
  open_ = false;
  CancelSchedule("Updater");
  // The next opening shows the loading panel until a new answer sets this again.
  gotEggs = false;
  AddedPocketEggs = false;
  // Cleared even if a read is still pending, so that reopening the panel can send a fresh one.
  alreadyGatheringInfos = false;
  selectedEgg = {};
  selectedEggSlot = {};
}

// The device copies stay as they are until the backend has answered: a failed read must not
// leave a run believing the inventory is empty.
void IncubatorManager::ReadIncubator() {
  GameBackend* backend = SignedIn(world());
  if (!backend || alreadyGatheringInfos) return;
  alreadyGatheringInfos = true;
  Ref<IncubatorManager> self = this;
  backend->GetUserData(
      {},
      [self](const GetUserDataResult& r) {
        if (!self) return;
        self->alreadyGatheringInfos = false;
        self->world().log().Info("Got Egg data:");
        self->ApplyUserData(r);
        // Update hides the loading panel once this is set.
        self->gotEggs = true;
        // Done once per opening, and only after a read has succeeded.
        if (!self->AddedPocketEggs) self->AddPocketEggs();
      },
      [self](const BackendError& e) {
        if (!self) return;
        self->alreadyGatheringInfos = false;
        self->world().log().Error("Got error retrieving user data: " + e.GenerateErrorReport());
      });
}

void IncubatorManager::Updater() {
  // Tests for a backend as such, not for a login: being signed out does not bring up this panel.
  ShowOfflinePanel(world().GetSystem<GameBackend>() == nullptr);
  // A read sent while a change is on its way could return the state from before it and undo what
  // the slots show.
  if (uploading || requestsInFlight_ > 0) return;
  if (skipUpdaterOneTurn) {
    skipUpdaterOneTurn = false;
    return;
  }
  ReadIncubator();
}

void IncubatorManager::ApplyUserData(const GetUserDataResult& r) {
  // A key missing from the answer means an empty place, so a new account gives an empty incubator.
  auto value = [&](const std::string& key) {
    auto it = r.Data.find(key);
    return it == r.Data.end() ? std::string(keys::kEmptyIncubatorSlot) : it->second.Value;
  };
  IncubatorState state;
  state.Incubator = value(kIncubatorPlace);
  if (auto it = r.Data.find("INC1METERS"); it != r.Data.end()) state.Meters = ParseMeters(it->second.Value);
  for (int k = 1; k <= keys::kIncubatorInventorySlots; ++k) state.Slots.push_back(value(keys::IncubatorInventory(k)));
  Apply(state);
}

// What the backend says, onto the slots and the device copies.
void IncubatorManager::Apply(const IncubatorState& state) {
  KeyValueStore& store = world().store();
  DinoEgg* incubated = Kind(state.Incubator);
  // Example: 1200 metres for an egg with a goal of 1000 become 1000, and a negative count becomes
  // 0.
  if (incubated) incubated->currentMeters = std::clamp(state.Meters, 0, incubated->goalMeters);  // at its own goal
  if (IncubatorSlotStandard) IncubatorSlotStandard->dinoEgg = incubated;
  // The device gets the name only if the kind is known here; otherwise it is stored as empty with
  // 0 metres.
  store.SetString(keys::INC_BASE_EGG, incubated ? state.Incubator : std::string(keys::kEmptyIncubatorSlot));
  store.SetInt(keys::INC_BASE_EGG_METERS, incubated ? incubated->currentMeters : 0);
  // Places are numbered from 1 and the vectors from 0. A state with fewer places leaves the
  // remaining device keys and slots as they were.
  for (int k = 1; k <= keys::kIncubatorInventorySlots && k <= int(state.Slots.size()); ++k) {
    DinoEgg* egg = Kind(state.Slots[size_t(k - 1)]);
    store.SetString(keys::IncubatorInventory(k), egg ? egg->eggName : std::string(keys::kEmptyIncubatorSlot));
    if (size_t(k - 1) < EggSlots.size() && EggSlots[size_t(k - 1)]) EggSlots[size_t(k - 1)]->dinoEgg = egg;
  }
  store.Save();
  // The selected slot may have lost its egg through this state; dropping the selection also clears
  // the texts and disables the buttons.
  if (selectedEggSlot && !selectedEggSlot->dinoEgg) SelectEggSlot(nullptr);
}

// The eggs of runs go into free slots; those that find none stay in the pockets for later.
void IncubatorManager::AddPocketEggs() {
  // Set before the checks, so a failed or needless attempt is not repeated until the panel has
  // been closed and opened again.
  AddedPocketEggs = true;
  GameBackend* backend = SignedIn(world());
  const int pockets = world().store().GetInt(keys::EGGS_IN_POCKETS, 0);
  if (!backend || pockets <= 0 || !eggToAdd) return;
  AddIncubatorEggsRequest request;
  // At most 100 eggs per request: with 250 in the pockets, 100 are offered and at least 150 stay.
  request.Eggs.assign(size_t(std::min(pockets, 100)), eggToAdd->eggName);
  ++requestsInFlight_;
  Ref<IncubatorManager> self = this;
  backend->AddIncubatorEggs(
      request,
      [self](const AddIncubatorEggsResult& r) {
        if (!self) return;
        --self->requestsInFlight_;
        KeyValueStore& store = self->world().store();
        // Takes off only what found a place: 5 in the pockets and 3 added leaves 2. The count is
        // read again because it may have changed since the request went out.
        store.SetInt(keys::EGGS_IN_POCKETS, std::max(0, store.GetInt(keys::EGGS_IN_POCKETS, 0) - r.Added));
        store.Save();
        self->Apply(r.State);
        if (r.Added > 0) self->ShowEggsAddedWindow(r.Added);
      },
      [self](const BackendError& e) {
        if (!self) return;
        --self->requestsInFlight_;
        self->world().log().Error(e.GenerateErrorReport());
      });
}

// ------------------------------------------------------------------ every frame

void IncubatorManager::Update() {
  if (standardIncubator) standardIncubator->SetActive(true);
  // Level 1 shows the middle incubator alone, level 2 adds the left one and level 3 the right one
  // too.
  if (leftIncubator) leftIncubator->SetActive(incubatorLevel == 2 || incubatorLevel == 3);
  if (rightIncubator) rightIncubator->SetActive(incubatorLevel == 3);
  if (open_ && gotEggs) ShowLoadingPanel(false);
}

void IncubatorManager::LateUpdate() {
  DinoEgg* egg = IncubatorSlotStandard ? IncubatorSlotStandard->dinoEgg.Get() : nullptr;
  // Worked out anew each frame; openEgg and openEggButtonAction rely on this value.
  openable = egg && egg->currentMeters >= egg->goalMeters;
  if (!OpenEggButton) return;
  const bool early = egg && !openable;
  std::string label = "open";
  // The price falls as metres are added: an egg at 350 of 1000 metres shows 7, at 950 it shows 1.
  if (early) label = "open for " + std::to_string(EarlyPrice(egg->goalMeters, egg->currentMeters)) + "  <sprite=\"Amber\" index=0>";
  // Off without an egg, and while a request is open, so a second press cannot send another
  // hatching.
  OpenEggButton->SetInteractable(egg && requestsInFlight_ == 0);
  if (OpenEggButtonText) OpenEggButtonText->text = label;
  if (OpenEggButtonImage) OpenEggButtonImage->SetEnabled(!early);
  if (OpenEggWithAmberButtonImage) OpenEggWithAmberButtonImage->SetEnabled(early);
}

// ------------------------------------------------------------------ the player's actions

void IncubatorManager::SelectEggSlot(DinoEggSlot* slot) {
  // A null slot means no selection: the texts become empty and the trash and breed buttons go off.
  selectedEggSlot = slot;
  selectedEgg = slot ? slot->dinoEgg.Get() : nullptr;
  DinoEgg* egg = selectedEgg.Get();
  if (eggName) eggName->text = egg ? egg->eggName : "";
  if (eggInfo) eggInfo->text = egg ? egg->eggInfo : "";
  if (TrashEggButton) TrashEggButton->SetInteractable(egg != nullptr);
  // Breeding needs an egg from an inventory slot and a free standard incubator.
  if (BreedEggButton)
    BreedEggButton->SetInteractable(egg && slot && !slot->isIncubatorSlot && IncubatorSlotStandard && !IncubatorSlotStandard->dinoEgg);
}

// The name the backend knows the slot by. It is empty for no slot and for the side incubators, and
// RemoveEggFromInventory does nothing in that case.
std::string IncubatorManager::PlaceOf(const DinoEggSlot* slot) const {
  if (!slot) return {};
  if (slot->isIncubatorSlot) return slot == IncubatorSlotStandard.Get() ? kIncubatorPlace : "";
  return keys::IncubatorInventory(slot->index);
}

void IncubatorManager::OnClickBreed() {
  // The selection is dropped afterwards, because AddEggToIncubator uses it to pick the slot the
  // egg comes from.
  if (DinoEgg* egg = selectedEgg.Get()) AddEggToIncubator(egg);
  SelectEggSlot(nullptr);
}

void IncubatorManager::BreedEgg(DinoEgg* egg) { AddEggToIncubator(egg); }

void IncubatorManager::AddEggToIncubator(DinoEgg* egg) {
  if (!egg || !IncubatorSlotStandard || IncubatorSlotStandard->dinoEgg) return;
  // The selected slot if it holds this egg, else the first slot that does.
  DinoEggSlot* from = selectedEggSlot && selectedEggSlot->dinoEgg.Get() == egg && !selectedEggSlot->isIncubatorSlot
                          ? selectedEggSlot.Get()
                          : nullptr;
  // Two slots can point to the same egg object, so the search keeps the first match and ignores
  // the rest.
  for (auto& s : EggSlots)
    if (!from && s && s->dinoEgg.Get() == egg) from = s.Get();
  if (!from) return;
  // Shown at once; the backend's answer (or a re-read after a refusal) settles it.
  IncubatorSlotStandard->dinoEgg = egg;
  // The egg object is shared by its kind and may still hold metres from an earlier breeding.
  egg->currentMeters = 0;
  from->dinoEgg = {};
  // PlaceOf depends on the slot and not on its content, so emptying the slot first does no harm.
  Move(PlaceOf(from), kIncubatorPlace);
}

// Shows nothing in advance: the egg appears when the answer's state is applied.
void IncubatorManager::AddEggToInventory(DinoEgg* egg) {
  GameBackend* backend = SignedIn(world());
  if (!egg || !backend) return;
  ++requestsInFlight_;
  Ref<IncubatorManager> self = this;
  backend->AddIncubatorEggs(
      {{egg->eggName}},
      [self](const AddIncubatorEggsResult& r) {
        if (!self) return;
        --self->requestsInFlight_;
        self->Apply(r.State);
      },
      [self](const BackendError& e) {
        if (!self) return;
        --self->requestsInFlight_;
        self->world().log().Error(e.GenerateErrorReport());
      });
}

void IncubatorManager::OnClickTrashEgg() {
  RemoveEggFromInventory(selectedEggSlot.Get());
  SelectEggSlot(nullptr);
}

void IncubatorManager::RemoveEggFromInventory(DinoEggSlot* slot) {
  if (!slot || !slot->dinoEgg || PlaceOf(slot).empty()) return;
  slot->dinoEgg = {};
  Move(PlaceOf(slot), "");
}

void IncubatorManager::openEgg() {
  // The free way: it needs a reached goal and no other request under way.
  if (openable && requestsInFlight_ == 0) Hatch(false, 0);
}

void IncubatorManager::Move(const std::string& from, const std::string& to) {
  GameBackend* backend = SignedIn(world());
  if (!backend) return;
  ++requestsInFlight_;
  Ref<IncubatorManager> self = this;
  backend->MoveIncubatorEgg(
      {from, to},
      [self](const IncubatorState& s) {
        if (!self) return;
        --self->requestsInFlight_;
        // The answer already carries the new state, so the next refresh has nothing to add and is
        // left out.
        self->skipUpdaterOneTurn = true;
        self->Apply(s);
      },
      [self](const BackendError& e) {
        if (!self) return;
        --self->requestsInFlight_;
        self->world().log().Error(e.GenerateErrorReport());
        self->ReadIncubator();  // undo what was shown
      });
}

void IncubatorManager::openEggButtonAction() {
  DinoEgg* egg = IncubatorSlotStandard ? IncubatorSlotStandard->dinoEgg.Get() : nullptr;
  // Tested here as well as through the button, whose state is only refreshed in LateUpdate.
  if (!egg || requestsInFlight_ > 0) return;
  if (openable) openEgg();
  else OpenWithAmber(EarlyPrice(egg->goalMeters, egg->currentMeters));
}

void IncubatorManager::OpenWithAmber(int amber) {
  amber = std::max(1, amber);
  // The price counts whole ambers but the device stores smaller units, hence the factor. This only
  // spares a request that the local balance cannot cover; the backend can still answer with
  // insufficient funds.
  if (world().store().GetInt(keys::PlayfabAmber, 0) < amber * keys::kAmberUnit) {
    noMoneyEvent.Invoke();
    return;
  }
  Hatch(true, amber);
}

// The backend checks the goal or takes the price, rolls the egg and grants the content in one
// step; what it answers is what the hatch panel shows.
void IncubatorManager::Hatch(bool withAmber, int price) {
  GameBackend* backend = SignedIn(world());
  if (!backend) return;
  world().log().Info("Hatching");
  ++requestsInFlight_;
  Ref<IncubatorManager> self = this;
  backend->HatchIncubatorEgg(
      {withAmber, price},
      [self, withAmber](const HatchIncubatorEggResult& r) {
        if (!self) return;
        --self->requestsInFlight_;
        Log& log = self->world().log();
        if (withAmber && r.AmberCharged > 0) {
          auto am = r.VirtualCurrency.find("AM");
          log.Info("New balance: " + std::to_string(am == r.VirtualCurrency.end() ? 0 : am->second) + " AM");
        }
        log.Info("Granting Items");
        log.Info("Granting: " + std::to_string(r.Amount) + " " + r.Key);
        // StoreBalances does not save by itself; the Save below writes the balances and the
        // dinosaur keys together.
        self->StoreBalances(r.VirtualCurrency);
        KeyValueStore& store = self->world().store();
        for (const ItemInstance& item : r.Granted)
          if (item.CatalogVersion == "All_Dinosaurs") store.SetInt(item.ItemId, 1);  // "DINO1" ... unlocks it here too
        store.Save();
        // Must come before Apply, which may empty the slot and sets metres only for the egg in the
        // new state. Otherwise the hatched kind would keep its old metres.
        if (DinoEgg* egg = self->IncubatorSlotStandard ? self->IncubatorSlotStandard->dinoEgg.Get() : nullptr) egg->currentMeters = 0;
        self->Apply(r.State);
        self->ShowHatchPanel(r.Amount, r.Shown);
      },
      [self, withAmber](const BackendError& e) {
        if (!self) return;
        --self->requestsInFlight_;
        if (withAmber) self->world().log().Error("Currency rebalancing failed");
        self->world().log().Error(e.GenerateErrorReport());
        if (e.code == BackendErrorCode::InsufficientFunds) self->noMoneyEvent.Invoke();
        // After a refusal the slots and metres are read again, so the panel returns to what the
        // backend holds.
        self->ReadIncubator();
      });
}

// A currency missing from the answer keeps its stored balance instead of dropping to 0.
void IncubatorManager::StoreBalances(const std::map<std::string, int>& balances) {
  KeyValueStore& store = world().store();
  if (auto it = balances.find("EM"); it != balances.end()) store.SetInt(keys::PlayfabEmeralds, it->second);
  if (auto it = balances.find("AM"); it != balances.end()) store.SetInt(keys::PlayfabAmber, it->second);
}

// ------------------------------------------------------------------ metres

void IncubatorManager::AddMeterstoCurrentEggs(int meters) {
  DinoEgg* standard = IncubatorSlotStandard ? IncubatorSlotStandard->dinoEgg.Get() : nullptr;
  // Without an egg in the standard incubator nothing is fed, whatever the side incubators hold.
  if (!standard) return;
  auto feed = [meters](DinoEggSlot* s) {
    // Stops at the goal: 950 of 1000 plus 100 metres gives 1000.
    if (s && s->dinoEgg) s->dinoEgg->currentMeters = std::min(s->dinoEgg->goalMeters, s->dinoEgg->currentMeters + meters);
  };
  // The cases fall through on purpose: level 3 feeds right, left and standard, level 2 left and
  // standard, level 1 only standard.
  switch (incubatorLevel) {
    case 3: feed(IncubatorSlotRight.Get()); [[fallthrough]];
    case 2: feed(IncubatorSlotLeft.Get()); [[fallthrough]];
    case 1: feed(IncubatorSlotStandard.Get()); break;
    default: world().log().Error("Level out of bounds!");
  }
}

// An increment, never a total: the backend adds what one run can hold and stops at the goal, so
// two devices or a stale copy cannot wind the progress back.
void IncubatorManager::AddRunMeters(int meters) {
  // Counts the call even when the run brought no metres.
  ++RunsAdded;
  if (meters <= 0) return;
  KeyValueStore& store = world().store();
  // Added to the device copy first, so the progress shows without a login; if the backend answers,
  // Apply replaces it with the backend's count.
  int total = store.GetInt(keys::INC_BASE_EGG_METERS, 0) + meters;
  if (DinoEgg* egg = Kind(store.GetString(keys::INC_BASE_EGG, std::string(keys::kEmptyIncubatorSlot)))) {
    // The limit needs a known egg; without one the sum is stored as it is.
    total = std::min(total, egg->goalMeters);
    egg->currentMeters = total;
  }
  store.SetInt(keys::INC_BASE_EGG_METERS, total);
  store.Save();
  GameBackend* backend = SignedIn(world());
  if (!backend) return;
  Ref<IncubatorManager> self = this;
  // Only the sent amount is capped: a run of 25000 metres reports 20000.
  backend->AddIncubatorMeters(
      {std::min(meters, kMaxMetersPerRun)},
      [self](const IncubatorState& s) {
        if (self) self->Apply(s);
      },
      [self](const BackendError& e) {
        if (self) self->world().log().Error(e.GenerateErrorReport());
      });
}

// ------------------------------------------------------------------ panels

void IncubatorManager::ShowHatchPanel(int amount, const std::string& content) {
  if (infoTitle) infoTitle->text = "Your Egg was hatching!";
  if (gainText) gainText->text = "You got: " + std::to_string(amount) + " " + content + " from hatching the egg!";
  if (gainImage) {
    // A content name that matches none of the cases keeps the default picture.
    const Sprite* s = &defaultGainImage;
    if (content == "Emeralds") s = &emeraldImage;
    else if (content == "Amber") s = &amberImage;
    else if (content == "Triceratops") s = &TrizeraImage;
    else if (content == "Brachiosaurus") s = &BrachioImage;
    else if (content == "Euplo") s = &EuploImage;
    else if (content == "Para") s = &ParaImage;
    gainImage->sprite = *s;
  }
  if (hatchPanel) hatchPanel->SetActive(true);
  if (IncubatorSlotStandard) IncubatorSlotStandard->dinoEgg = {};
}

// Uses the same panel, texts and picture as a hatching, so the later of the two messages replaces
// the earlier one.
void IncubatorManager::ShowEggsAddedWindow(int amount) {
  if (infoTitle) infoTitle->text = std::to_string(amount) + " Eggs were added!";
  if (gainText) gainText->text = std::to_string(amount) + " Eggs added to inventory!";
  if (gainImage && eggToAdd) gainImage->sprite = eggToAdd->eggSprite;
  if (hatchPanel) hatchPanel->SetActive(true);
}

void IncubatorManager::HideHatchPanel() {
  if (hatchPanel) hatchPanel->SetActive(false);
}

void IncubatorManager::ShowLoadingPanel(bool on) {
  if (LoadingPanel) LoadingPanel->SetActive(on);
}

void IncubatorManager::ShowOfflinePanel(bool on) {
  if (OfflinePanel) OfflinePanel->SetActive(on);
}

// Ties the manager to the panel's visibility: enabling and disabling this component opens and
// closes the session, and without a manager nothing happens.
void IncubatorPanelHook::OnEnable() {
  if (auto& inc = world().Instance<IncubatorManager>()) inc->OnPanelOpened();
}

void IncubatorPanelHook::OnDisable() {
  if (auto& inc = world().Instance<IncubatorManager>()) inc->OnPanelClosed();
}

}  // namespace zv
