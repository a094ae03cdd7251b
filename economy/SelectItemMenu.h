#pragma once
// The emerald outfit menu: the outfits not owned yet, one button each under the hats or the
// weapons; choosing one tries it on the caveman and shows its price, buying it is a backend
// purchase at its emerald price, and its skins can be looked at before. The outfit inventory adds
// its own buttons to `InventoryButtons`, so a choice in either menu resets the colours of both.
#include <string>
#include <vector>

#include "economy/OutfitImages.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class InventoryMenu;
class ItemIdentifier;
class MainReferences;

class SelectItemMenu : public Component {
 public:
  std::vector<OutfitImages> Outfits;  // the hub's ordered outfit list when left empty
  Ref<GameObject> contentHeads, contentWeapons;
  Ref<GameObject> ItemBoughtUI, MoreItemsSoon;
  bool AtLeastOneItemAvailable = false;
  int NumberOfAvailableItems = 0;
  std::string ItemPrefab = "OutfitButton";   // a button with an `ItemIdentifier`, its image child 0
  std::string VariantPrefab = "SkinButton";  // a skin button with an `ItemVariant`, its image child 0
  Ref<GameObject> EquipDino;
  Ref<GameObject> VariantsPanelContent, VariantParent, NormalParent, StandardText;
  Ref<Text> VariantCostText;
  Ref<GameObject> NotEnoughEmeraldsPanel;
  Ref<Text> GemRequestAmount, AmberCostAmount, OutfitButtonText;
  Ref<GameObject> BuyButtonDisabled;
  int LastItemClicked = -1;
  std::vector<std::string> ImageNames;
  Ref<MainReferences> mr;
  std::vector<Ref<Image>> Buttons;  // one per entry, empty for entries without a button
  std::vector<Ref<Image>> InventoryButtons;
  // The price text in use, and the ones for entries with and without skins.
  Ref<Text> Cost, CostV, CostN;
  Color SelectedColor = Color::Rgb(190, 240, 150), UnselectedColor = Color::White();
  bool AnprobeAktiv = false;
  std::string ItemNameForInstantUse;
  std::vector<Ref<GameObject>> AllItemVariants;
  bool VariantsOpened = false;
  bool isBuying = false;
  Ref<InventoryMenu> inventoryMenu;
  // Outfit buttons are laid in rows from their list's top-left corner (both menus).
  int ButtonsPerRow = 5;
  float ButtonSpacing = 64;

  void Start() override;
  // Outfits bought elsewhere meanwhile (the shop, another device) leave the offers.
  void OnEnable() override;
  // Leaving the window ends a try-on.
  void OnDisable() override { ReceiveButtonUp(); }

  void ButtonPressed(int id);
  void BuyItem();
  void EquipToCaveman();
  void EquipToDino();
  void ShowVariants();
  void VariantButtonClicked(int id);
  void VariantsClosed();
  void ChangeOutfitText(bool back);
  // The try-on ends: the figure wears what is equipped again.
  void ReceiveButtonUp();
  // Every outfit button of both menus in the unselected colour.
  void UnselectAll();

  // An outfit button for entry `index` under `parent`, its image set up from the entry.
  GameObject* MakeButton(int index, GameObject* parent, int place, bool inInventory);
  // The sorted skin buttons of `entry` under `panel` (the ones shown before are destroyed).
  static void BuildVariantButtons(World& w, const OutfitImages& entry, const std::string& prefab, GameObject* panel,
                                  std::vector<Ref<GameObject>>& shown, Ref<SelectItemMenu> menu, Ref<InventoryMenu> inv);
  static void ColourVariants(const std::vector<Ref<GameObject>>& shown, int selected, Color on, Color off);

 private:
  void Build();
  void Place(GameObject& button, int place) const;
  // The remaining offers move up into the places of those bought.
  void CloseGaps();
  bool OfferedForEmeralds(const OutfitImages& entry) const;
  Routine Purchase(int id);
  void Bought(int id, const PurchaseItemResult& result);
  void Refused(int id, const BackendError& error);
  void MarkBought(int id);
};

}  // namespace zv
