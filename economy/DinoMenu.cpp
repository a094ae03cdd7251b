/*
 * Sets each object's visibility from the device flags when enabled; a flag set later shows only
 * after another refresh.
 */
#include "economy/DinoMenu.h"

#include "core/DeviceKeys.h"
#include "platform/World.h"

namespace zv {

void DinoMenu::RefreshAvailableDinos() {
  const KeyValueStore& store = world().store();
  for (size_t n = 0; n < DinoShopObjects.size(); ++n)
    if (GameObject* o = DinoShopObjects[n].Get()) o->SetActive(n == 0 || store.GetInt(keys::Dino(int(n)), 0) == 1);
}

}  // namespace zv
