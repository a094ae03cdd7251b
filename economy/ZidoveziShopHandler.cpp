/*
 * Runs the shop: it loads two stores from the backend, lists their items the player does not own,
 * and buys or claims the selected one. `CheckForConnection` repeats while the shop is open,
 * requests both stores and fills the lists once both have answered. A click on a slot reaches
 * `Select`, which copies its item, store and prices; the buy buttons send these through
 * `Purchase`, which ends in `Bought` or `Refused`. `isBuying` guards that whole path, so each way
 * out of it has to clear the flag.
 */
#include "economy/ZidoveziShopHandler.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "backend/PlayfabStoredData.h"
#include "core/DeviceKeys.h"
#include "economy/ContentHolder.h"
#include "economy/InventorySlot.h"
#include "economy/OutfitSystem.h"
#include "economy/PlayerMenuDummy.h"
#include "economy/ShopSlot.h"
#include "economy/WalletSync.h"
#include "frontend/UiRefs.h"
#include "platform/World.h"

namespace zv {

namespace {

// A currency the item is not listed in reads as 0, the same as a free listing; `FreeCurrency`
// tells the two apart.
int PriceIn(const StoreItem& item, std::string_view code) {
  auto it = item.VirtualCurrencyPrices.find(std::string(code));
  return it == item.VirtualCurrencyPrices.end() ? 0 : it->second;
}

// The currency a free item is listed in (the backend takes a claim only in that one).
std::string FreeCurrency(const StoreItem& item) {
  // Amber is chosen when it is the sole listing of the two; an item listed in both or in neither
  // counts as emeralds.
  if (item.VirtualCurrencyPrices.count(std::string(names::AM)) && !item.VirtualCurrencyPrices.count(std::string(names::EM)))
    return std::string(names::AM);
  return std::string(names::EM);
}

// A weapon lies diagonally in a slot, its head up whichever way it is worn; a hat stands upright.
float SlotRotation(const EquipmentData& d) {
  if (d.eType != EquipmentType::Weapon) return 0;
  // A sprite rotation of 270 gives 225 degrees here, one of 90 gives 45.
  return d.RealSpriteRotation > 180 ? 225.f : 45.f;
}

}  // namespace

// Counts down to the end of Sunday, with Sunday as day 0. Wednesday (3) at 21:15 gives 4d 2h 45m.
// Hours count from 23 because the minutes carry the last hour, so a full hour shows as 60m. The
// outer modulo turns Sunday's 7 into 0 days.
std::string ShopDurationText(int dayOfWeek, int hour, int minute) {
  const int days = (7 - dayOfWeek) % 7, hours = 23 - hour, minutes = 60 - minute;
  return std::to_string(days) + "d " + std::to_string(hours) + "h " + std::to_string(minutes) + "m";
}

ZidoveziShopHandler* ZidoveziShopHandler::Find(World& world) {
  GameObject* obj = world.Find("ShopMenu");
  return obj ? obj->GetComponent<ZidoveziShopHandler>() : nullptr;
}

void ZidoveziShopHandler::Awake() {
  Preloader = PlayfabStoredData::Find(world());
  if (ContentHolder* holder = ContentHolder::Instance(world())) all_items = holder->allCustoms;
  CheckForConnection();
}

void ZidoveziShopHandler::OnEnable() { Open(); }

// Brings the shop back to its starting state, on enabling and again after each purchase. The lists
// stay empty until `CheckForConnection` or `Bought` fills them.
void ZidoveziShopHandler::Open() {
  // With these cleared, `CheckForConnection` does not fill the lists before both stores have
  // answered again.
  gotNormalShop = gotRotationalShop = false;
  ClearSelection();
  ShowSelectedInfos();
  DestroySlots(contentHolderNormalShop.Get());
  DestroySlots(contentHolderRotShop.Get());
  if (ContentHolder* holder = ContentHolder::Instance(world())) all_items = holder->allCustoms;
  for (auto& d : all_items) {
    if (!d) continue;
    auto& list = d->eType == EquipmentType::Head ? allhats : allWeapons;
    // `Open` runs many times over the same catalog, so without this search the lists would collect
    // duplicates.
    if (std::find(list.begin(), list.end(), d) == list.end()) list.push_back(d);
  }
  // `Open` can run while the check is already scheduled, so the old schedule is dropped before a
  // new one starts.
  CancelSchedule("CheckForConnection");
  ScheduleRepeating("CheckForConnection", 1, 3, [this] { CheckForConnection(); });
  if (PlayerMenuDummy* mannequin = PlayerMenuDummy::instance(world())) mannequin->ActivateClothTesting();
  SetShopDuration();
  if (PlayfabStoredData* cache = Preloader.Get()) cache->UpdateData();
}

void ZidoveziShopHandler::OnDisable() {
  CancelSchedule("CheckForConnection");
  DestroySlots(contentHolderNormalShop.Get());
  DestroySlots(contentHolderRotShop.Get());
  if (PlayerMenuDummy* mannequin = PlayerMenuDummy::instance(world())) mannequin->DeactivateClothTesting();
}

void ZidoveziShopHandler::LateUpdate() {
  // Follows `isBuying` on each frame, so the button that `Purchase` disables comes back as soon as
  // the flag is cleared.
  if (BuyButton) BuyButton->SetInteractable(!isBuying);
}

void ZidoveziShopHandler::SetShopDuration() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  SetText(rotShopDuration, ShopDurationText(local.tm_wday, local.tm_hour, local.tm_min));
}

// Requests both stores, then fills the lists if both flags are set. Answers that arrive after this
// method has returned are picked up by the next scheduled run.
void ZidoveziShopHandler::CheckForConnection() {
  SetShopDuration();
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) {
    gotShopItems = false;
    return;
  }
  if (LoadingIdenticator) LoadingIdenticator->SetActive(true);
  Ref<ZidoveziShopHandler> self = this;
  using Items = std::vector<StoreItem> ZidoveziShopHandler::*;
  using Flag = bool ZidoveziShopHandler::*;
  // Pairs each store id with the members that take its answer, so one loop and one pair of
  // callbacks serve both stores.
  const struct {
    const std::string& id;
    Items items;
    Flag got;
  } stores[] = {{NormalShopID, &ZidoveziShopHandler::NormalStoreItems, &ZidoveziShopHandler::gotNormalShop},
                {RotationalShopID, &ZidoveziShopHandler::RotStoreItems, &ZidoveziShopHandler::gotRotationalShop}};
  for (const auto& store : stores) {
    // Copied out of the local array, because the callbacks may run after this method has ended.
    const Items items = store.items;
    const Flag got = store.got;
    backend->GetStoreItems(
        GetStoreItemsRequest{CatalogName, store.id},
        [self, items, got](const GetStoreItemsResult& r) {
          if (!self) return;
          (*self.Get()).*items = r.Store;
          (*self.Get()).*got = true;
        },
        [self, got](const BackendError& e) {
          // One failed store clears its flag and so holds back the refill of both lists until a
          // later request succeeds.
          if (!self) return;
          self->world().log().Error(e.GenerateErrorReport());
          (*self.Get()).*got = false;
        });
  }
  // The lists are rebuilt on each run that gets here, which also drops items that have become
  // owned since the last one.
  if (gotNormalShop && gotRotationalShop) {
    if (LoadingIdenticator) LoadingIdenticator->SetActive(false);
    PopulateNormalShopItems();
    PopulateRotShopItems();
  }
  gotShopItems = true;
}

bool ZidoveziShopHandler::Owns(const std::string& eID) const {
  // Looked at first, so an item bought through this handler counts as owned even when the cached
  // inventory does not list it.
  if (boughtHere_.count(eID)) return true;
  if (const PlayfabStoredData* cache = Preloader.Get())
    for (const ItemInstance& i : cache->PlayerInventory)
      if (i.ItemId == eID) return true;
  return false;
}

void ZidoveziShopHandler::DestroySlots(GameObject* list) { DestroyChildren(world(), list); }

void ZidoveziShopHandler::PopulateNormalShopItems() {
  Populate(contentHolderNormalShop.Get(), NormalStoreItems, NormalShopID, false);
}

void ZidoveziShopHandler::PopulateRotShopItems() {
  Populate(contentHolderRotShop.Get(), RotStoreItems, RotationalShopID, true);
}

// Fills the normal list from the catalog's own prices instead of a store answer. Both currencies
// are entered for each item, so one with two zero prices is shown as free in emeralds.
void ZidoveziShopHandler::PopulateCHShoplist() {
  std::vector<StoreItem> everything;
  for (auto& d : all_items)
    if (d) everything.push_back({d->eID, {{std::string(names::EM), d->price_emeralds}, {std::string(names::AM), d->price_amber}}});
  Populate(contentHolderNormalShop.Get(), everything, NormalShopID, false);
}

// Rebuilds one list from scratch. An item gets a slot when it is in the catalog, listed in `store`
// and not owned yet. The slot takes the store's prices, as `Select` later copies them for the
// purchase.
void ZidoveziShopHandler::Populate(GameObject* list, const std::vector<StoreItem>& store, const std::string& storeId,
                                   bool centrePivot) {
  if (!list) return;
  DestroySlots(list);
  // Catalog load order, not store order; ownership by the item id in both stores.
  int placed = 0;
  for (auto& d : all_items) {
    if (!d) continue;
    auto entry = std::find_if(store.begin(), store.end(), [&](const StoreItem& s) { return s.ItemId == d->eID; });
    if (entry == store.end() || Owns(d->eID)) continue;
    GameObject* o = world().Instantiate(slotPrefab, {}, 0, &list->transform());
    ShopSlot* slot = o ? o->GetComponent<ShopSlot>() : nullptr;
    // Skipped before `placed` is raised, so a slot that could not be made leaves no gap in the
    // grid.
    if (!slot) continue;
    if (auto* rect = o->GetComponent<RectTransform>()) {
      // With 4 slots per row, the item with `placed` at 5 goes to row 1, column 1. The `max`
      // guards against a division by zero when `slotsPerRow` is 0.
      const int row = placed / std::max(1, slotsPerRow), column = placed % std::max(1, slotsPerRow);
      rect->Place({0, 0}, {column * slotSpacing.x, row * slotSpacing.y}, rect->sizeDelta, {0, 0});
    }
    ++placed;
    slot->item = d;
    slot->storeId = storeId;
    SetText(slot->itemName, d->eName);
    slot->itemRarity = RarityName(d->eRarity);
    slot->priceEM = PriceIn(*entry, names::EM);
    slot->priceAM = PriceIn(*entry, names::AM);
    slot->freeCurrency = FreeCurrency(*entry);
    // Frames set on the slot prefab take precedence over the shop's.
    if (slot->allFrames.empty()) slot->allFrames = allFrames;
    // The icon matches the text below: emeralds win when both prices are set, and a free item
    // shows the currency it is listed in.
    const bool emeralds = slot->priceEM > 0 || (slot->priceAM <= 0 && slot->freeCurrency == names::EM);
    // Amber is divided for display, so 20 units at 8 per amber read as 2. `priceAM` itself stays
    // in units, which is what a purchase sends.
    SetText(slot->priceText, slot->priceEM > 0   ? std::to_string(slot->priceEM)
                             : slot->priceAM > 0 ? std::to_string(slot->priceAM / keys::kAmberUnit)
                                                 : "free");
    if (slot->priceIcon) slot->priceIcon->sprite = emeralds ? EmeraldIcon : AmberIcon;
    if (Image* image = slot->imageHolder.Get()) {
      image->sprite = d->eTexture;
      if (centrePivot) image->sprite.pivot = {0.5f, 0.5f};
      image->transform().SetLocalEulerZ(SlotRotation(*d));
    }
  }
}

// Copies the values instead of keeping the slot, because the next refill destroys the slots while
// the selection has to last.
void ZidoveziShopHandler::Select(const ShopSlot& slot) {
  if (!slot.item) return;
  selected_item = slot.item;
  selectedStore = slot.storeId;
  selectedPriceEM = slot.priceEM;
  selectedPriceAM = slot.priceAM;
  selectedFreeCurrency = slot.freeCurrency;
  ShowSelectedInfos();
  if (PlayerMenuDummy* mannequin = PlayerMenuDummy::instance(world())) {
    mannequin->UpdateMennequinLook();
    if (selected_item->eType == EquipmentType::Head) mannequin->TestHat(*selected_item);
    else mannequin->TestWeapon(*selected_item);
  }
}

void ZidoveziShopHandler::ClearSelection() {
  // Without an item the buy buttons do nothing, so clearing it also blocks purchases.
  selected_item = nullptr;
  selectedStore.clear();
  selectedPriceEM = selectedPriceAM = 0;
  selectedFreeCurrency.clear();
}

// Reads just the selection fields, so it has to be called after each change to them. With nothing
// selected it shows dashes and hides the panel.
void ZidoveziShopHandler::ShowSelectedInfos() {
  const EquipmentData* d = selected_item.get();
  if (!d) {
    SetText(itemName, "-");
    SetText(itemType, "-");
    SetText(itemPrice, "-");
    if (itemImage) itemImage->sprite = questionMark;
    if (infoPanel) infoPanel->SetActive(false);
    return;
  }
  SetText(itemName, d->eName);
  SetText(itemType, d->eType == EquipmentType::Weapon ? "Weapon" : "Hat");
  ShowRarityFrame(ItemFrame.Get(), allFrames, d);
  // The price shown is the one a purchase charges: emeralds first when both are set.
  auto look = [&](const Sprite& button, const char* label, const Sprite& icon) {
    if (BuyButton)
      if (auto* img = BuyButton->GetComponent<Image>()) img->sprite = button;
    SetText(BuyButtonText, label);
    if (CurrencyIcon) CurrencyIcon->sprite = icon;
  };
  if (selectedPriceEM > 0) {
    SetText(itemPrice, std::to_string(selectedPriceEM));
    look(BuyWithEmeraldButtonImage, "Buy", EmeraldIcon);
  } else if (selectedPriceAM > 0) {
    SetText(itemPrice, std::to_string(selectedPriceAM / keys::kAmberUnit));
    look(BuyWithAmberButtonImage, "Buy", AmberIcon);
  } else {
    SetText(itemPrice, "free");
    // A claim uses the amber button image for either currency; the icon tells which one applies.
    look(BuyWithAmberButtonImage, "Claim", selectedFreeCurrency == names::EM ? EmeraldIcon : AmberIcon);
  }
  SetText(itemRarity, RarityName(d->eRarity));
  SetText(itemDescription, d->eDescription);
  if (Image* image = itemImage.Get()) {
    image->sprite = d->eTexture;
    image->sprite.pivot = {0.5f, 0.5f};
    image->transform().SetLocalEulerZ(SlotRotation(*d));
  }
  if (infoPanel) infoPanel->SetActive(true);
}

// Buys in emeralds if there is an emerald price, else in amber, else claims the item for free. The
// flag is set before anything is sent, so a second click returns at the first line.
void ZidoveziShopHandler::OnClickPurchaseOnline() {
  if (!selected_item || isBuying) return;
  isBuying = true;
  const std::string id = selected_item->eID;
  if (selectedPriceEM > 0) {
    MakePurchaseWithEmerald(id, selectedPriceEM);
  } else if (selectedPriceAM > 0) {
    MakePurchaseWithAmber(id, selectedPriceAM);
  } else {
    world().log().Info("Claiming for free!");
    // Claims at price 0 in the currency the item is listed in, with emeralds as the fallback when
    // none is recorded.
    Purchase(id, selectedFreeCurrency.empty() ? std::string(names::EM) : selectedFreeCurrency, 0);
  }
}

// Unlike the general button this one is bound to emeralds, and it does nothing when the item has
// no emerald price.
void ZidoveziShopHandler::OnClickPurchaseWithEmeraldOnline() {
  if (!selected_item || isBuying || selectedPriceEM <= 0) return;
  isBuying = true;
  MakePurchaseWithEmerald(selected_item->eID, selectedPriceEM);
}

// Lets an item with both prices be bought in amber, which the general button would charge in
// emeralds.
void ZidoveziShopHandler::OnClickPurchaseWithAmberOnline() {
  if (!selected_item || isBuying || selectedPriceAM <= 0) return;
  isBuying = true;
  MakePurchaseWithAmber(selected_item->eID, selectedPriceAM);
}

// Both send only inside a purchase begun by a buy button, so no click can start a second one.
void ZidoveziShopHandler::MakePurchaseWithEmerald(const std::string& itemId, int price) {
  if (isBuying) Purchase(itemId, std::string(names::EM), price);
}

void ZidoveziShopHandler::MakePurchaseWithAmber(const std::string& itemId, int price) {
  if (isBuying) Purchase(itemId, std::string(names::AM), price);
}

// Expects `isBuying` to be set already. The two early exits clear it themselves because no
// callback will follow; otherwise the button would stay disabled and later clicks would be
// ignored.
void ZidoveziShopHandler::Purchase(const std::string& itemId, const std::string& currency, int price) {
  if (BuyButton) BuyButton->SetInteractable(false);
  if (Owns(itemId)) {
    isBuying = false;
    ShowMessage("You already own this item.");
    return;
  }
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) {
    isBuying = false;
    ShowMessage("The shop needs a connection to the server.");
    return;
  }
  PurchaseItemRequest request;
  request.ItemId = itemId;
  request.CatalogVersion = CatalogName;
  // The store comes from the same slot as the price, so the two belong together.
  request.StoreId = selectedStore;
  request.VirtualCurrency = currency;
  request.Price = price;
  Ref<ZidoveziShopHandler> self = this;
  backend->PurchaseItem(
      request,
      [self, currency](const PurchaseItemResult& r) {
        if (self) self->Bought(r, currency);
      },
      [self](const BackendError& e) {
        if (self) self->Refused(e);
      });
}

// Takes the new balances first, then records the items, equips the bought one and rebuilds the
// shop. The items have to be recorded before the refill, since `Owns` decides there what is left
// out.
void ZidoveziShopHandler::Bought(const PurchaseItemResult& result, const std::string& currency) {
  World& w = world();
  ApplyBackendBalances(w, result.VirtualCurrency);
  // The cache learns of the items at once, so no list offers them again before its next refresh.
  for (const ItemInstance& i : result.Items) {
    boughtHere_.insert(i.ItemId);
    if (PlayfabStoredData* cache = Preloader.Get()) cache->PlayerInventory.push_back(i);
  }
  std::shared_ptr<EquipmentData> item;
  for (const ItemInstance& i : result.Items)
    for (auto& d : all_items)
      if (d && d->eID == i.ItemId) item = d;
  // If the answer holds several catalog items, the last one is equipped and named in the message;
  // the others are just recorded as owned.
  if (item) {
    // The equip and outfit keys use the texture name, whereas ownership goes by `eID`.
    const std::string key = item->TextureName();
    if (item->eType == EquipmentType::Weapon) EquipCavemanWeapon(key);
    else EquipCavemanHat(key);
    w.store().SetInt(keys::Outfit(key), 1);
    w.store().Save();
    showBoughtPanel(item->eName);
  }
  Open();
  ClearSelection();
  ShowSelectedInfos();
  // `Open` has emptied both lists and cleared their flags. Filling them from the store items
  // already held spares the player a wait for new answers.
  PopulateNormalShopItems();
  PopulateRotShopItems();
  isBuying = false;
  if (currency == names::AM && infoPanel) infoPanel->SetActive(false);
}

// Ends the purchase and drops the selection, so the player has to pick an item again before
// another try.
void ZidoveziShopHandler::Refused(const BackendError& error) {
  world().log().Info(error.message);
  isBuying = false;
  ClearSelection();
  ShowSelectedInfos();
  std::string lower = error.message;
  // The cast to `unsigned char` is needed because `tolower` is undefined for negative values,
  // which bytes of non-ASCII text can have.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // A lack of funds is recognised by the message text in any letter case, not by the error code.
  // Refusals that match neither branch are just logged.
  if (lower.find("insufficient funds") != std::string::npos) {
    if (NotEnoughCurrencyPanel) NotEnoughCurrencyPanel->SetActive(true);
  } else if (error.code == BackendErrorCode::ItemAlreadyOwned) {
    ShowMessage("You already own this item.");
    // The backend knows of an item the cache lacks, so the cache is asked to update; once it holds
    // the item, the next refill leaves it out.
    if (PlayfabStoredData* cache = Preloader.Get()) cache->UpdateData();
  }
}

void ZidoveziShopHandler::showBoughtPanel(const std::string& name) { ShowMessage(name + " was added to your inventory!"); }

// Purchases and refusals share this panel, so a new message replaces the one before.
void ZidoveziShopHandler::ShowMessage(const std::string& text) {
  SetText(BoughtMessage, text);
  if (BoughtPanel) BoughtPanel->SetActive(true);
}

void ZidoveziShopHandler::EquipCavemanHat(const std::string& key) {
  Equip(EquipmentType::Head, key, names::CavemanHat);
}

void ZidoveziShopHandler::EquipCavemanWeapon(const std::string& key) {
  Equip(EquipmentType::Weapon, key, names::CavemanWeapon);
}

// Makes `key` the one equipped item of its type, in the device store, the backend's user data and
// the outfit system. The mannequin is refreshed last, when all three have been given the new key.
void ZidoveziShopHandler::Equip(EquipmentType type, const std::string& key, std::string_view userDataKey) {
  KeyValueStore& store = world().store();
  // Clears each catalog item of this type, the new one included, so the loop has to run before the
  // new key is set to 1.
  for (auto& d : all_items)
    if (d && d->eType == type) store.SetInt(keys::RiderEquip(d->TextureName()), 0);
  store.Save();
  store.SetInt(keys::RiderEquip(key), 1);
  store.Save();
  SetUserData(std::string(userDataKey), key);
  // The anchors show what the outfit system says is worn, so a bought special outfit shows at once.
  OutfitSystem& outfits = OutfitSystem::Ensure(world());
  (type == EquipmentType::Head ? outfits.cavemanHat : outfits.cavemanWeapon) = key;
  if (PlayerMenuDummy* mannequin = PlayerMenuDummy::instance(world())) mannequin->UpdateMennequinLook();
}

void ZidoveziShopHandler::SetUserData(const std::string& key, const std::string& value) {
  world().log().Info("SAVING DATA!+" + key + "|" + value);
  PlayFabManager::SetUserData(world(), key, value);
}

}  // namespace zv
