#pragma once
// The shop screen under "ShopMenu": the normal and the rotating store of "All_Items" without what
// the player owns, the time left until the rotation on Monday 00:00, the selected item's details
// beside the mannequin trying it on, and buying it on the backend. The backend charges the store's
// price and answers with the balances, which the device copies take; nothing is charged on the
// device.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PlayfabStoredData;
class ShopSlot;

// "{0}d {1}h {2}m" to Monday 00:00, from a local clock with Sunday as day 0.
std::string ShopDurationText(int dayOfWeek, int hour, int minute);

class ZidoveziShopHandler : public Component {
 public:
  // Store contents.
  std::vector<StoreItem> RotStoreItems, NormalStoreItems;
  bool gotNormalShop = false, gotRotationalShop = false, gotShopItems = false;
  // Catalog.
  std::vector<std::shared_ptr<EquipmentData>> all_items, allhats, allWeapons;
  // Selection, and the store and prices it was listed at.
  std::shared_ptr<EquipmentData> selected_item;
  std::string selectedStore;
  int32_t selectedPriceEM = 0, selectedPriceAM = 0;
  std::string selectedFreeCurrency;
  bool isBuying = false;
  // Info panel.
  Ref<Text> itemName, itemType, itemPrice, itemRarity, itemDescription;
  Ref<Image> ItemFrame;
  std::vector<Sprite> allFrames;
  Ref<Image> itemImage;
  Sprite questionMark;
  Ref<GameObject> infoPanel;
  // Buy button.
  Ref<Button> BuyButton;
  Ref<Text> BuyButtonText;
  Sprite BuyWithAmberButtonImage, BuyWithEmeraldButtonImage;
  Ref<Image> CurrencyIcon;
  Sprite AmberIcon, EmeraldIcon;
  // Lists.
  std::string slotPrefab = "ShopSlot";
  // Slots are laid in rows from the list's top-left corner.
  int slotsPerRow = 6;
  Vector2 slotSpacing{84, 104};
  Ref<GameObject> contentHolderRotShop, contentHolderNormalShop;
  Ref<Text> rotShopDuration;
  // Backend names.
  std::string CatalogName = "All_Items", RotationalShopID = "rot_shop", NormalShopID = "normal_shop";
  // Panels.
  Ref<GameObject> NotEnoughCurrencyPanel, LoadingIdenticator, BoughtPanel;
  Ref<Text> BoughtMessage;
  Ref<PlayfabStoredData> Preloader;

  // The shop under "ShopMenu", if the scene has one.
  static ZidoveziShopHandler* Find(World& world);

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void LateUpdate() override;

  void OnClickPurchaseOnline();
  void OnClickPurchaseWithEmeraldOnline();
  void OnClickPurchaseWithAmberOnline();
  void MakePurchaseWithEmerald(const std::string& itemId, int price);
  void MakePurchaseWithAmber(const std::string& itemId, int price);
  void ShowSelectedInfos();
  void PopulateNormalShopItems();
  void PopulateRotShopItems();
  // Every catalog record the player does not own, under the normal store's list.
  void PopulateCHShoplist();
  void CheckForConnection();
  void SetShopDuration();
  void showBoughtPanel(const std::string& name);
  void EquipCavemanHat(const std::string& key);
  void EquipCavemanWeapon(const std::string& key);
  void SetUserData(const std::string& key, const std::string& value);

  // A slot was clicked: select its item, try it on the mannequin.
  void Select(const ShopSlot& slot);
  // True when the cache's inventory (or a purchase of this session) holds the item.
  bool Owns(const std::string& eID) const;

 private:
  void Open();
  void ClearSelection();
  void DestroySlots(GameObject* list);
  void Populate(GameObject* list, const std::vector<StoreItem>& store, const std::string& storeId, bool centrePivot);
  void Purchase(const std::string& itemId, const std::string& currency, int price);
  void Bought(const PurchaseItemResult& result, const std::string& currency);
  void Refused(const BackendError& error);
  void Equip(EquipmentType type, const std::string& key, std::string_view userDataKey);
  void ShowMessage(const std::string& text);

  std::set<std::string> boughtHere_;  // items bought since the cache last refreshed
};

}  // namespace zv
