// The wearable items' model: types and rarities from the backend's texts, the rarity colours and
// frames, the catalog refresh on the shared records, and the ordered outfit list.
#include <gtest/gtest.h>

#include "economy/ContentHolder.h"
#include "economy/EquipmentData.h"
#include "economy/OutfitImages.h"
#include "economy/PlayfabEquipmentTest.h"

namespace zv {
namespace {

// Tests the functions behind wearable items on data built in memory, with no world or backend.
// Catalog texts become types and rarities, and rarities become colours and frame indexes.
// `ApplyCatalog` finds records by id and writes the catalog's values into them, while
// `ApplyCatalogByName` finds them by display name and writes the id too. The ordering and skin
// name checks take lists made with `Entry`, and `Keys` reduces an ordered list to names for
// comparison.
TEST(Equipment, TypesAndRaritiesFromTextIgnoreCase) {
  EXPECT_EQ(StringToType("Hat"), EquipmentType::Head);
  EXPECT_EQ(StringToType("HAT"), EquipmentType::Head);
  EXPECT_EQ(StringToType("Dino"), EquipmentType::Weapon);
  // A text that is not a hat falls back to `Weapon`, as the empty text and "Dino" show.
  EXPECT_EQ(StringToType(""), EquipmentType::Weapon);
  const std::pair<const char*, EquipmentRarity> rarities[] = {
      {"common", EquipmentRarity::common},   {"Uncommon", EquipmentRarity::uncommon},
      {"RARE", EquipmentRarity::rare},       {"epic", EquipmentRarity::epic},
      {"Legendary", EquipmentRarity::legendary}, {"unique", EquipmentRarity::unique},
      {"mythic", EquipmentRarity::common},   {"", EquipmentRarity::common},
  };
  for (auto& [text, rarity] : rarities) EXPECT_EQ(StringToRarity(text), rarity) << text;
}

TEST(Equipment, RarityColoursAndFramesWithUnknownAsCommon) {
  // Rarity is a plain number here so that values outside 0 to 5 can be tried: 6 and -1 both give
  // the common colour and frame. Six rarities share four frames, so 0 and 1 both use frame 0, and
  // 4 and 5 both use frame 3.
  struct Case {
    int rarity;
    Color color;
    int frame;
  } cases[] = {
      {0, Color::Rgb(219, 219, 219), 0}, {1, Color::Rgb(0, 255, 90), 0},  {2, Color::Rgb(1, 182, 221), 1},
      {3, Color::Rgb(179, 21, 224), 2},  {4, Color::Rgb(255, 167, 52), 3}, {5, Color::Rgb(224, 67, 67), 3},
      {6, Color::Rgb(219, 219, 219), 0}, {-1, Color::Rgb(219, 219, 219), 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(RarityColor(c.rarity), c.color) << c.rarity;
    EXPECT_EQ(RarityFrame(c.rarity), c.frame) << c.rarity;
  }
  // The highest index in the table is 3, so four sprites are just enough for every frame to have
  // one.
  EXPECT_EQ(RarityFrameSprites().size(), 4u);
}

TEST(Equipment, CatalogRefreshWritesEverySharedRecordOfTheId) {
  // `a` and `b` are separate records with one id, and both must be written. `other` has an id the
  // catalog lacks, and its name and price must survive.
  auto a = std::make_shared<EquipmentData>(), b = std::make_shared<EquipmentData>(), other = std::make_shared<EquipmentData>();
  a->eID = b->eID = "hat_bone";
  other->eID = "spear";
  other->eName = "Spear";
  other->price_emeralds = 7;
  std::vector<std::shared_ptr<EquipmentData>> records{a, b, other};
  std::vector<std::shared_ptr<EquipmentData>> shopView{a};  // another consumer of the same record

  CatalogItem bone;
  bone.ItemId = "hat_bone";
  bone.ItemClass = "hat";
  bone.DisplayName = "Bone Helmet";
  bone.Description = "Spooky.";
  // The rarity is read from the tags: "Epic" gives epic, and "limited" beside it does not disturb
  // that.
  bone.Tags = {"Epic", "limited"};
  bone.VirtualCurrencyPrices = {{"AM", 120}};
  ApplyCatalog({bone}, records);
  for (auto* d : {a.get(), b.get()}) {
    EXPECT_EQ(d->eName, "Bone Helmet");
    EXPECT_EQ(d->eType, EquipmentType::Head);
    EXPECT_EQ(d->eRarity, EquipmentRarity::epic);
    EXPECT_EQ(d->price_amber, 120);
    EXPECT_EQ(d->price_emeralds, 0);  // no "EM" price: not sold for emeralds
    EXPECT_EQ(d->ItemGemCost, 0);
    EXPECT_EQ(d->eDescription, "Spooky.");
  }
  // The view holds the same pointer, so it sees the new name only because the record is changed in
  // place; putting a new record in the list would leave the view with the old one.
  EXPECT_EQ(shopView[0]->eName, "Bone Helmet");
  EXPECT_EQ(other->eName, "Spear");
  EXPECT_EQ(other->price_emeralds, 7);

  // Without tags the rarity is common; the outfit templates take the same values by `ID`.
  bone.Tags.clear();
  bone.VirtualCurrencyPrices = {{"EM", 600}};
  ApplyCatalog({bone}, records);
  EXPECT_EQ(a->eRarity, EquipmentRarity::common);
  EXPECT_EQ(a->ItemGemCost, 600);
  auto outfit = std::make_shared<Outfit>();
  outfit->ID = "hat_bone";
  std::vector<std::shared_ptr<Outfit>> outfits{outfit};
  ApplyCatalog({bone}, outfits);
  EXPECT_EQ(outfit->Name, "Bone Helmet");
  EXPECT_EQ(outfit->price_emeralds, 600);
}

TEST(Equipment, ThePreviewPanelMatchesByNameAndTakesTheId) {
  auto named = std::make_shared<EquipmentData>();
  named->eName = "Club";
  // This id matches neither catalog item, so the record can be found only by its name.
  named->eID = "old_id";
  std::vector<std::shared_ptr<EquipmentData>> records{named};
  CatalogItem club;
  club.ItemId = "weapon_club";
  club.DisplayName = "Club";
  club.ItemClass = "Weapon";
  club.VirtualCurrencyPrices = {{"EM", 200}};
  // A copy that differs only in id and name; if the match used the type or the price, the record
  // could end up as "weapon_axe".
  CatalogItem other = club;
  other.ItemId = "weapon_axe";
  other.DisplayName = "Stone Axe";
  ApplyCatalogByName({club, other}, records);
  EXPECT_EQ(named->eID, "weapon_club");
  EXPECT_EQ(named->ItemGemCost, 200);
  EXPECT_EQ(named->eType, EquipmentType::Weapon);
}

// An empty `image` leaves the picture unset, which makes an entry that the ordering drops. The key
// follows from the picture: "a" becomes "outfits/a.svg" and reads back as "a".
OutfitImages Entry(const char* image, int cost) {
  OutfitImages o;
  if (*image) o.Image = Sprite::File(std::string("outfits/") + image + ".svg");
  o.ItemGemCost = cost;
  return o;
}

std::vector<std::string> Keys(const std::vector<OutfitImages>& list) {
  std::vector<std::string> out;
  for (auto& o : list) out.push_back(o.Key());
  return out;
}

TEST(OutfitOrder, CheapestFirstTiesAndDearEntriesKeepAuthoredOrder) {
  // By cost the kept entries run d 0, b 10, c 100, a 300, followed by dear1 and dear2 at a million
  // and more.
  const std::vector<OutfitImages> authored = {
      Entry("a", 300), Entry("dear1", 1000000), Entry("b", 100), Entry("c", 100),
      Entry("dear2", 2000000), Entry("", 50), Entry("b", 10), Entry("d", 0),
  };
  // "b" at 10 comes first and takes the name; the later "b" at 100 is dropped, the imageless one too.
  EXPECT_EQ(Keys(OrderOutfits(authored)), (std::vector<std::string>{"d", "b", "c", "a", "dear1", "dear2"}));
  EXPECT_TRUE(OrderOutfits({}).empty());
}

TEST(OutfitOrder, SkinNamesSharedAcrossOutfitsAreFound) {
  auto withSkins = [](const char* image, std::vector<std::string> skins) {
    OutfitImages o = Entry(image, 1);
    // The variant is filled by position and only its skin name matters here, so a field added
    // before the name would shift it.
    for (auto& s : skins) o.itemVariants.push_back({"", false, 0, s, {}, nullptr, {}});
    return o;
  };
  EXPECT_TRUE(SharedSkinNames({withSkins("spear", {"flint", "obsidian"}), withSkins("club", {"wood"})}).empty());
  // Repeats are kept in the result: "gold" is on three outfits and comes back three times, while
  // "flint", on one outfit, is left out.
  EXPECT_EQ(SharedSkinNames({withSkins("spear", {"flint", "gold"}), withSkins("club", {"gold"}), withSkins("axe", {"gold"})}),
            (std::vector<std::string>{"gold", "gold", "gold"}));
}

}  // namespace
}  // namespace zv
