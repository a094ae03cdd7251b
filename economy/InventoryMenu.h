#pragma once
// The outfit inventory: a button for every outfit owned ("OUTFIT" + key is 1). Choosing one opens
// a small panel to put it on the caveman or the dinosaur (hats that are not the caveman's alone)
// and, for outfits with skins, the skin panel: owned skins are worn at once, the others are sold
// for amber on the backend. The sorted skin list always belongs to the chosen entry.
#include <string>
#include <vector>

#include "economy/OutfitImages.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class ItemIdentifier;
class MainReferences;
class SelectItemMenu;

class InventoryMenu : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<SelectItemMenu> selectItemMenu;
  Ref<GameObject> content;
  std::vector<std::string> InInventory;
  Ref<GameObject> OutfitSelect, OutfitSolo, OutfitDuo, OutfitVariantSolo, OutfitVariantDuo;
  int LastItemSelected = -1;
  Ref<GameObject> NoItemsYet;
  bool NoItems = true;
  Ref<GameObject> VariantsPanel, VariantsPanelContent, StandardText, BuyButton, OKButton;
  Ref<Text> VariantCostText;
  Ref<GameObject> NotEnoughAmber, NewSkin, NewSkinContent;
  std::vector<Ref<GameObject>> AllItemVariants;
  std::vector<size_t> AllItemVariantScript;  // the chosen entry's skins in sorted order
  bool VariantsOpened = false;
  int LastVariantClicked = 0, LastVariantClickedAvailable = 0;
  bool isBuying = false;

  void Awake() override;
  void Start() override;

  bool Lists(const std::string& key) const;
  void LoadVariants();
  void RefreshInventory();
  // An inventory button was pressed.
  void Choose(const ItemIdentifier& button);
  void EquipToCaveman();
  void EquipToDino();
  void EquipSelectionCancel();
  void ShowVariants();
  void VariantButtonClicked(int id);
  void VariantsClosed();
  void BuyVariant();
  void ClearAllVariants();
  void ClearSkinContentPanel();

 private:
  const OutfitImages* Chosen() const;
  const ItemVariants* SkinAt(int position) const;
  void SortFor(int entry);
  void MarkAsWorn(int position, bool standardText);
  Routine FirstRefresh();
  Routine Purchase(int entry, int position);
  void Bought(int entry, int position, const PurchaseItemResult& result);
};

}  // namespace zv
