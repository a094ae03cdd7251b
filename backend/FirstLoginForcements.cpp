/*
 * Stores -1 under LastDinoID and saves it when the key is absent; an existing choice is kept.
 */
#include "backend/FirstLoginForcements.h"

#include "core/DeviceKeys.h"
#include "platform/KeyValueStore.h"
#include "platform/World.h"

namespace zv {

void FirstLoginForcements::Awake() {
  KeyValueStore& store = world().store();
  if (store.HasKey(keys::LastDinoID)) return;
  store.SetInt(keys::LastDinoID, -1);
  store.Save();
}

}  // namespace zv
