#pragma once
// The owner of the wearable items' records: the catalog records, the outfit templates and the
// last backend catalog. Consumers share the records by pointer, so a catalog refresh changes
// names and prices everywhere at once. One per world, kept across scenes; reach it through
// `Instance`.
#include <memory>
#include <string>
#include <vector>

#include "economy/OutfitContent.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

// The backend catalog applied to the records: every record whose id equals a catalog item's id
// (all of them, not only the first) takes its name, class, description, first tag as rarity
// ("common" without tags) and its "EM" and "AM" prices (0 where the item has none).
void ApplyCatalog(const std::vector<CatalogItem>& catalog, std::vector<std::shared_ptr<EquipmentData>>& records);
void ApplyCatalog(const std::vector<CatalogItem>& catalog, std::vector<std::shared_ptr<Outfit>>& outfits);

class ContentHolder : public Component {
 public:
  std::vector<std::shared_ptr<EquipmentData>> allCustoms;
  std::vector<std::shared_ptr<Outfit>> allOutfits;
  std::vector<CatalogItem> itemCatalog;

  static ContentHolder* Instance(World& world);

  void Awake() override;
  void Start() override;
  void OnEnable() override;

  void LoadAllCustoms();
  void GetAllItemsFromServer();
  void GetAllItemsFromServerNewSystem();

  // The record with this item id, if any.
  std::shared_ptr<EquipmentData> Find(const std::string& eID) const;

 private:
  void RequestCatalog(bool outfits);
};

}  // namespace zv
