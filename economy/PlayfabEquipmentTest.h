#pragma once
// A small preview panel of catalog records with their names, rarity colours and prices, refreshed
// from the backend catalog (matched by display name, which also fills in the item id).
#include <memory>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

// The catalog applied to records by display name: each record named like a catalog item takes its
// values as in the regular refresh, and its id.
void ApplyCatalogByName(const std::vector<CatalogItem>& catalog, std::vector<std::shared_ptr<EquipmentData>>& records);

class PlayfabEquipmentTest : public Component {
 public:
  std::vector<std::shared_ptr<EquipmentData>> equipments;
  std::string EquipmentPrefab;
  std::vector<CatalogItem> itemCatalog;
  std::vector<Ref<GameObject>> EnableOnLogin;
  Ref<GameObject> contenArea;
  std::string EquipmentButtonPrefab;

  void Start() override;
  void Update() override;
  void FillPanel();
  void RequestCatalog();
};

}  // namespace zv
