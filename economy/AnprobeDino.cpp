/*
 * Each frame derives the button's visibility from the shop's selected item, and a click passes
 * that same item to the menu dummy.
 */
#include "economy/AnprobeDino.h"

#include "economy/PlayerMenuDummy.h"
#include "platform/World.h"

namespace zv {

void AnprobeDino::Awake() {
  if (!Shop) Shop = ZidoveziShopHandler::Find(world());
}

const EquipmentData* AnprobeDino::Hat() const {
  const EquipmentData* item = Shop ? Shop->selected_item.get() : nullptr;
  // Null unless the item is headwear and not reserved for the player.
  return item && item->eType == EquipmentType::Head && !item->justForPlayer ? item : nullptr;
}

void AnprobeDino::Update() {
  const bool show = Hat() != nullptr;
  if (AnprobeButton && AnprobeButton->activeSelf() != show) AnprobeButton->SetActive(show);
}

void AnprobeDino::TestHatOnDino() {
  // Checked again here, since the selection may have changed after the last Update.
  const EquipmentData* hat = Hat();
  PlayerMenuDummy* dummy = PlayerMenuDummy::instance(world());
  if (hat && dummy) dummy->TestHatOnDino(*hat);
}

}  // namespace zv
