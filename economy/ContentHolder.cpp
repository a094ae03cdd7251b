/*
 * Fills the item and outfit records from the local content, then keeps overwriting their names,
 * prices and other catalog fields with the backend's answers. Awake builds the records; OnEnable
 * and the two repeating tasks send requests, whose answers arrive later through callbacks.
 * ApplyCatalog changes the records in place, so holders of a shared pointer see the new values
 * without fetching the record again.
 */
#include "economy/ContentHolder.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "platform/Log.h"
#include "platform/World.h"

namespace zv {

namespace {

// The type and rarity have no default here; ValuesOf sets both before it returns the struct.
struct CatalogValues {
  int em = 0, am = 0;
  EquipmentType type;
  EquipmentRarity rarity;
};

CatalogValues ValuesOf(const CatalogItem& item) {
  // Prices start at 0, so a currency absent from the item gives 0 and not the price of an earlier
  // refresh.
  CatalogValues v;
  if (auto it = item.VirtualCurrencyPrices.find("EM"); it != item.VirtualCurrencyPrices.end()) v.em = it->second;
  if (auto it = item.VirtualCurrencyPrices.find("AM"); it != item.VirtualCurrencyPrices.end()) v.am = it->second;
  v.type = StringToType(item.ItemClass);
  v.rarity = StringToRarity(item.Tags.empty() ? "common" : item.Tags.front());
  return v;
}

}  // namespace

void ApplyCatalog(const std::vector<CatalogItem>& catalog, std::vector<std::shared_ptr<EquipmentData>>& records) {
  for (const CatalogItem& item : catalog) {
    const CatalogValues v = ValuesOf(item);
    for (auto& d : records) {
      // The loop goes on after a match, so records with the same id all get the values. Records
      // the catalog doesn't name keep what they had, and if the catalog repeats an id, its last
      // entry wins.
      if (!d || d->eID != item.ItemId) continue;
      d->eName = item.DisplayName;
      d->eType = v.type;
      // Both fields carry the emerald price: EM 300 and AM 5 give ItemGemCost 300, price_emeralds
      // 300 and price_amber 5.
      d->ItemGemCost = v.em;
      d->price_emeralds = v.em;
      d->price_amber = v.am;
      d->eDescription = item.Description;
      d->eRarity = v.rarity;
    }
  }
}

void ApplyCatalog(const std::vector<CatalogItem>& catalog, std::vector<std::shared_ptr<Outfit>>& outfits) {
  for (const CatalogItem& item : catalog) {
    const CatalogValues v = ValuesOf(item);
    for (auto& o : outfits) {
      if (!o || o->ID != item.ItemId) continue;
      o->Name = item.DisplayName;
      o->Type = v.type;
      o->ItemGemCost = v.em;
      o->price_emeralds = v.em;
      o->price_amber = v.am;
      o->Description = item.Description;
      o->Rarity = v.rarity;
    }
  }
}

ContentHolder* ContentHolder::Instance(World& world) { return world.Instance<ContentHolder>().Get(); }

void ContentHolder::Awake() {
  // A second copy destroys its object; both load, as the records are cheap to read.
  world().ClaimSingleton(this);
  LoadAllCustoms();
}

void ContentHolder::Start() {
  // The two tasks fetch the same catalog; one updates the item records, the other the outfits.
  ScheduleRepeating("GetAllItemsFromServer", 1, 10, [this] { GetAllItemsFromServer(); });
  ScheduleRepeating("GetAllItemsFromServerNewSystem", 1, 10, [this] { GetAllItemsFromServerNewSystem(); });
}

void ContentHolder::OnEnable() { GetAllItemsFromServer(); }

void ContentHolder::LoadAllCustoms() {
  const OutfitContent& content = OutfitContent::Shared();
  if (!OutfitContent::SharedError().empty()) world().log().Error(OutfitContent::SharedError());
  // Emptying the lists first keeps a repeated load from doubling them. Pointers handed out before
  // stay valid, but later refreshes no longer reach those old records.
  allCustoms.clear();
  allOutfits.clear();
  // Each record is a copy, so applying a catalog leaves the shared content unchanged.
  for (const EquipmentData& d : content.customs) allCustoms.push_back(std::make_shared<EquipmentData>(d));
  for (const Outfit& o : content.outfits) allOutfits.push_back(std::make_shared<Outfit>(o));
}

void ContentHolder::GetAllItemsFromServer() { RequestCatalog(false); }
void ContentHolder::GetAllItemsFromServerNewSystem() { RequestCatalog(true); }

void ContentHolder::RequestCatalog(bool outfits) {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  // Not signed in yet: the records keep their values and the next repeat tries again.
  if (!backend) return;
  // The answer may come after this component is gone, so it goes through a Ref that is checked
  // first.
  Ref<ContentHolder> self = this;
  World* w = &world();
  backend->GetCatalogItems(
      GetCatalogItemsRequest{std::string(names::All_Items)},
      [self, outfits](const GetCatalogItemsResult& answer) {
        ContentHolder* holder = self.Get();
        if (!holder) return;
        holder->itemCatalog = answer.Catalog;
        if (outfits) ApplyCatalog(answer.Catalog, holder->allOutfits);
        else ApplyCatalog(answer.Catalog, holder->allCustoms);
      },
      [w](const BackendError& error) { w->log().Error("Error Updating: " + error.GenerateErrorReport()); });
}

std::shared_ptr<EquipmentData> ContentHolder::Find(const std::string& eID) const {
  for (auto& d : allCustoms)
    if (d && d->eID == eID) return d;
  return nullptr;
}

}  // namespace zv
