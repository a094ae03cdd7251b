// The inventory window as a player uses it in the menu scene, against the embedded backend: buying
// an outfit for emeralds is a backend purchase and the device marks it owned only on success; the
// inventory lists it and puts it on either wearer; skins are sold for amber on the backend, once.
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/InventoryMenu.h"
#include "economy/ItemIdentifier.h"
#include "economy/OutfitAnchor.h"
#include "economy/SelectItemMenu.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

struct OutfitMenus : test::MenuFixture {
  SelectItemMenu& Menu() { return *w().Find("Canvas/InventoryWindow")->GetComponent<SelectItemMenu>(); }
  InventoryMenu& Inv() { return *w().Find("Canvas/InventoryWindow")->GetComponent<InventoryMenu>(); }
  MainReferences& Hub() { return *w().Find("References")->GetComponent<MainReferences>(); }
  int Key(std::string_view k) { return w().store().GetInt(std::string(k), 0); }
  void Open() {
    Click("Canvas/Tab1");
    tw.StepFrames(20);
  }
  // The button of entry `key` under a list of the window.
  GameObject* ButtonOf(const char* list, const std::string& key) {
    GameObject* l = w().Find(std::string("Canvas/InventoryWindow/") + list);
    if (!l) return nullptr;
    for (size_t i = 0; i < l->transform().childCount(); ++i) {
      GameObject& b = l->transform().GetChild(i)->gameObject();
      auto* id = b.GetComponent<ItemIdentifier>();
      if (b.activeSelf() && id && Hub().ThisOutfits[size_t(id->SlotID)].Key() == key) return &b;
    }
    return nullptr;
  }
  void BuyFromMenu(const char* list, const std::string& key) {
    Click(ButtonOf(list, key));
    // Entries with skins show their price beside the skins button.
    if (w().Find("Canvas/InventoryWindow/VariantParent")) Click("Canvas/InventoryWindow/VariantParent/BuyButton");
    else Click("Canvas/InventoryWindow/NormalParent/BuyButton");
    ASSERT_TRUE(tw.StepUntil([&] { return !Menu().isBuying; }, 600));
    tw.StepFrames(2);
    if (w().Find("Canvas/ItemBought")) Click("Canvas/ItemBought/Panel/CloseButton");
  }
  bool Owned(const std::string& itemId) {
    bool owned = false, done = false;
    PlayFabManager::SignedIn(w())->GetUserInventory({}, [&](const GetUserInventoryResult& r) {
      for (auto& i : r.Inventory) owned = owned || i.ItemId == itemId;
      done = true;
    }, [&](const BackendError&) { done = true; });
    tw.StepUntil([&] { return done; }, 600);
    return owned;
  }
};

TEST_F(OutfitMenus, AnOutfitBoughtForEmeraldsIsABackendPurchaseAndGoesToTheInventory) {
  Grant("EM", 400);
  Open();
  Shot("inventory_01_open.png");
  ASSERT_NE(ButtonOf("Hats", "hat_leaf"), nullptr);
  EXPECT_EQ(ButtonOf("Hats", "hat_crown"), nullptr);  // amber only: the shop sells it
  EXPECT_TRUE(w().Find("Canvas/InventoryWindow/NoItemsYet"));

  // Choosing tries it on the menu figure; the price is the emerald price.
  Click(ButtonOf("Hats", "hat_leaf"));
  EXPECT_EQ(TextOf("Canvas/InventoryWindow/NormalParent/Cost"), "150");
  EXPECT_EQ(w().Find("MenuHat")->GetComponent<SpriteRenderer>()->sprite.path, "outfits/hat_leaf.svg");
  EXPECT_EQ(Key("cEQUIPhat_leaf"), 0);  // only tried on
  Click("Canvas/InventoryWindow/NormalParent/BuyButton");
  ASSERT_TRUE(tw.StepUntil([&] { return !Menu().isBuying; }, 600));
  tw.StepFrames(2);
  Shot("inventory_02_bought.png");
  EXPECT_EQ(Balance("EM"), 250);
  EXPECT_EQ(Key(keys::emeraldTotal), 250);
  EXPECT_TRUE(Owned("hat_leaf"));
  EXPECT_EQ(Key("OUTFIThat_leaf"), 1);
  EXPECT_EQ(ButtonOf("Hats", "hat_leaf"), nullptr);
  ASSERT_NE(ButtonOf("Owned", "hat_leaf"), nullptr);
  EXPECT_FALSE(w().Find("Canvas/InventoryWindow/NoItemsYet"));

  // Put on the dinosaur from the bought panel.
  Click("Canvas/ItemBought/Panel/Dino");
  EXPECT_EQ(Key("dEQUIPhat_leaf"), 1);
  EXPECT_EQ(w().Find("MenuDinoHat")->GetComponent<SpriteRenderer>()->sprite.path, "outfits/hat_leaf.svg");

  // A purchase the backend refuses marks nothing: the device thinks it has the emeralds, the
  // account does not.
  w().store().SetInt(keys::emeraldTotal, 5000);
  Hub().IsTest = true;  // no balance refresh first, so the stale copy reaches the backend
  BuyFromMenu("Hats", "hat_horns");
  EXPECT_EQ(Key("OUTFIThat_horns"), 0);
  EXPECT_FALSE(Owned("hat_horns"));
  EXPECT_NE(ButtonOf("Hats", "hat_horns"), nullptr);

  // Bought elsewhere (the ownership sync marked it): listed when the window opens again.
  w().store().SetInt("OUTFIThat_horns", 1);
  Click("Canvas/Tab0");
  Open();
  EXPECT_EQ(ButtonOf("Hats", "hat_horns"), nullptr);
  EXPECT_NE(ButtonOf("Owned", "hat_horns"), nullptr);
}

TEST_F(OutfitMenus, TheInventoryMovesAHatBetweenWearersAndSellsASkinOnce) {
  Grant("EM", 600);
  Grant("AM", 64);  // 8 amber: the spiked club costs 8
  Open();
  BuyFromMenu("Weapons", "weapon_club");
  BuyFromMenu("Hats", "hat_feather");

  // A hat either can wear: caveman, then dinosaur.
  Click(ButtonOf("Owned", "hat_feather"));
  ASSERT_TRUE(w().Find("Canvas/InventoryWindow/OutfitSelect/OutfitDuo"));
  Click("Canvas/InventoryWindow/OutfitSelect/OutfitDuo/Caveman");
  EXPECT_EQ(Key("cEQUIPhat_feather"), 1);
  ASSERT_NE(ButtonOf("Owned", "hat_feather"), nullptr);
  Click(ButtonOf("Owned", "hat_feather"));
  ASSERT_TRUE(w().Find("Canvas/InventoryWindow/OutfitSelect/OutfitDuo/Dino"));
  Click("Canvas/InventoryWindow/OutfitSelect/OutfitDuo/Dino");
  EXPECT_EQ(Key("cEQUIPhat_feather"), 0);
  EXPECT_EQ(Key("dEQUIPhat_feather"), 1);
  EXPECT_TRUE(w().Find("MenuHat")->GetComponent<SpriteRenderer>()->sprite.empty());

  // The club's skins: the standard first, the spiked one for amber.
  Click(ButtonOf("Owned", "weapon_club"));
  ASSERT_TRUE(w().Find("Canvas/InventoryWindow/OutfitSelect/OutfitSolo"));
  Click("Canvas/InventoryWindow/OutfitSelect/OutfitSolo/Skins");
  tw.StepFrames(2);
  EXPECT_EQ(Key("cEQUIPweapon_club"), 1);
  ASSERT_EQ(Inv().AllItemVariants.size(), 2u);
  Click(Inv().AllItemVariants[1].Get());
  Shot("inventory_03_skins.png");
  EXPECT_EQ(TextOf("Canvas/Skins/Panel/Cost"), "8");
  ASSERT_TRUE(w().Find("Canvas/Skins/Panel/BuyButton"));
  Click("Canvas/Skins/Panel/BuyButton");
  ASSERT_TRUE(tw.StepUntil([&] { return !Inv().isBuying; }, 600));
  tw.StepFrames(2);
  EXPECT_EQ(Balance("AM"), 0);
  EXPECT_EQ(Key(keys::TotalAmber), 0);
  EXPECT_TRUE(Owned("club_spiked"));
  EXPECT_EQ(Key("OUTFITweapon_clubSKINclub_spiked"), 1);
  EXPECT_EQ(Key("cEQUIPweapon_clubSKINclub_spiked"), 1);
  Transform* weapon = &w().Find("MenuWeapon")->transform();
  Click("Canvas/NewSkin/Panel/CloseButton");
  Click("Canvas/Skins/Panel/OKButton");
  Shot("inventory_04_skin_worn.png");
  EXPECT_FALSE(weapon->gameObject().GetComponent<SpriteRenderer>()->enabled());
  ASSERT_EQ(ItemChildren(*weapon).size(), 1u);
  EXPECT_EQ(ItemChildren(*weapon)[0]->gameObject().name(), "club_spiked");
  EXPECT_EQ(ItemChildren(*weapon)[0]->gameObject().GetComponent<SpriteRenderer>()->sprite.path, "outfits/club_spiked.svg");

  // Owned now: buying again only wears it, nothing is charged or asked of the backend.
  Grant("AM", 64);
  Inv().BuyVariant();
  tw.StepFrames(5);
  EXPECT_FALSE(Inv().isBuying);
  EXPECT_EQ(Balance("AM"), 64);
}

TEST_F(OutfitMenus, MissingEmeraldsOpenTheExchangePromptAndNothingIsBought) {
  Grant("EM", 100);
  Open();
  Click(ButtonOf("Hats", "hat_bone"));
  Click("Canvas/InventoryWindow/NormalParent/BuyButton");
  ASSERT_TRUE(tw.StepUntil([&] { return w().Find("Canvas/NotEnoughEmeralds") != nullptr; }, 600));
  EXPECT_EQ(TextOf("Canvas/NotEnoughEmeralds/Panel/Request"), "Buy 500");
  EXPECT_EQ(TextOf("Canvas/NotEnoughEmeralds/Panel/AmberCost"), std::to_string(Hub().AmberToEmeraldCost(500)));
  EXPECT_EQ(Balance("EM"), 100);
  EXPECT_EQ(Key("OUTFIThat_bone"), 0);
  EXPECT_NE(ButtonOf("Hats", "hat_bone"), nullptr);
}

TEST_F(OutfitMenus, ASkinTheAmberDoesNotCoverIsRefusedOnTheDevice) {
  Grant("EM", 200);
  Grant("AM", 63);  // 7 amber and 7 units: short of 8 by one unit
  Open();
  BuyFromMenu("Weapons", "weapon_club");
  Click(ButtonOf("Owned", "weapon_club"));
  Click("Canvas/InventoryWindow/OutfitSelect/OutfitSolo/Skins");
  Click(Inv().AllItemVariants[1].Get());
  Click("Canvas/Skins/Panel/BuyButton");
  ASSERT_TRUE(tw.StepUntil([&] { return !Inv().isBuying; }, 600));
  EXPECT_TRUE(w().Find("Canvas/NotEnoughAmber"));
  EXPECT_EQ(Balance("AM"), 63);
  EXPECT_EQ(Key("OUTFITweapon_clubSKINclub_spiked"), 0);
}

}  // namespace
}  // namespace zv
