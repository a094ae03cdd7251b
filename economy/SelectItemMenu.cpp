/*
 * Runs the shop list in which outfits are tried on and bought for emeralds. Build makes the
 * buttons, ButtonPressed selects an outfit and tries it on, and BuyItem starts Purchase, whose
 * reply goes to Bought or Refused. An outfit is known by its index: Buttons runs parallel to
 * Outfits and holds null where there is no button, so the other indices do not shift.
 * LastItemClicked is the selection (-1 for none), AnprobeAktiv marks a try-on, and isBuying blocks
 * a second purchase while one is under way.
 */
#include "economy/SelectItemMenu.h"

#include <algorithm>
#include <set>

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/InventoryMenu.h"
#include "economy/ItemIdentifier.h"
#include "economy/OutfitContent.h"
#include "economy/WalletSync.h"
#include "frontend/AudioManager.h"
#include "frontend/UiRefs.h"
#include "platform/World.h"

namespace zv {

namespace {

MainReferences* FindHub(World& w) {
  GameObject* refs = w.Find("References");
  return refs ? refs->GetComponent<MainReferences>() : nullptr;
}

}  // namespace

void SelectItemMenu::Start() {
  // A hub or outfit list set beforehand is kept. Both have to be settled before Build, which
  // appends to Buttons and would double the entries if run again.
  if (!mr) mr = FindHub(world());
  if (Outfits.empty() && mr) Outfits = mr->ThisOutfits;
  Build();
}

void SelectItemMenu::OnEnable() {
  if (Buttons.empty()) return;  // not built yet
  const KeyValueStore& store = world().store();
  bool changed = false;
  for (size_t i = 0; i < Buttons.size() && i < Outfits.size(); ++i) {
    // An outfit that became owned since the list was built loses its button here. The entry is set
    // to null, not erased, because erasing would shift the indices behind it.
    if (!Buttons[i] || store.GetInt(keys::Outfit(Outfits[i].Key()), 0) != 1) continue;
    Buttons[i]->gameObject().SetActive(false);
    Buttons[i] = nullptr;
    if (LastItemClicked == int(i)) LastItemClicked = -1;
    NumberOfAvailableItems = std::max(0, NumberOfAvailableItems - 1);
    changed = true;
  }
  if (changed) {
    CloseGaps();
    Show(MoreItemsSoon, NumberOfAvailableItems == 0);
  }
  if (InventoryMenu* inv = inventoryMenu.Get()) inv->RefreshInventory();
}

// An outfit missing from OutfitContent counts as offered, and so does one priced 0 in both
// currencies; 0 emeralds with 50 amber does not.
bool SelectItemMenu::OfferedForEmeralds(const OutfitImages& entry) const {
  // Outfits priced in amber alone are sold in the shop: here their emerald price of 0 would be
  // refused by the backend.
  for (const Outfit& o : OutfitContent::Shared().outfits)
    if (o.ID == entry.Key()) return !(o.price_emeralds == 0 && o.price_amber > 0);
  return true;
}

void SelectItemMenu::Place(GameObject& button, int place) const {
  if (auto* rect = button.GetComponent<RectTransform>()) {
    // With 3 buttons per row and a spacing of 100, place 4 is column 1, row 1 and lands at (150,
    // 150), the half step included. max keeps a ButtonsPerRow of 0 from dividing by zero.
    const int perRow = std::max(1, ButtonsPerRow);
    rect->Place({0, 0}, {ButtonSpacing * (0.5f + float(place % perRow)), ButtonSpacing * (0.5f + float(place / perRow))},
                rect->sizeDelta);
  }
}

void SelectItemMenu::CloseGaps() {
  // Heads and weapons have separate parents, so each group counts from 0. Null entries take no
  // place, which moves the later buttons up.
  int heads = 0, weapons = 0;
  for (size_t i = 0; i < Buttons.size() && i < Outfits.size(); ++i)
    if (Image* b = Buttons[i].Get()) Place(b->gameObject(), Outfits[i].IsForWeapon ? weapons++ : heads++);
}

// index is the outfit's number and goes into SlotID, while place decides only the position. A
// missing parent, an index outside Outfits or a failed instantiation gives null.
GameObject* SelectItemMenu::MakeButton(int index, GameObject* parent, int place, bool inInventory) {
  if (!parent || index < 0 || size_t(index) >= Outfits.size()) return nullptr;
  const OutfitImages& e = Outfits[size_t(index)];
  GameObject* o = world().Instantiate(ItemPrefab, {}, 0, &parent->transform());
  if (!o) return nullptr;
  Place(*o, place);
  if (auto* id = o->GetComponent<ItemIdentifier>()) {
    id->SlotID = index;
    id->SelectItem = this;
    id->IsInInventory = inInventory;
    id->inventoryMenu = inventoryMenu;
  }
  if (o->transform().childCount() > 0) {
    Transform& img = *o->transform().GetChild(0);
    if (auto* image = img.gameObject().GetComponent<Image>()) {
      image->sprite = e.Image;
      image->preserveAspect = true;
    }
    // ImageScale multiplies the prefab's own scale: 0.5 on a prefab scale of 2 gives 1.
    const Vector3 s = img.localScale();
    img.SetLocalScale({s.x * e.ImageScale, s.y * e.ImageScale, s.z});
    img.SetLocalPosition({0, e.YOffset, 0});
    img.SetLocalEulerZ(e.Rotate);
  }
  return o;
}

void SelectItemMenu::Build() {
  World& w = world();
  // The store flag and the purchase both go by Key(), so two outfits sharing one would be bought
  // as a single item. A repeat among the entries with a picture leaves the whole list without
  // buttons.
  std::set<std::string> seen;
  for (const OutfitImages& e : Outfits)
    if (!e.Image.empty() && !seen.insert(e.Key()).second) {
      w.log().Error("Error: Zwei oder mehr Outfits haben das selbe Image. Shop wurde deaktiviert.");
      return;
    }
  const KeyValueStore& store = w.store();
  int heads = 0, weapons = 0;
  for (size_t i = 0; i < Outfits.size(); ++i) {
    const OutfitImages& e = Outfits[i];
    const bool listed = inventoryMenu && inventoryMenu->Lists(e.Key());
    if (e.Image.empty() || listed || store.GetInt(keys::Outfit(e.Key()), 0) == 1 || e.isHidden || !OfferedForEmeralds(e)) {
      // A skipped entry uses up an index but no place: if outfit 1 is skipped, outfits 0 and 2 of
      // the same group sit in places 0 and 1.
      Buttons.emplace_back();
      ImageNames.push_back(e.Key());
      continue;
    }
    AtLeastOneItemAvailable = true;
    GameObject* b = e.IsForWeapon ? MakeButton(int(i), contentWeapons.Get(), weapons++, false)
                                  : MakeButton(int(i), contentHeads.Get(), heads++, false);
    ImageNames.push_back(e.Key());
    Buttons.push_back(b ? b->GetComponent<Image>() : nullptr);
    ++NumberOfAvailableItems;
  }
  Show(MoreItemsSoon, NumberOfAvailableItems == 0);
}

void SelectItemMenu::UnselectAll() {
  for (auto* list : {&Buttons, &InventoryButtons})
    for (auto& b : *list)
      if (b) b->color = UnselectedColor;
}

void SelectItemMenu::ButtonPressed(int id) {
  // The selection must not move while the variants are open, because their buttons were built for
  // LastItemClicked and VariantButtonClicked looks ids up in that outfit.
  if (VariantsOpened || id < 0 || size_t(id) >= Outfits.size() || size_t(id) >= Buttons.size()) return;
  Image* button = Buttons[size_t(id)].Get();
  if (!button) return;
  // The button's colour tells whether it was selected, so it has to be read before UnselectAll
  // repaints it. This needs SelectedColor and UnselectedColor to differ.
  const bool wasSelected = button->color == SelectedColor;
  UnselectAll();
  if (wasSelected) {
    // A second press lets go of the entry.
    Show(NormalParent, false);
    Show(VariantParent, false);
    Show(BuyButtonDisabled, true);
    LastItemClicked = -1;
    ReceiveButtonUp();
    return;
  }
  const OutfitImages& e = Outfits[size_t(id)];
  const bool skins = !e.itemVariants.empty();
  // Cost is pointed at the price text of the panel about to be shown, and SetText below writes
  // through it.
  Cost = skins ? CostV : CostN;
  Show(NormalParent, !skins);
  Show(VariantParent, skins);
  Show(BuyButtonDisabled, false);
  button->color = SelectedColor;
  SetText(Cost, std::to_string(e.ItemGemCost));
  Show(EquipDino, !e.IsForWeapon && !e.JustForPlayer);
  LastItemClicked = id;
  if (mr) mr->TryOnOutfit(id);
  AnprobeAktiv = true;
}

void SelectItemMenu::ReceiveButtonUp() {
  // Without a try-on this does nothing, so callers need not check first.
  if (!AnprobeAktiv) return;
  AnprobeAktiv = false;
  if (mr) mr->RefreshOutfit();
}

void SelectItemMenu::BuyItem() {
  if (LastItemClicked < 0 || isBuying || !mr) return;
  // The purchase needs the backend; without it the probe looks for the connection again.
  if (!PlayFabManager::SignedIn(world())) {
    mr->StartCheckIfNoInternet();
    return;
  }
  // Each early exit of Purchase and both reply handlers clear this flag again; a new exit has to
  // do the same, or BuyItem would go on refusing.
  isBuying = true;
  if (!mr->IsTest) mr->GetInventory();
  StartRoutine("Purchase", Purchase(LastItemClicked));
}

Routine SelectItemMenu::Purchase(int id) {
  // StateCurrency 0 keeps the routine waiting, 2 gives up, and any other value goes on to the
  // price check. mr is tested again after each wait because the hub may be gone by then. Test mode
  // skips the wait, just as BuyItem skips GetInventory.
  if (!mr->IsTest) {
    while (mr && mr->StateCurrency == 0) co_await WaitForSecondsRealtime(0.1);
    if (!mr || mr->StateCurrency == 2) {
      isBuying = false;
      co_return;
    }
  }
  const OutfitImages& e = Outfits[size_t(id)];
  const int cost = e.ItemGemCost;
  if (world().store().GetInt(keys::emeraldTotal, 0) < cost) {
    // Released before asking, because the callback calls BuyItem again, which would return at once
    // with the flag still set. That second run fetches the balance anew.
    isBuying = false;
    Ref<SelectItemMenu> self = this;
    mr->AskToConvertAmber(cost, NotEnoughEmeraldsPanel, GemRequestAmount, AmberCostAmount, [self] {
      if (self) self->BuyItem();
    });
    co_return;
  }
  // Time may have passed in the wait above, so the sign-in is checked again.
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) {
    isBuying = false;
    co_return;
  }
  PurchaseItemRequest request;
  request.ItemId = e.Key();
  request.CatalogVersion = std::string(names::All_Items);
  request.VirtualCurrency = std::string(names::EM);
  request.Price = cost;
  // The callbacks carry id because the player can select another outfit before the reply arrives,
  // which changes LastItemClicked.
  Ref<SelectItemMenu> self = this;
  backend->PurchaseItem(
      request,
      [self, id](const PurchaseItemResult& r) {
        if (self) self->Bought(id, r);
      },
      [self, id](const BackendError& err) {
        if (self) self->Refused(id, err);
      });
}

void SelectItemMenu::MarkBought(int id) {
  World& w = world();
  const std::string key = Outfits[size_t(id)].Key();
  // Build and OnEnable read this flag to keep a bought outfit off the list.
  w.store().SetInt(keys::Outfit(key), 1);
  w.store().Save();
  // Kept for EquipToCaveman and EquipToDino, which run after LastItemClicked has been reset below.
  ItemNameForInstantUse = key;
  // OnEnable may have removed the button already, so the count drops only when there is still one
  // to take away.
  if (size_t(id) < Buttons.size() && Buttons[size_t(id)]) {
    Buttons[size_t(id)]->gameObject().SetActive(false);
    Buttons[size_t(id)] = nullptr;
    if (--NumberOfAvailableItems <= 0) {
      NumberOfAvailableItems = 0;
      Show(MoreItemsSoon, true);
    }
  }
  CloseGaps();
  Show(NormalParent, false);
  Show(VariantParent, false);
  Show(BuyButtonDisabled, true);
  UnselectAll();
  LastItemClicked = -1;
  ReceiveButtonUp();  // what was tried on comes off; it is worn once put on
  if (InventoryMenu* inv = inventoryMenu.Get()) inv->RefreshInventory();
}

void SelectItemMenu::Bought(int id, const PurchaseItemResult& result) {
  isBuying = false;
  World& w = world();
  // The balances have to reach the store first, since emeraldTotal is read back from it.
  ApplyBackendBalances(w, result.VirtualCurrency);
  if (mr) {
    mr->emeraldTotal = w.store().GetInt(keys::emeraldTotal, 0);
    mr->UpdateBankUI();
  }
  MarkBought(id);
  Show(ItemBoughtUI, true);
  if (mr)
    if (AudioManager* am = mr->FindAudioManager()) am->Play("emeraldSound");
}

void SelectItemMenu::Refused(int id, const BackendError& error) {
  // After an error other than the two handled below, the selection stays as it was, so the player
  // can press buy again.
  isBuying = false;
  world().log().Info(error.message);
  if (error.code == BackendErrorCode::ItemAlreadyOwned) {
    // The account has it (bought on another device): it belongs in the inventory.
    MarkBought(id);
  } else if (error.code == BackendErrorCode::InsufficientFunds && mr) {
    // The device copy was behind the backend: it takes the backend's balance, so the next try asks
    // for the emeralds really missing.
    mr->GetInventory();
  }
}

void SelectItemMenu::EquipToCaveman() {
  Show(ItemBoughtUI, false);
  // This index belongs to mr->ThisOutfits, not to Outfits, which may have been filled with another
  // list.
  const int j = mr ? mr->OutfitIndex(ItemNameForInstantUse) : -1;
  if (j < 0) return;
  const OutfitImages& e = mr->ThisOutfits[size_t(j)];
  mr->EquipOutfit(ItemNameForInstantUse, true, false, e.IsForHead, e.IsForWeapon, "");
  // The outfit is worn now, not tried on, so the flag is cleared directly and no later
  // ReceiveButtonUp refreshes it away.
  AnprobeAktiv = false;
}

void SelectItemMenu::EquipToDino() {
  Show(ItemBoughtUI, false);
  const int j = mr ? mr->OutfitIndex(ItemNameForInstantUse) : -1;
  if (j < 0) return;
  const OutfitImages& e = mr->ThisOutfits[size_t(j)];
  // The same rule by which ButtonPressed hides EquipDino: weapons and outfits for the player alone
  // do not go on the dinosaur.
  if (e.IsForWeapon || e.JustForPlayer) return;
  mr->EquipOutfit(ItemNameForInstantUse, false, true, e.IsForHead, e.IsForWeapon, "");
  AnprobeAktiv = false;
}

void SelectItemMenu::BuildVariantButtons(World& w, const OutfitImages& entry, const std::string& prefab,
                                         GameObject* panel, std::vector<Ref<GameObject>>& shown,
                                         Ref<SelectItemMenu> menu, Ref<InventoryMenu> inv) {
  // shown belongs to the caller and holds the buttons of the previous build; they are destroyed
  // even when there is no panel to fill.
  for (auto& b : shown)
    if (b) w.Destroy(b.Get());
  shown.clear();
  if (!panel) return;
  const std::vector<size_t> sorted = SortedVariants(entry);
  for (size_t pos = 0; pos < sorted.size(); ++pos) {
    const ItemVariants& v = entry.itemVariants[sorted[pos]];
    GameObject* o = w.Instantiate(v.VariantPrefab.empty() ? prefab : v.VariantPrefab, {}, 0, &panel->transform());
    if (!o) continue;
    // With a button width of 88 the step is 100, so the first sits at x 50 and the second at 150.
    if (auto* rect = o->GetComponent<RectTransform>())
      rect->Place({0, 0.5f}, {(rect->sizeDelta.x + 12) * (0.5f + float(pos)), 0}, rect->sizeDelta);
    if (auto* iv = o->GetComponent<ItemVariant>()) {
      // ID is the position in sorted order, not the index in itemVariants; VariantButtonClicked
      // sorts again to map it back. If sorted is {2, 0, 1}, the button with ID 0 stands for
      // itemVariants[2].
      iv->ID = int(pos);
      iv->selectItemMenu = menu;
      iv->inventoryMenu = inv;
    }
    if (o->transform().childCount() > 0)
      if (auto* image = o->transform().GetChild(0)->gameObject().GetComponent<Image>()) {
        image->sprite = v.RealSprite;
        image->preserveAspect = true;
      }
    shown.push_back(o);
  }
}

// A button is marked through its variant's SelectionImage, or through its own Image when there is
// none. A selected value outside the list leaves them all in the off colour.
void SelectItemMenu::ColourVariants(const std::vector<Ref<GameObject>>& shown, int selected, Color on, Color off) {
  for (size_t i = 0; i < shown.size(); ++i) {
    GameObject* o = shown[i].Get();
    ItemVariant* iv = o ? o->GetComponent<ItemVariant>() : nullptr;
    Image* img = iv && iv->SelectionImage ? iv->SelectionImage.Get() : (o ? o->GetComponent<Image>() : nullptr);
    if (img) img->color = int(i) == selected ? on : off;
  }
}

void SelectItemMenu::ShowVariants() {
  if (LastItemClicked < 0 || size_t(LastItemClicked) >= Outfits.size()) return;
  BuildVariantButtons(world(), Outfits[size_t(LastItemClicked)], VariantPrefab, VariantsPanelContent.Get(), AllItemVariants,
                      this, nullptr);
  VariantsOpened = true;
  // The panel opens with position 0 marked and StandardText in place of a price, whatever was
  // picked the last time.
  ColourVariants(AllItemVariants, 0, SelectedColor, UnselectedColor);
  if (VariantCostText) VariantCostText->gameObject().SetActive(false);
  Show(StandardText, true);
  ChangeOutfitText(true);
}

void SelectItemMenu::VariantButtonClicked(int id) {
  if (LastItemClicked < 0 || size_t(LastItemClicked) >= Outfits.size()) return;
  const OutfitImages& e = Outfits[size_t(LastItemClicked)];
  const std::vector<size_t> sorted = SortedVariants(e);
  if (id < 0 || size_t(id) >= sorted.size()) return;
  ColourVariants(AllItemVariants, id, SelectedColor, UnselectedColor);
  const ItemVariants& v = e.itemVariants[sorted[size_t(id)]];
  if (VariantCostText) {
    // A standard variant shows StandardText instead of its price, so just one of the two texts is
    // visible.
    VariantCostText->gameObject().SetActive(!v.IsStandard);
    VariantCostText->text = std::to_string(v.Cost);
  }
  Show(StandardText, v.IsStandard);
}

void SelectItemMenu::VariantsClosed() {
  // From here on ButtonPressed accepts presses again.
  VariantsOpened = false;
  ChangeOutfitText(false);
}

void SelectItemMenu::ChangeOutfitText(bool back) { SetText(OutfitButtonText, back ? "<- Back" : "Outfit"); }

}  // namespace zv
