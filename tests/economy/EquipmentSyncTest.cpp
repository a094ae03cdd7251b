// What an account wears and owns comes to a device from the backend: the restore after sign-in
// (by catalog id, only owned items) and the ownership sync (only from an answer, only adding).
#include "core/DeviceKeys.h"
#include "economy/GetEquippedOutfitsAndDinos.h"
#include "economy/GetPlayersOnlineInventory.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

struct EquipmentSync : test::MenuFixture {
  GameBackend& Backend() { return *PlayFabManager::SignedIn(w()); }
  // A shop item bought with granted emeralds; a dinosaur, which is not sold, granted, and then
  // seen in the inventory through the game's backend (after any of its calls still under way).
  void Own(const char* item, const char* catalog = "All_Items") {
    if (catalog != std::string("All_Items")) {
      std::string error;
      ASSERT_TRUE(service->GrantItem(Backend().PlayFabId(), catalog, item, error)) << error;
      bool seen = false;
      Backend().GetUserInventory({}, [&](const GetUserInventoryResult& r) {
        for (const ItemInstance& i : r.Inventory) seen = seen || (i.ItemId == item && i.CatalogVersion == catalog);
      }, [&](const BackendError& e) { FAIL() << e.GenerateErrorReport(); });
      ASSERT_TRUE(tw.StepUntil([&] { return seen; }, 600));
      return;
    }
    bool done = false;
    Grant("EM", 5000);
    Backend().PurchaseItem({item, catalog, "", "EM", PriceOf(item)}, [&](const PurchaseItemResult&) { done = true; },
                           [&](const BackendError& e) { FAIL() << e.GenerateErrorReport(); });
    ASSERT_TRUE(tw.StepUntil([&] { return done; }, 600));
  }
  int PriceOf(const std::string& item) {
    return service->Title().Item("All_Items", item)->VirtualCurrencyPrices.at("EM");
  }
  void Wear(std::map<std::string, std::string> data) {
    bool done = false;
    Backend().UpdateUserData({data, {}}, [&](const UpdateUserDataResult&) { done = true; },
                             [&](const BackendError& e) { FAIL() << e.GenerateErrorReport(); });
    ASSERT_TRUE(tw.StepUntil([&] { return done; }, 600));
  }
  // A restore as after a sign-in, waited for to its end.
  void Restore() {
    GetEquippedOutfitsAndDinos& r = *GetEquippedOutfitsAndDinos::instance(w());
    w().store().SetInt(keys::LastDinoID, 77);
    bool done = false;
    r.GetDataOutfits([&] { done = true; });
    ASSERT_TRUE(tw.StepUntil([&] { return done; }, 600));
    ASSERT_NE(w().store().GetInt(keys::LastDinoID), 77);
  }
  int Key(std::string_view k) { return w().store().GetInt(k, -1); }
};

TEST_F(EquipmentSync, TheWornItemsAndTheDinosaurComeBackByCatalogId) {
  Own("hat_leaf");
  Own("weapon_club");
  Own("dinohat_party");
  Own("DINO2", "All_Dinosaurs");
  Wear({{"CavemanHat", "hat_leaf"}, {"CavemanWeapon", "weapon_club"}, {"DinoHat", "dinohat_party"}, {"EquippedDino", "Brachio"}});
  Restore();
  EXPECT_EQ(Key(keys::RiderEquip("hat_leaf")), 1);
  EXPECT_EQ(Key(keys::RiderEquip("weapon_club")), 1);
  EXPECT_EQ(Key(keys::DinoEquip("dinohat_party")), 1);
  EXPECT_EQ(Key(keys::LastDinoID), 1);

  // Undressed on another device: the empty ids take the hats off and mark nothing.
  Wear({{"CavemanHat", ""}, {"DinoHat", ""}});
  Restore();
  EXPECT_EQ(Key(keys::RiderEquip("hat_leaf")), 0);
  EXPECT_EQ(Key(keys::DinoEquip("dinohat_party")), 0);
  EXPECT_EQ(Key(keys::RiderEquip("weapon_club")), 1);
  EXPECT_FALSE(w().store().HasKey("cEQUIP"));
  EXPECT_FALSE(w().store().HasKey("dEQUIP"));
}

TEST_F(EquipmentSync, AnUnownedOrUnknownWornIdIsIgnored) {
  Own("hat_leaf");
  Wear({{"CavemanHat", "hat_leaf"}});
  Restore();
  ASSERT_EQ(Key(keys::RiderEquip("hat_leaf")), 1);
  for (const char* claimed : {"hat_crown", "no_such_hat", "weapon_club"}) {
    SCOPED_TRACE(claimed);
    Wear({{"CavemanHat", claimed}, {"EquippedDino", "Para"}});
    Restore();
    EXPECT_EQ(Key(keys::RiderEquip("hat_leaf")), 1);  // still wearing the owned one
    EXPECT_NE(Key(keys::RiderEquip(claimed)), 1);
    EXPECT_EQ(Key(keys::LastDinoID), keys::kStarterDino);  // "Para" is not owned
  }
}

TEST_F(EquipmentSync, TheStoredDinosaurNameIsReadInEveryFormTheGameWrote) {
  const struct {
    const char* name;
    int number;
  } names[] = {{"Tricera", 1}, {"Brachio", 2}, {"Euoplo", 3}, {"Euplo", 3}, {"Para", 4}, {"DINO1", 1},
               {"DINO4", 4}, {"Rexi", 0}, {"", 0}, {"DINO5", 0}, {"DINO0", 0}, {"para", 0}};
  for (auto& c : names) EXPECT_EQ(GetEquippedOutfitsAndDinos::DinoNumberFromName(c.name), c.number) << c.name;

  // The restore also checks that the account owns the dinosaur.
  Wear({{"EquippedDino", "Euplo"}});
  Restore();
  EXPECT_EQ(Key(keys::LastDinoID), keys::kStarterDino);
  Own("DINO3", "All_Dinosaurs");
  Restore();
  EXPECT_EQ(Key(keys::LastDinoID), 2);
}

TEST_F(EquipmentSync, TheOwnershipSyncOnlyAddsWhatTheBackendAnswered) {
  Own("hat_leaf");
  Own("DINO2", "All_Dinosaurs");
  std::string error;  // a skin: marked under its weapon
  ASSERT_TRUE(service->GrantItem(Backend().PlayFabId(), "All_Items", "club_spiked", error)) << error;
  KeyValueStore& store = w().store();
  store.SetInt(keys::Outfit("hat_bone"), 1);  // bought on this device while offline
  store.SetInt(keys::Dino(4), 1);             // hatched on this device
  GameObject* o = w().CreateObject("Sync");
  auto* sync = o->AddComponent<GetPlayersOnlineInventory>();
  sync->FirstDelay = 1000;  // driven by hand here
  tw.StepFrames(1);
  sync->GetInventory();
  // Nothing is applied before the answer.
  EXPECT_EQ(Key(keys::Outfit("hat_bone")), 1);
  EXPECT_EQ(Key(keys::Outfit("hat_leaf")), -1);
  ASSERT_TRUE(tw.StepUntil([&] { return !sync->gettingInventory; }, 600));
  EXPECT_EQ(Key(keys::Outfit("hat_leaf")), 1);
  EXPECT_EQ(Key(keys::Dino(2)), 1);
  EXPECT_EQ(Key(keys::Outfit("hat_bone")), 1);
  EXPECT_EQ(Key(keys::Dino(4)), 1);
  EXPECT_EQ(Key(keys::OutfitSkin("weapon_club", "club_spiked")), 1);
  EXPECT_EQ(Key(keys::Outfit("club_spiked")), -1);
}

}  // namespace
}  // namespace zv
