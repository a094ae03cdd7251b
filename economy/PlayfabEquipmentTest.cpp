/*
 * Keeps a panel of equipment buttons in step with the backend catalog. Start draws the panel from
 * the records as they stand and schedules RequestCatalog; each reply is merged into the same
 * records by ApplyCatalogByName, and the panel is rebuilt. Separately, Update switches the
 * EnableOnLogin objects on while the player is signed in.
 */
#include "economy/PlayfabEquipmentTest.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "economy/ContentHolder.h"
#include "economy/InventorySlot.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

void ApplyCatalogByName(const std::vector<CatalogItem>& catalog, std::vector<std::shared_ptr<EquipmentData>>& records) {
  for (const CatalogItem& item : catalog) {
    // Several records can share one display name, and each of them takes the item's id and values.
    std::vector<std::shared_ptr<EquipmentData>> named;
    for (auto& d : records)
      if (d && d->eName == item.DisplayName) named.push_back(d);
    // The id goes in first, so ApplyCatalog gets records that already carry the id of the one item
    // passed with them.
    for (auto& d : named) d->eID = item.ItemId;
    ApplyCatalog({item}, named);
  }
}

void PlayfabEquipmentTest::Start() {
  FillPanel();
  ScheduleRepeating("RequestCatalog", 2, 30, [this] { RequestCatalog(); });
}

void PlayfabEquipmentTest::Update() {
  if (!PlayFabManager::SignedIn(world())) return;
  for (auto& o : EnableOnLogin)
    if (o && !o->activeSelf()) o->SetActive(true);
}

void PlayfabEquipmentTest::FillPanel() {
  GameObject* area = contenArea.Get();
  if (!area) return;
  DestroyChildren(world(), area);
  Transform& t = area->transform();
  for (auto& d : equipments) {
    if (!d) continue;
    GameObject* button = world().Instantiate(EquipmentButtonPrefab, {}, 0, &t);
    // The prefab needs at least three children, in the order picture, name, price; part() fetches
    // them by index without a further check.
    if (!button || button->transform().childCount() < 3) continue;
    auto part = [&](size_t i) { return &button->transform().GetChild(i)->gameObject(); };
    if (auto* image = part(0)->GetComponent<Image>()) {
      image->sprite = d->eTexture;
      image->preserveAspect = true;
    }
    if (auto* name = part(1)->GetComponent<Text>()) {
      name->text = d->eName;
      name->color = d->GetRarityColor();
    }
    if (auto* cost = part(2)->GetComponent<Text>()) cost->text = std::to_string(d->ItemGemCost);
  }
}

void PlayfabEquipmentTest::RequestCatalog() {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return;
  // The reply can come after this component is gone, so the callback tests a Ref instead of using
  // this.
  Ref<PlayfabEquipmentTest> self = this;
  backend->GetCatalogItems(
      GetCatalogItemsRequest{std::string(names::All_Items)},
      [self](const GetCatalogItemsResult& r) {
        if (!self) return;
        self->itemCatalog = r.Catalog;
        ApplyCatalogByName(r.Catalog, self->equipments);
        self->FillPanel();
      },
      [](const BackendError&) {});  // a preview: the next request tries again
}

}  // namespace zv
