/*
 * Moves device-only progress to the account: a routine waits for sign-in, a statistics query looks
 * for the marker, and an account without it gets the upload. Control passes from the routine to
 * backend callbacks, so checking_ stays true after the routine itself has ended, until Done clears
 * it. Each callback holds a Ref and stops if the component has gone.
 */
#include "backend/UploadOfflineInventory.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "platform/Application.h"
#include "platform/World.h"

namespace zv {

UploadOfflineInventory* UploadOfflineInventory::Find(World& world) {
  for (Component* c : world.Components())
    if (auto* u = dynamic_cast<UploadOfflineInventory*>(c); u && !u->IsDestroying()) return u;
  return nullptr;
}

void UploadOfflineInventory::Start() { UploadInventoryToServer(); }

void UploadOfflineInventory::UploadInventoryToServer() {
  // One check at a time: a second could read the marker before the first one's upload set it.
  if (checking_) return;
  checking_ = true;
  StartRoutine("Check", CheckIE());
}

UploadOfflineInventoryRequest UploadOfflineInventory::DeviceProgress() const {
  const KeyValueStore& store = world().store();
  UploadOfflineInventoryRequest request;
  // Dinosaur keys count from 1. A missing key reads as 0 and is left out, as is a value other than
  // 1.
  for (int n = 1; n <= 4; ++n)
    if (store.GetInt(keys::Dino(n), 0) == 1) request.Items.push_back({std::string(names::All_Dinosaurs), keys::Dino(n)});
  for (const std::string& id : outfitIds)
    if (store.GetInt(keys::Outfit(id), 0) == 1) request.Items.push_back({std::string(names::Returner_Items), id});
  return request;
}

Routine UploadOfflineInventory::CheckIE() {
  // The wait also comes before the first sign-in test: with a delay of 20, a player who signs in
  // after 30 s is noticed at 40 s.
  co_await WaitForSecondsRealtime(CheckDelay);
  while (!PlayFabManager::SignedIn(world())) co_await WaitForSecondsRealtime(CheckDelay);
  GameBackend* backend = PlayFabManager::SignedIn(world());
  Ref<UploadOfflineInventory> self = this;
  GetPlayerStatisticsRequest request;
  request.StatisticNames = {uploadedName};
  backend->GetPlayerStatistics(
      request,
      [self](const GetPlayerStatisticsResult& r) {
        if (!self) return;
        // A marker that is absent or holds something other than 1 leads to the upload.
        for (const StatisticValue& s : r.Statistics)
          if (s.StatisticName == self->uploadedName && s.Value == 1) return self->Done();
        self->Upload();
      },
      [self](const BackendError&) {
        // After a failed query the marker is unknown, so nothing is sent; a later
        // UploadInventoryToServer can start over.
        if (!self) return;
        self->world().log().Info("Skipped uploading inventory!");
        self->Done();
      });
}

void UploadOfflineInventory::Upload() {
  // Looked up again because the player may have signed out while the query was under way.
  GameBackend* backend = PlayFabManager::SignedIn(world());
  // Only the phone versions kept progress on the device alone.
  if (!backend || !world().app().IsMobile()) return Done();
  world().log().Info("Uploading..");
  Ref<UploadOfflineInventory> self = this;
  backend->UploadOfflineInventory(
      DeviceProgress(),
      [self](const UploadOfflineInventoryResult& r) {
        if (!self) return;
        World& w = self->world();
        for (const ItemInstance& item : r.Granted) w.log().Info(item.ItemId + " bought!");
        if (!r.AlreadyUploaded) {
          // The eggs go to the pockets, where the incubator hands them out.
          KeyValueStore& store = w.store();
          int moved = 0;
          for (int slot = 0; slot < keys::kEggSlots; ++slot) {
            if (store.GetInt(keys::Egg(slot), keys::kEmptyEggSlot) == keys::kEmptyEggSlot) continue;
            store.SetInt(keys::Egg(slot), keys::kEmptyEggSlot);
            ++moved;
          }
          // Adds to the eggs already there: 2 in the pockets and 3 filled slots give 5.
          store.SetInt(keys::EGGS_IN_POCKETS, store.GetInt(keys::EGGS_IN_POCKETS, 0) + moved);
          store.Save();
        }
        self->Done();
      },
      [self](const BackendError& e) {
        if (!self) return;
        self->world().log().Error("Skipped uploading inventory!\n" + e.GenerateErrorReport());
        self->Done();
      });
}

}  // namespace zv
