// The outfit content against the backend's catalog and stores: every item the catalog sells to
// wear has its record, its picture named after its id and its skins' pictures; broken files are
// named with the field at fault; and two worlds build the same ordered outfit list.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/MainReferences.h"
#include "economy/OutfitContent.h"
#include "platform/Content.h"
#include "runtime/core/MemoryKeyValueStore.h"
#include "services/backend/core/TitleConfig.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

namespace fs = std::filesystem;

// Gives the tests the shared content after checking that it loaded without an error. The check is
// an EXPECT because an ASSERT cannot be used in a function that returns a value, so after a failed
// load the test still runs on and reports what follows from it.
const OutfitContent& Shipped() {
  EXPECT_EQ(OutfitContent::SharedError(), "");
  return OutfitContent::Shared();
}

// Compares in both directions: the first loop goes from the catalog to the records and collects
// the ids, the second goes from the records back to those ids. An outfit added on one side only
// therefore fails in one of the loops.
TEST(OutfitContent, EveryCatalogItemToWearHasItsRecordArtAndSkins) {
  const OutfitContent& content = Shipped();
  std::string error;
  auto title = backend::LoadTitleConfig(backend::DefaultTitleFolder(), error);
  ASSERT_TRUE(title) << error;
  const fs::path art = fs::path(ContentDir()) / "art";

  std::set<std::string> catalogIds;
  for (const CatalogItem& item : title->catalogs.at("All_Items")) {
    // Other item classes have no record of their own here. Skins are reached further down, through
    // the outfit they belong to.
    if (item.ItemClass != "Hat" && item.ItemClass != "Weapon") continue;
    catalogIds.insert(item.ItemId);
    auto it = std::find_if(content.customs.begin(), content.customs.end(), [&](auto& d) { return d.eID == item.ItemId; });
    // Must stop the test, since the next lines read through the iterator.
    ASSERT_NE(it, content.customs.end()) << item.ItemId << ": in the catalog but has no outfit record";
    EXPECT_EQ(it->TextureName(), item.ItemId);
    EXPECT_EQ(it->eType, StringToType(item.ItemClass)) << item.ItemId;
    // The catalog carries the rarity as the first tag, so the order of an item's tags matters.
    ASSERT_FALSE(item.Tags.empty()) << item.ItemId;
    EXPECT_EQ(RarityName(it->eRarity), item.Tags[0]) << item.ItemId;
  }
  std::set<int> rarities;
  size_t skinned = 0;
  // One index reads customs, entries and outfits, so the three lists must stay parallel: the same
  // outfit at the same position in each.
  for (size_t i = 0; i < content.customs.size(); ++i) {
    const EquipmentData& d = content.customs[i];
    EXPECT_TRUE(catalogIds.count(d.eID)) << d.eID << ": an outfit the backend does not sell";
    EXPECT_TRUE(fs::exists(art / d.eTexture.path)) << d.eTexture.path;
    EXPECT_EQ(content.entries[i].Key(), d.eID);
    EXPECT_EQ(content.outfits[i].ID, d.eID);
    rarities.insert(static_cast<int>(d.eRarity));
    const auto& skins = content.entries[i].itemVariants;
    if (!skins.empty()) {
      ++skinned;
      // An outfit has either no skins at all or exactly one standard look among them.
      EXPECT_EQ(std::count_if(skins.begin(), skins.end(), [](auto& s) { return s.IsStandard; }), 1) << d.eID;
    }
    for (const ItemVariants& s : skins) {
      EXPECT_FALSE(s.RealSpritePrefab.empty()) << d.eID;
      EXPECT_TRUE(fs::exists(art / s.RealSprite.path)) << s.RealSprite.path;
      // A skin for sale is a backend item under its own name, priced in amber units.
      if (s.IsStandard) continue;
      const CatalogItem* item = title->Item("All_Items", s.RealSpritePrefab);
      ASSERT_NE(item, nullptr) << s.RealSpritePrefab << ": a skin the backend does not sell";
      EXPECT_EQ(item->ItemClass, "Skin");
      // Cost counts whole amber and the backend price counts units, eight to one: a skin with Cost
      // 8 must be listed at 64 AM. A missing price becomes -1, so it shows as a mismatch instead
      // of at() throwing.
      EXPECT_EQ(item->VirtualCurrencyPrices.count("AM") ? item->VirtualCurrencyPrices.at("AM") : -1, s.Cost * 8)
          << s.RealSpritePrefab;
    }
    // The emerald outfit menu charges the entry's emerald price: the backend must ask the same.
    if (const CatalogItem* item = title->Item("All_Items", d.eID); item && item->VirtualCurrencyPrices.count("EM")) {
      // Only items with an EM price are compared; an item sold for amber alone passes by.
      EXPECT_EQ(item->VirtualCurrencyPrices.at("EM"), content.entries[i].ItemGemCost) << d.eID;
    }
  }
  EXPECT_GE(content.customs.size(), 12u);
  EXPECT_EQ(rarities.size(), 6u) << "every rarity is worn by some item";
  EXPECT_GE(skinned, 2u);
  // A skin for sale is found on the backend by its name alone, so one name under two outfits would
  // make them share a single backend item.
  EXPECT_TRUE(SharedSkinNames(content.entries).empty());
  for (int frame = 0; frame < 4; ++frame)
    EXPECT_TRUE(fs::exists(art / RarityFrameSprites()[size_t(frame)].path)) << frame;

  // Both stores sell only what the game can show.
  for (const char* store : {"normal_shop", "rot_shop"}) {
    const auto* s = title->Store("All_Items", store);
    ASSERT_NE(s, nullptr) << store;
    EXPECT_FALSE(s->items.empty()) << store;
    // The set holds hats and weapons only, so a store that listed a skin would fail here too.
    for (const StoreItem& item : s->items) EXPECT_TRUE(catalogIds.count(item.ItemId)) << store << ": " << item.ItemId;
  }
}

// Each text goes through the parser alone, and the whole message must match: file name, path with
// a zero-based index, and reason. For a repeated id the second entry is blamed, hence outfits[1].
TEST(OutfitContent, BrokenFilesNameTheFieldAtFault) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{", "outfits.json: not valid JSON"},
      {R"({"items": []})", "outfits.json: outfits: a list of outfits is required"},
      {R"({"outfits": [{"type": "Hat", "rarity": "rare", "name": "A", "image": "outfits/a.svg"}]})",
       "outfits.json: outfits[0].id: a text is required"},
      {R"({"outfits": [{"id": "a", "type": "Cape", "rarity": "rare", "name": "A", "image": "outfits/a.svg"}]})",
       "outfits.json: outfits[0].type: \"Hat\" or \"Weapon\" is required"},
      {R"({"outfits": [{"id": "a", "type": "Hat", "rarity": "mythic", "name": "A", "image": "outfits/a.svg"}]})",
       "outfits.json: outfits[0].rarity: one of common, uncommon, rare, epic, legendary, unique is required"},
      {R"({"outfits": [{"id": "a", "type": "Hat", "rarity": "rare", "name": "A", "image": "outfits/b.svg"}]})",
       "outfits.json: outfits[0].image: the picture must be named after the item id (a)"},
      {R"({"outfits": [{"id": "a", "type": "Hat", "rarity": "rare", "name": "A", "image": "outfits/a.svg", "price_amber": 1.5}]})",
       "outfits.json: outfits[0].price_amber: a whole number is required"},
      {R"({"outfits": [{"id": "a", "type": "Hat", "rarity": "rare", "name": "A", "image": "outfits/a.svg"},
                       {"id": "a", "type": "Hat", "rarity": "rare", "name": "A", "image": "outfits/a.svg"}]})",
       "outfits.json: outfits[1].id: \"a\" is used twice"},
      {R"({"outfits": [{"id": "a", "type": "Weapon", "rarity": "rare", "name": "A", "image": "outfits/a.svg",
                        "skins": [{"name": "gold", "image": "outfits/a.svg"}]},
                       {"id": "b", "type": "Weapon", "rarity": "rare", "name": "B", "image": "outfits/b.svg",
                        "skins": [{"name": "gold", "image": "outfits/b.svg"}]}]})",
       "outfits.json: outfits[1].skins[0].name: skin names must differ across outfits (\"gold\" is used twice)"},
  };
  for (auto& c : cases) {
    // A fresh string for each case keeps an earlier message from satisfying a later one.
    std::string error;
    EXPECT_FALSE(OutfitContent::Parse(c.text, "outfits.json", error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(OutfitContent, TwoWorldsBuildTheSameOrderAndWearByIndex) {
  test::TestWorld first(1), second(99);
  std::vector<std::vector<std::string>> orders;
  for (test::TestWorld* t : {&first, &second}) {
    // The list is read with no frame stepped in between, so the component must have filled it by
    // the time AddComponent returns.
    auto* hub = t->world().CreateObject("References")->AddComponent<MainReferences>();
    std::vector<std::string> keys;
    for (const OutfitImages& o : hub->ThisOutfits) keys.push_back(o.Key());
    orders.push_back(keys);
  }
  ASSERT_EQ(orders[0], orders[1]);
  // Two empty lists would also be equal; the size ties them to the shipped content.
  ASSERT_EQ(orders[0].size(), Shipped().entries.size());
  // Cheapest first: the free spear leads, the amber-only items (emerald price 0) come with it.
  const auto& ordered = first.world().Find("References")->GetComponent<MainReferences>()->ThisOutfits;
  // Equal prices are allowed here; the order among them is held only by the comparison of the two
  // worlds.
  for (size_t i = 1; i < ordered.size(); ++i) EXPECT_LE(ordered[i - 1].ItemGemCost, ordered[i].ItemGemCost);

  // What the local player wears travels as indexes into that list.
  MemoryKeyValueStore store;
  // Turns an outfit key into its position in the list. 255 means not found, the same value that
  // stands for nothing worn, so a real position has to stay below it.
  auto index = [&](const std::string& key) {
    for (size_t i = 0; i < ordered.size(); ++i)
      if (ordered[i].Key() == key) return static_cast<uint8_t>(i);
    return uint8_t(255);
  };
  // Asked before any key is set, so this covers the empty store.
  EXPECT_EQ(EquippedOutfits(store, ordered).CaveHead, 255);
  // A worn outfit is a flag under a prefix plus its key: cEQUIP for the caveman, dEQUIP for the
  // dinosaur.
  store.SetInt("cEQUIPhat_crown", 1);
  store.SetInt("dEQUIPdinohat_bow", 1);
  store.SetInt("cEQUIPweapon_axe", 1);
  store.SetInt("dEQUIPweapon_club", 1);  // a weapon is never the dinosaur's
  const EquippedIndexes worn = EquippedOutfits(store, ordered);
  EXPECT_EQ(worn.CaveHead, index("hat_crown"));
  EXPECT_EQ(worn.DinoHead, index("dinohat_bow"));
  // Both weapons are flagged, but only the axe under the caveman's prefix, so the club must not
  // show up here.
  EXPECT_EQ(worn.CaveWeapon, index("weapon_axe"));
}

}  // namespace
}  // namespace zv
