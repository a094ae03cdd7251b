/*
 * Copies the stored name and best distance into two texts, at once on enable and then every
 * SyncSeconds. Missing values show as "Guest" and 0.
 */
#include "backend/GetDisplayname.h"

#include "core/DeviceKeys.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

void GetDisplayname::OnEnable() {
  Sync();
  // Drops the schedule of an earlier enable, so repeats do not pile up.
  CancelSchedule("Sync");
  Ref<GetDisplayname> self = this;
  ScheduleRepeating("Sync", SyncSeconds, SyncSeconds, [self] {
    if (self) self->Sync();
  });
}

void GetDisplayname::Sync() {
  const KeyValueStore& store = world().store();
  if (Displayname) {
    // A name is what a player typed: shown as written.
    Displayname->richText = false;
    Displayname->text = store.GetString(keys::displayName, "Guest");
  }
  if (BestMeters) BestMeters->text = "all time best: " + std::to_string(store.GetInt(keys::highscore, 0)) + "m";
}

}  // namespace zv
