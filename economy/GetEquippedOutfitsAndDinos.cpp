/*
 * Restores the worn outfit and the chosen dinosaur from the backend to the device. Enabling starts
 * two routines: one sorts the content's records into hats and weapons, the other waits for the
 * sign-in and then asks for the data once. GetDataOutfits reads the inventory before the user
 * data, because the ownership checks in Wear and EquipDino use the stored inventory. Restore then
 * applies the four values, and at the end the menu figure is redrawn from the result.
 */
#include "economy/GetEquippedOutfitsAndDinos.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "economy/ContentHolder.h"
#include "economy/OutfitSystem.h"
#include "economy/PlayerMenuDummy.h"
#include "platform/World.h"

namespace zv {

GetEquippedOutfitsAndDinos* GetEquippedOutfitsAndDinos::instance(World& world) {
  return world.Instance<GetEquippedOutfitsAndDinos>().Get();
}

void GetEquippedOutfitsAndDinos::Awake() {
  auto& slot = world().Instance<GetEquippedOutfitsAndDinos>();
  // The first one to wake takes the slot; a later one leaves it alone while the first exists.
  if (!slot) slot = this;
}

void GetEquippedOutfitsAndDinos::OnEnable() {
  StartRoutine("Collect", CollectIE());
  StartRoutine("Poll", PollIE());
}

Routine GetEquippedOutfitsAndDinos::CollectIE() {
  co_await WaitForSecondsRealtime(PollInterval);
  // Emptied first, so enabling the component again rebuilds the lists from the current content.
  allhats.clear();
  allWeapons.clear();
  ContentHolder* holder = ContentHolder::Instance(world());
  if (!holder) co_return;
  for (auto& d : holder->allCustoms) {
    if (!d) continue;
    auto& list = d->eType == EquipmentType::Head ? allhats : allWeapons;
    // Compares pointers, so the same record listed twice is taken once.
    if (std::find(list.begin(), list.end(), d) == list.end()) list.push_back(d);
  }
}

Routine GetEquippedOutfitsAndDinos::PollIE() {
  while (true) {
    co_await WaitForSecondsRealtime(PollInterval);
    // Ends the routine once the request is sent. Until the sign-in, the two waits make the checks
    // come at about 0.1, 0.3 and 0.5 seconds with the default interval.
    if (PlayFabManager::SignedIn(world())) co_return GetDataOutfits();
    co_await WaitForSecondsRealtime(PollInterval);
  }
}

void GetEquippedOutfitsAndDinos::GetDataOutfits(std::function<void()> done) {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) {
    // The callback also runs when nobody is signed in, so a caller waiting on it is not left
    // hanging.
    if (done) done();
    return;
  }
  // The answers come later, when this component may be gone; the callbacks test this handle before
  // they touch it.
  Ref<GetEquippedOutfitsAndDinos> self = this;
  auto failed = [self, done](const BackendError& e) {
    if (self) self->world().log().Error(e.GenerateErrorReport());
    if (done) done();
  };
  backend->GetUserInventory(
      {},
      [self, done, failed](const GetUserInventoryResult& inventory) {
        if (!self) return;
        self->owned_ = inventory.Inventory;
        // Looked up again, since the sign-in may have ended while the inventory was on its way.
        GameBackend* b = PlayFabManager::SignedIn(self->world());
        if (!b) {
          if (done) done();
          return;
        }
        b->GetUserData(
            {},
            [self, done](const GetUserDataResult& r) {
              if (self) self->Restore(r.Data);
              if (done) done();
            },
            failed);
      },
      failed);
}

void GetEquippedOutfitsAndDinos::Restore(const std::map<std::string, UserDataRecord>& data) {
  // A key the account lacks reads as an empty text, which takes off what is worn there, or selects
  // the starter in the case of the dinosaur.
  auto value = [&](std::string_view key) {
    auto it = data.find(std::string(key));
    return it == data.end() ? std::string() : it->second.Value;
  };
  // The lists may still be empty when the answer comes before the collection.
  if (allhats.empty() && allWeapons.empty())
    if (ContentHolder* holder = ContentHolder::Instance(world()))
      for (auto& d : holder->allCustoms)
        if (d) (d->eType == EquipmentType::Head ? allhats : allWeapons).push_back(d);
  EquipCavemanHat(value(names::CavemanHat));
  EquipCavemanWeapon(value(names::CavemanWeapon));
  EquipDinoHat(value(names::DinoHat));
  EquipDino(value(names::EquippedDino));
  if (PlayerMenuDummy* dummy = PlayerMenuDummy::instance(world())) dummy->UpdateMennequinLook();
}

bool GetEquippedOutfitsAndDinos::Owns(const std::string& itemId, std::string_view catalog) const {
  // An empty catalog name matches an item from any catalog; EquipDino passes a name, so there the
  // catalog must match too.
  for (const ItemInstance& i : owned_)
    if (i.ItemId == itemId && (catalog.empty() || i.CatalogVersion == catalog)) return true;
  return false;
}

bool GetEquippedOutfitsAndDinos::Wear(const std::vector<std::shared_ptr<EquipmentData>>& list, bool onDino,
                                      const std::string& id) {
  // The same hat list serves both figures; only the key family tells the caveman's hat from the
  // dinosaur's.
  auto key = [onDino](const std::string& eID) { return onDino ? keys::DinoEquip(eID) : keys::RiderEquip(eID); };
  const bool known = std::any_of(list.begin(), list.end(), [&](auto& d) { return d && d->eID == id; });
  // Empty: nothing is worn there. An id this list lacks or the account does not own is ignored.
  if (!id.empty() && (!known || !Owns(id, {}))) {
    world().log().Warning("Outfit: ignored the worn item " + id.substr(0, 64) + ", which this account does not own");
    return false;
  }
  KeyValueStore& store = world().store();
  // Clearing the whole list before setting one key leaves at most one item worn from it, and an
  // empty id leaves none.
  for (auto& d : list)
    if (d) store.SetInt(key(d->eID), 0);
  if (!id.empty()) store.SetInt(key(id), 1);
  store.Save();
  return true;
}

// The outfit system follows what the device wears now, so the anchors show the same.
void GetEquippedOutfitsAndDinos::EquipCavemanHat(const std::string& id) {
  if (Wear(allhats, false, id)) OutfitSystem::Ensure(world()).cavemanHat = id;
}
void GetEquippedOutfitsAndDinos::EquipCavemanWeapon(const std::string& id) {
  if (Wear(allWeapons, false, id)) OutfitSystem::Ensure(world()).cavemanWeapon = id;
}
void GetEquippedOutfitsAndDinos::EquipDinoHat(const std::string& id) {
  if (Wear(allhats, true, id)) OutfitSystem::Ensure(world()).dinoHat = id;
}

// Names are compared exactly, including case: "Euoplo", "Euplo" and the third item id all give 3,
// while "euplo" gives 0.
int GetEquippedOutfitsAndDinos::DinoNumberFromName(const std::string& name) {
  static const char* const kNames[][2] = {{"Tricera", nullptr}, {"Brachio", nullptr}, {"Euoplo", "Euplo"}, {"Para", nullptr}};
  for (int n = 1; n <= 4; ++n) {
    const auto& alias = kNames[n - 1];
    if (name == alias[0] || (alias[1] && name == alias[1]) || name == keys::Dino(n)) return n;
  }
  return 0;
}

void GetEquippedOutfitsAndDinos::EquipDino(const std::string& name) {
  int number = DinoNumberFromName(name);
  if (number != 0 && !Owns(keys::Dino(number), names::All_Dinosaurs)) {
    world().log().Warning("Outfit: ignored the dinosaur " + name.substr(0, 64) + ", which this account does not own");
    // Unlike a refused hat or weapon, which leaves the old choice in place, a refused dinosaur
    // falls back to the starter.
    number = 0;
  }
  KeyValueStore& store = world().store();
  // Stored one lower than the dinosaur number: the starter becomes -1, "Tricera" 0 and "Para" 3.
  store.SetInt(keys::LastDinoID, number - 1);
  store.Save();
}

}  // namespace zv
