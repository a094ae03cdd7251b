/*
 * Passes presses on outfit and skin buttons to the menu that owns them, with the entry index or
 * the sorted skin position.
 */
#include "economy/ItemIdentifier.h"

#include "economy/InventoryMenu.h"
#include "economy/SelectItemMenu.h"

namespace zv {

void ItemIdentifier::SendSlotID() {
  if (IsInInventory) {
    if (InventoryMenu* inv = inventoryMenu.Get()) inv->Choose(*this);
  } else if (SelectItemMenu* menu = SelectItem.Get()) {
    menu->ButtonPressed(SlotID);
  }
}

// The select menu takes precedence when both references are set.
void ItemVariant::ButtonPressed() {
  if (SelectItemMenu* menu = selectItemMenu.Get()) menu->VariantButtonClicked(ID);
  else if (InventoryMenu* inv = inventoryMenu.Get()) inv->VariantButtonClicked(ID);
}

}  // namespace zv
