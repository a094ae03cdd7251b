// The special outfit templates, the single-item `Equipment` display and the inventory log line: the shipped templates
// join outfits the catalog sells and have their art, a broken list names the field at fault, and
// an item is shown only on the slot of its type.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "economy/Equipment.h"
#include "economy/OutfitSystem.h"
#include "economy/PlayfabHandlePlayersInventory.h"
#include "platform/Content.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// Covers outfit data from file to screen: parsing the special outfit list, the `OutfitSystem` that
// loads it into a world, the `Equipment` component that draws one item, and the text of an
// inventory line. The parser runs on the shipped file and on small broken texts, and the shipped
// list is then the yardstick for what the system loaded. The tests share no state; those that need
// a world build their own `TestWorld`.
TEST(SpecialOutfits, TheShippedTemplatesAreCatalogOutfitsWithTheirOwnArt) {
  std::ifstream in(SpecialOutfitsPath());
  ASSERT_TRUE(in) << SpecialOutfitsPath();
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  // The catalog's outfits go in as well, because an entry is accepted only when its id is one of
  // them.
  auto list = ParseSpecialOutfits(text.str(), "anchor_outfits.json", OutfitContent::Shared().outfits, error);
  ASSERT_TRUE(list) << error;
  ASSERT_GE(list->size(), 3u);
  // The flags gather over the whole loop, so the list needs at least one head piece and one
  // weapon, in whichever entries.
  bool head = false, weapon = false;
  for (const SpecialOutfit& s : *list) {
    SCOPED_TRACE(s.outfit.ID);
    // The id ends the template name: `hat_sun_crown` gives "Customs/SpecialOutfits/hat_sun_crown",
    // the name `Instantiate` is given below.
    EXPECT_EQ(s.templateName, "Customs/SpecialOutfits/" + s.outfit.ID);
    EXPECT_TRUE(std::filesystem::exists(ContentDir() + "/art/" + s.outfit.visualSprite.path));
    EXPECT_FALSE(s.outfit.Name.empty());
    head = head || s.outfit.Type == OutfitType::Head;
    weapon = weapon || s.outfit.Type == OutfitType::Weapon;
  }
  EXPECT_TRUE(head && weapon);

  test::TestWorld tw;
  auto* system = tw->CreateObject("OutfitSystem")->AddComponent<OutfitSystem>();
  // No frame has been stepped yet, so the system must have loaded its list within `AddComponent`.
  EXPECT_TRUE(tw.log().Contains("Outfit: Outfitsystem initialized!"));
  ASSERT_EQ(system->allSpecialOutfits.size(), list->size());
  const SpecialOutfit* crown = system->Find(OutfitType::Head, "hat_sun_crown");
  ASSERT_NE(crown, nullptr);
  // `Find` matches the type as well as the id, so the crown, a head piece, is not found as a
  // weapon.
  EXPECT_EQ(system->Find(OutfitType::Weapon, "hat_sun_crown"), nullptr);
  GameObject* made = tw->Instantiate(crown->templateName);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetComponent<SpriteRenderer>()->sprite, crown->outfit.visualSprite);
  // A second system in the same world gives way to the first.
  GameObject* second = tw->CreateObject("OutfitSystem2");
  second->AddComponent<OutfitSystem>();
  // The frame leaves room for a removal that takes effect only when the world is stepped.
  tw.StepFrames(1);
  EXPECT_EQ(OutfitSystem::Instance(tw.world()), system);
  EXPECT_EQ(tw->Find("OutfitSystem2"), nullptr);
}

TEST(SpecialOutfits, ABrokenListNamesTheFieldAtFault) {
  // The catalog for these cases holds only "crown", so "cape" is unknown while the "crown" entries
  // pass the id check and reach the later ones.
  Outfit crown;
  crown.ID = "crown";
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"[", "f.json: not valid JSON"},
      {R"({"outfits": []})", "f.json: special_outfits: a list of special outfits is required"},
      {R"({"special_outfits": [{"image": "a.svg", "size": [1, 1]}]})", "f.json: special_outfits[0].id: a text is required"},
      {R"({"special_outfits": [{"id": "cape", "image": "a.svg", "size": [1, 1]}]})",
       "f.json: special_outfits[0].id: \"cape\" is not an outfit of the catalog"},
      {R"({"special_outfits": [{"id": "crown", "size": [1, 1]}]})", "f.json: special_outfits[0].image: a picture is required"},
      {R"({"special_outfits": [{"id": "crown", "image": "a.svg", "size": [0, 1]}]})",
       "f.json: special_outfits[0].size: two positive numbers are required"},
      {R"({"special_outfits": [{"id": "crown", "image": "a.svg", "size": [1, 1]}, {"id": "crown", "image": "b.svg", "size": [1, 1]}]})",
       "f.json: special_outfits[1].id: \"crown\" is used twice"},
  };
  // Messages are compared in full: they start with the file name passed in and count entries from
  // zero, so the second "crown" is reported at index 1.
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseSpecialOutfits(c.text, "f.json", {crown}, error)) << c.text;
    EXPECT_EQ(error, c.error);
  }
}

TEST(EquipmentDisplay, AnItemShowsOnlyOnTheSlotOfItsType) {
  test::TestWorld tw;
  auto hat = std::make_shared<EquipmentData>();
  hat->eID = "hat_leaf";
  hat->eType = EquipmentType::Head;
  hat->eTexture = Sprite::File("outfits/hat_leaf.svg");
  // Rotation and scale differ from those of an untouched renderer, so the checks below show that
  // they came from the data.
  hat->RealSpriteRotation = 15;
  hat->ImageScale = 1.5f;
  // The fields are set after `AddComponent` and before the step, so `Equipment` has to read them
  // no earlier than that frame.
  auto build = [&](EquipmentType slot) {
    GameObject* o = tw->CreateObject("Figure");
    auto* head = tw->CreateObject("Head", &o->transform())->AddComponent<SpriteRenderer>();
    auto* hand = tw->CreateObject("Hand", &o->transform())->AddComponent<SpriteRenderer>();
    auto* e = o->AddComponent<Equipment>();
    e->data = hat;
    e->slot = slot;
    e->head_sr = head;
    e->weapon_sr = hand;
    tw.StepFrames(1);
    return std::pair{head, hand};
  };
  auto [head, hand] = build(EquipmentType::Head);
  EXPECT_EQ(head->sprite.path, "outfits/hat_leaf.svg");
  EXPECT_FLOAT_EQ(head->transform().localEulerZ(), 15);
  EXPECT_FLOAT_EQ(head->transform().localScale().x, 1.5f);
  EXPECT_TRUE(hand->sprite.empty());

  // A hat in the weapon slot is not moved over to the head: both renderers stay empty, and the log
  // names the slot.
  auto [head2, hand2] = build(EquipmentType::Weapon);
  EXPECT_TRUE(head2->sprite.empty());
  EXPECT_TRUE(hand2->sprite.empty());
  EXPECT_TRUE(tw.log().Contains("Falsches Item für diesen Slot: Weapon"));
}

TEST(InventoryLog, AnItemLineNamesItsIdClassNameAndUtcPurchaseDate) {
  ItemInstance item;
  item.ItemId = "hat_leaf";
  item.ItemClass = "Hat";
  item.DisplayName = "Leaf Hat";
  // The date is in milliseconds: 1798156800000 / 86400000 is exactly 20812 days after 1970-01-01,
  // hence the midnight time.
  item.PurchaseDate = 1798156800000;  // 2026-12-25 00:00:00 UTC
  EXPECT_EQ(PlayfabHandlePlayersInventory::Describe(item), "id: hat_leaf | class: Hat | name: Leaf Hat | 2026-12-25 00:00:00 | ");
}

}  // namespace
}  // namespace zv
