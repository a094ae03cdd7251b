#pragma once
// The outfit buttons and the skin buttons of the outfit menus. An outfit button knows its entry's
// index and which menu listed it; a skin button its position in the sorted skin list.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class InventoryMenu;
class SelectItemMenu;

class ItemIdentifier : public Component {
 public:
  bool IsInInventory = false;
  Ref<InventoryMenu> inventoryMenu;
  int SlotID = -1;
  Ref<SelectItemMenu> SelectItem;

  // The button was pressed: the inventory's choice panel, or the emerald menu's selection.
  void SendSlotID();
};

class ItemVariant : public Component {
 public:
  Ref<GameObject> SelectionPanel;
  Ref<Image> SelectionImage;  // tinted with the selected or unselected colour
  int ID = 0;
  Ref<SelectItemMenu> selectItemMenu;
  Ref<InventoryMenu> inventoryMenu;

  void ButtonPressed();
};

}  // namespace zv
