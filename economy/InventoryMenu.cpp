/*
 * Lists the owned outfits as buttons and carries a press through choosing, wearing and buying a
 * skin. Choose fixes the entry and its sorted skin order together; the equip, skin panel and
 * purchase steps read both back through Chosen and SkinAt. Skin positions count in that sorted
 * order, not in itemVariants. LastVariantClicked follows the pressed button, while
 * LastVariantClickedAvailable is the skin that closing the panel wears. A purchase waits for the
 * currency state, asks the backend and ends in Bought, which records ownership on the device.
 */
#include "economy/InventoryMenu.h"

#include <algorithm>

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/ItemIdentifier.h"
#include "economy/SelectItemMenu.h"
#include "economy/WalletSync.h"
#include "frontend/UiRefs.h"
#include "platform/World.h"

namespace zv {

void InventoryMenu::Awake() {
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
}

void InventoryMenu::Start() {
  LoadVariants();
  StartRoutine("FirstRefresh", FirstRefresh());
}

Routine InventoryMenu::FirstRefresh() {
  co_await WaitForSecondsRealtime(0.1);
  RefreshInventory();
}

bool InventoryMenu::Lists(const std::string& key) const {
  return std::find(InInventory.begin(), InInventory.end(), key) != InInventory.end();
}

// Null when nothing is chosen (-1), the index is out of range or mr is gone. A non-null result
// therefore also proves mr, which is why EquipToCaveman, EquipToDino and ShowVariants use it
// without a check of their own.
const OutfitImages* InventoryMenu::Chosen() const {
  if (!mr || LastItemSelected < 0 || size_t(LastItemSelected) >= mr->ThisOutfits.size()) return nullptr;
  return &mr->ThisOutfits[size_t(LastItemSelected)];
}

// Goes through the sorted order: with AllItemVariantScript holding {2, 0, 1}, position 0 gives
// itemVariants[2]. A bad position gives null.
const ItemVariants* InventoryMenu::SkinAt(int position) const {
  const OutfitImages* e = Chosen();
  if (!e || position < 0 || size_t(position) >= AllItemVariantScript.size()) return nullptr;
  return &e->itemVariants[AllItemVariantScript[size_t(position)]];
}

// The one place that changes LastItemSelected, so the sorted list can't belong to another entry.
// An entry of -1 leaves the list empty and SkinAt then answers null for every position.
void InventoryMenu::SortFor(int entry) {
  LastItemSelected = entry;
  AllItemVariantScript.clear();
  if (const OutfitImages* e = Chosen()) AllItemVariantScript = SortedVariants(*e);
}

// Starts from the weapon stored on the device, or the first weapon when none is stored. A key
// matching no entry leaves nothing chosen; if several entries match, the last one wins.
void InventoryMenu::LoadVariants() {
  if (!mr) return;
  std::string last = world().store().GetString(keys::OUTFITLASTWEAPON);
  if (last.empty()) last = std::string(keys::kFirstWeapon);
  int found = -1;
  for (size_t i = 0; i < mr->ThisOutfits.size(); ++i)
    if (mr->ThisOutfits[i].Key() == last) found = int(i);
  SortFor(found);
}

// Only adds buttons, so it can be called again after an outfit is gained: keys already in
// InInventory are skipped, and none is taken out.
void InventoryMenu::RefreshInventory() {
  SelectItemMenu* menu = selectItemMenu.Get();
  if (!mr || !menu) return;
  const KeyValueStore& store = world().store();
  for (size_t i = 0; i < mr->ThisOutfits.size(); ++i) {
    const OutfitImages& e = mr->ThisOutfits[i];
    const std::string key = e.Key();
    if (store.GetInt(keys::Outfit(key), 0) != 1 || e.Image.empty() || Lists(key)) continue;
    NoItems = false;
    // The list size is read before the key is added, so the first button gets 0 and the next 1. If
    // no button comes back, the key stays unlisted and the next refresh tries it again.
    GameObject* b = menu->MakeButton(int(i), content.Get(), int(InInventory.size()), true);
    if (!b) continue;
    if (auto* id = b->GetComponent<ItemIdentifier>()) id->inventoryMenu = this;
    menu->InventoryButtons.push_back(b->GetComponent<Image>());
    InInventory.push_back(key);
  }
  Show(NoItemsYet, NoItems);
}

void InventoryMenu::Choose(const ItemIdentifier& button) {
  if (!mr || button.SlotID < 0 || size_t(button.SlotID) >= mr->ThisOutfits.size()) return;
  const OutfitImages& e = mr->ThisOutfits[size_t(button.SlotID)];
  if (OutfitSelect) {
    // Under the button that was pressed.
    Transform* parent = OutfitSelect->transform().parent();
    if (auto* rect = OutfitSelect->GetComponent<RectTransform>(); rect && parent) {
      const Rect r = UiSystem::Of(world()).LayoutRect(button.gameObject());
      const Rect p = UiSystem::Of(world()).LayoutRect(parent->gameObject());
      // Both layout rectangles are made relative to the parent. A button at x 340, 120 wide, in a
      // parent at x 100 gives 340 - 100 + 60 = 300, the button's middle. Vertically, half the
      // panel's own height is added below the button's far edge.
      rect->Place({0, 0}, {r.x - p.x + r.width / 2, r.y - p.y + r.height + rect->sizeDelta.y / 2}, rect->sizeDelta);
    }
    OutfitSelect->SetActive(true);
  }
  const bool duo = e.IsForHead && !e.JustForPlayer;
  Show(OutfitDuo, duo);
  Show(OutfitSolo, !duo);
  // Sets the skin button of the layout just shown; the other layout's button keeps its state.
  Show(duo ? OutfitVariantDuo : OutfitVariantSolo, !e.itemVariants.empty());
  if (selectItemMenu) selectItemMenu->UnselectAll();
  SortFor(button.SlotID);
}

void InventoryMenu::EquipToCaveman() {
  const OutfitImages* e = Chosen();
  if (!e) return;
  Show(OutfitSelect, false);
  SelectItemMenu::BuildVariantButtons(world(), *e, selectItemMenu ? selectItemMenu->VariantPrefab : "SkinButton",
                                      VariantsPanelContent.Get(), AllItemVariants, nullptr, this);
  mr->EquipOutfit(e->Key(), true, false, e->IsForHead, e->IsForWeapon, "");
}

// Weapons and caveman-only outfits are refused here as well, whichever layout was shown, and the
// choice panel then stays open.
void InventoryMenu::EquipToDino() {
  const OutfitImages* e = Chosen();
  if (!e || e->IsForWeapon || e->JustForPlayer) return;
  Show(OutfitSelect, false);
  mr->EquipOutfit(e->Key(), false, true, e->IsForHead, e->IsForWeapon, "");
}

void InventoryMenu::EquipSelectionCancel() { Show(OutfitSelect, false); }

// Changes the display only. Wearing the skin and setting the LastVariant fields are left to the
// callers.
void InventoryMenu::MarkAsWorn(int position, bool standardText) {
  if (!selectItemMenu) return;
  SelectItemMenu::ColourVariants(AllItemVariants, position, selectItemMenu->SelectedColor, selectItemMenu->UnselectedColor);
  Show(BuyButton, false);
  Show(StandardText, standardText);
  Show(OKButton, true);
  if (VariantCostText) VariantCostText->gameObject().SetActive(false);
}

void InventoryMenu::ShowVariants() {
  const OutfitImages* e = Chosen();
  if (!e || e->itemVariants.empty()) return;
  EquipToCaveman();  // builds the skin buttons and wears the weapon
  Show(VariantsPanel, true);
  VariantsOpened = true;
  // Both start from the active skin position held by mr. The checks below fall back to 0 when that
  // position isn't a skin of this entry or its skin isn't owned: position 4 of three skins makes
  // SkinAt null and ends at 0.
  LastVariantClicked = LastVariantClickedAvailable = mr->ActiveOutfitIDWeaponSkin;
  world().log().Info("Last available: " + std::to_string(LastVariantClickedAvailable) + " last clicked: " +
                     std::to_string(LastVariantClicked) + " last item selected: " + std::to_string(LastItemSelected));
  const ItemVariants* current = SkinAt(LastVariantClicked);
  if (current && current->IsStandard) {
    MarkAsWorn(LastVariantClicked, true);
  } else if (current && world().store().GetInt(keys::OutfitSkin(e->Key(), current->RealSpritePrefab), 0) == 1) {
    MarkAsWorn(LastVariantClicked, false);
  } else {
    world().log().Info("Standard variant not found");
    LastVariantClicked = LastVariantClickedAvailable = 0;
    MarkAsWorn(0, true);
  }
}

void InventoryMenu::VariantButtonClicked(int id) {
  const OutfitImages* e = Chosen();
  const ItemVariants* v = SkinAt(id);
  if (!e || !v || !selectItemMenu) return;
  // Set before ownership is checked, because BuyVariant sells the skin clicked last.
  LastVariantClicked = id;
  SelectItemMenu::ColourVariants(AllItemVariants, id, selectItemMenu->SelectedColor, selectItemMenu->UnselectedColor);
  if (VariantCostText) {
    VariantCostText->text = std::to_string(v->Cost);
    VariantCostText->gameObject().SetActive(!v->IsStandard);
  }
  Show(StandardText, v->IsStandard);
  KeyValueStore& store = world().store();
  const std::string owned = keys::OutfitSkin(e->Key(), v->RealSpritePrefab);
  if (store.GetInt(owned, 0) != 1) {
    if (v->IsStandard) {
      // The standard look is every owner's.
      store.SetInt(owned, 1);
      store.Save();
    } else {
      // LastVariantClickedAvailable is left alone here, so closing the panel without buying wears
      // the earlier skin, not this one.
      Show(BuyButton, true);
      Show(OKButton, false);
      return;
    }
  }
  Show(BuyButton, false);
  Show(OKButton, true);
  LastVariantClickedAvailable = id;
}

void InventoryMenu::VariantsClosed() {
  VariantsOpened = false;
  Show(VariantsPanel, false);
  const OutfitImages* e = Chosen();
  const ItemVariants* v = SkinAt(LastVariantClickedAvailable);
  if (!e || !mr) return;
  mr->EquipOutfit(e->Key(), true, false, e->IsForHead, e->IsForWeapon, v ? v->RealSpritePrefab : "");
}

void InventoryMenu::BuyVariant() {
  const OutfitImages* e = Chosen();
  const ItemVariants* v = SkinAt(LastVariantClicked);
  if (!e || !v || !mr || isBuying) return;
  // A skin owned already is worn, never sold again.
  if (world().store().GetInt(keys::OutfitSkin(e->Key(), v->RealSpritePrefab), 0) == 1) {
    LastVariantClickedAvailable = LastVariantClicked;
    VariantsClosed();
    return;
  }
  if (!PlayFabManager::SignedIn(world())) {
    mr->StartCheckIfNoInternet();
    return;
  }
  // Blocks a second purchase while one is running. Each way out of Purchase, the error callback
  // and Bought must clear it, or no skin could be bought again.
  isBuying = true;
  if (!mr->IsTest) mr->GetInventory();
  StartRoutine("Purchase", Purchase(LastItemSelected, LastVariantClicked));
}

// The entry and position are passed by value, since the player may choose something else while the
// routine waits. State 0 keeps it waiting and 2 gives up; mr is tested again after each wait
// because it may have gone meanwhile.
Routine InventoryMenu::Purchase(int entry, int position) {
  if (!mr->IsTest) {
    while (mr && mr->StateCurrency == 0) co_await WaitForSecondsRealtime(0.1);
    if (!mr || mr->StateCurrency == 2) {
      isBuying = false;
      co_return;
    }
  }
  // A position means nothing in another entry's skin list, so a changed selection drops the
  // purchase before anything is sent.
  const ItemVariants* v = LastItemSelected == entry ? SkinAt(position) : nullptr;
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!v || !backend) {
    isBuying = false;
    co_return;
  }
  // Integer division counts whole ambers only. If the unit were 100, a stored 250 would count as 2
  // and a skin costing 3 would be refused; the request's price is multiplied back into the stored
  // unit, here 300.
  if (world().store().GetInt(keys::TotalAmber, 0) / keys::kAmberUnit < v->Cost) {
    isBuying = false;
    Show(NotEnoughAmber, true);
    co_return;
  }
  PurchaseItemRequest request;
  request.ItemId = v->RealSpritePrefab;
  request.CatalogVersion = std::string(names::All_Items);
  request.VirtualCurrency = std::string(names::AM);
  request.Price = v->Cost * keys::kAmberUnit;
  // The answer may arrive after this menu is destroyed; the callbacks test this reference before
  // touching it.
  Ref<InventoryMenu> self = this;
  backend->PurchaseItem(
      request,
      [self, entry, position](const PurchaseItemResult& r) {
        if (self) self->Bought(entry, position, r);
      },
      [self](const BackendError& err) {
        if (!self) return;
        self->isBuying = false;
        self->world().log().Info(err.message);
        if (err.code == BackendErrorCode::InsufficientFunds) Show(self->NotEnoughAmber, true);
      });
}

void InventoryMenu::Bought(int entry, int position, const PurchaseItemResult& result) {
  // Cleared ahead of the early returns below, so that none of them leaves buying blocked.
  isBuying = false;
  World& w = world();
  ApplyBackendBalances(w, result.VirtualCurrency);
  if (mr) mr->UpdateBankUI();
  if (!mr || entry < 0 || size_t(entry) >= mr->ThisOutfits.size()) return;
  const OutfitImages& e = mr->ThisOutfits[size_t(entry)];
  // Sorted afresh from the bought entry, because the member list may belong to another outfit by
  // the time the answer arrives.
  const std::vector<size_t> sorted = SortedVariants(e);
  if (position < 0 || size_t(position) >= sorted.size()) return;
  const ItemVariants& v = e.itemVariants[sorted[size_t(position)]];
  w.store().SetInt(keys::OutfitSkin(e.Key(), v.RealSpritePrefab), 1);
  w.store().Save();
  mr->EquipOutfit(e.Key(), true, false, e.IsForHead, e.IsForWeapon, v.RealSpritePrefab);
  // The bought skin is stored and worn in any case, but the panel's marks change only if its entry
  // is still the chosen one.
  if (LastItemSelected == entry) {
    LastVariantClickedAvailable = position;
    MarkAsWorn(position, false);
  }
  Show(NewSkin, true);
  if (NewSkinContent) {
    GameObject* o = w.Instantiate(v.VariantPrefab.empty() ? "SkinButton" : v.VariantPrefab, {}, 0,
                                  &NewSkinContent->transform());
    if (o)
      if (auto* rect = o->GetComponent<RectTransform>()) rect->Place({0.5f, 0.5f}, {0, 0}, rect->sizeDelta);
    if (o && o->transform().childCount() > 0)
      if (auto* image = o->transform().GetChild(0)->gameObject().GetComponent<Image>()) image->sprite = v.RealSprite;
  }
}

void InventoryMenu::ClearSkinContentPanel() {
  // Once the panel has faded out.
  Schedule("ClearSkinContentPanel", 0.8, [this] {
    if (!NewSkinContent) return;
    Transform& t = NewSkinContent->transform();
    for (size_t i = 0; i < t.childCount(); ++i) world().Destroy(&t.GetChild(i)->gameObject());
  });
}

void InventoryMenu::ClearAllVariants() {
  if (mr) mr->ClearAllVariants();
}

}  // namespace zv
