/*
 * Lets a hook, when one is set, replace the character's own answer on which item protects it and
 * how that ends.
 */
#include "world/HazardRegistry.h"

#include "character/PlayerReferences.h"

namespace zv {

int HazardRegistry::ProtectingItem(PlayerReferences& p) const {
  return ProtectingItemActive ? ProtectingItemActive(p) : p.ProtectingItemActive();
}

void HazardRegistry::EndItem(PlayerReferences& p, int item) const {
  if (ItemInstantEnd) ItemInstantEnd(p, item);
  else p.ItemInstantEnd(item);
}

}  // namespace zv
