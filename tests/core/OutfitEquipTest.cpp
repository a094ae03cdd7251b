// The hub's outfit operations on the run character: one hat per wearer and a hat moving between
// them, one weapon with at most one worn skin, dressing from the keys in the next run, taking all
// off; and the sorted skin list the skin panels and the equipping share.
#include <gtest/gtest.h>

#include "core/DeviceKeys.h"
#include "economy/OutfitAnchor.h"
#include "economy/OutfitImages.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/race/InGameNetwork.h"
#include "platform/NetworkView.h"
#include "tests/character/RunWorld.h"
#include "tests/multiplayer/OfflineRace.h"

namespace zv {
namespace {

OutfitImages Weapon(const std::string& key, std::vector<ItemVariants> skins) {
  OutfitImages o;
  o.Image = Sprite::File("outfits/" + key + ".svg");
  o.IsForHead = false;
  o.IsForWeapon = true;
  o.itemVariants = std::move(skins);
  return o;
}

ItemVariants Skin(const std::string& name, int cost, bool standard = false) {
  ItemVariants v;
  v.RealSpritePrefab = name;
  v.Cost = cost;
  v.IsStandard = standard;
  v.RealSprite = Sprite::File("outfits/" + name + ".svg");
  return v;
}

TEST(SortedVariants, CheapestFirstAuthoredOrderOnTiesStandardAlwaysFirst) {
  const OutfitImages e = Weapon("club", {Skin("gold", 9), Skin("red", 3), Skin("blue", 3), Skin("wood", 5, true)});
  const std::vector<size_t> order = SortedVariants(e);
  std::vector<std::string> names;
  for (size_t i : order) names.push_back(e.itemVariants[i].RealSpritePrefab);
  EXPECT_EQ(names, (std::vector<std::string>{"wood", "red", "blue", "gold"}));
}

struct EquipFixture : ::testing::Test {
  test::RunWorld run;
  MainReferences& hub() { return *run.hub(); }
  PlayerReferences& me() { return *hub().playerReferences; }
  KeyValueStore& store() { return run.world().store(); }
  int Key(const std::string& k) { return store().GetInt(k, 0); }
  void SetUp() override { ASSERT_TRUE(run.tw().StepUntil([&] { return run.hub() && run.hub()->playerReferences; }, 300)); }
};

TEST_F(EquipFixture, AHatMovesBetweenWearersAndEachWearsOne) {
  hub().EquipOutfit("hat_leaf", true, false, true, false, "");
  EXPECT_EQ(me().CurrentPlayerHeadItem->sprite.path, "outfits/hat_leaf.svg");
  EXPECT_EQ(Key("cEQUIPhat_leaf"), 1);
  EXPECT_EQ(hub().ActiveOutfitIDPlayerHead, hub().OutfitIndex("hat_leaf"));
  EXPECT_TRUE(run.tw().log().Contains("save as cEQUIPhat_leaf"));

  // Onto the dinosaur: it leaves the caveman.
  hub().EquipOutfit("hat_leaf", false, true, true, false, "");
  EXPECT_EQ(Key("cEQUIPhat_leaf"), 0);
  EXPECT_EQ(Key("dEQUIPhat_leaf"), 1);
  EXPECT_TRUE(me().CurrentPlayerHeadItem->sprite.empty());
  EXPECT_EQ(me().CurrentDinoHeadItem->sprite.path, "outfits/hat_leaf.svg");

  // A second hat for the caveman and another for the dinosaur: one each.
  hub().EquipOutfit("hat_bone", true, false, true, false, "");
  hub().EquipOutfit("dinohat_bow", false, true, true, false, "");
  EXPECT_EQ(Key("dEQUIPhat_leaf"), 0);
  EXPECT_EQ(Key("dEQUIPdinohat_bow"), 1);
  EXPECT_EQ(Key("cEQUIPhat_bone"), 1);
  EXPECT_EQ(me().CurrentDinoHeadItem->sprite.path, "outfits/dinohat_bow.svg");

  // A name no entry has changes nothing.
  hub().EquipOutfit("no_such_hat", true, false, true, false, "");
  EXPECT_EQ(Key("cEQUIPhat_bone"), 1);
  EXPECT_EQ(me().CurrentPlayerHeadItem->sprite.path, "outfits/hat_bone.svg");
}

TEST_F(EquipFixture, AWeaponSkinIsTheRendererOnlyChildAndComesBackWithoutAName) {
  SpriteRenderer* weapon = me().CurrentPlayerWeapon.Get();
  hub().EquipOutfit("weapon_club", true, false, false, true, "club_spiked");
  EXPECT_EQ(store().GetString(keys::OUTFITLASTWEAPON), "weapon_club");
  EXPECT_EQ(Key("cEQUIPweapon_club"), 1);
  EXPECT_EQ(Key("cEQUIPweapon_clubSKINclub_spiked"), 1);
  EXPECT_FALSE(weapon->enabled());
  ASSERT_EQ(ItemChildren(weapon->transform()).size(), 1u);
  EXPECT_EQ(ItemChildren(weapon->transform())[0]->gameObject().name(), "club_spiked");
  EXPECT_EQ(hub().ActiveOutfitIDWeaponSkin, 1);  // behind the standard wood

  // Another weapon, then the club again without a skin name: its worn skin comes back.
  hub().EquipOutfit("spear", true, false, false, true, "");
  EXPECT_EQ(Key("cEQUIPweapon_club"), 0);
  EXPECT_TRUE(weapon->enabled());
  run.Frames(1);
  EXPECT_EQ(ItemChildren(weapon->transform()).size(), 0u);
  hub().EquipOutfit("weapon_club", true, false, false, true, "");
  run.Frames(1);
  ASSERT_EQ(ItemChildren(weapon->transform()).size(), 1u);
  EXPECT_EQ(ItemChildren(weapon->transform())[0]->gameObject().name(), "club_spiked");

  // Changing the skin leaves one marked worn.
  hub().EquipOutfit("weapon_club", true, false, false, true, "club_wood");
  EXPECT_EQ(Key("cEQUIPweapon_clubSKINclub_wood"), 1);
  EXPECT_EQ(Key("cEQUIPweapon_clubSKINclub_spiked"), 0);
  // A skin of another weapon is never looked for in this weapon's list.
  hub().EquipOutfit("spear", true, false, false, true, "club_spiked");
  EXPECT_EQ(Key("cEQUIPspearSKINclub_spiked"), 0);
  EXPECT_EQ(Key("cEQUIPweapon_clubSKINclub_wood"), 1);
}

TEST_F(EquipFixture, TheNextRunWearsTheKeysAndResetTakesAllOff) {
  hub().EquipOutfit("hat_feather", false, true, true, false, "");
  hub().EquipOutfit("weapon_club", true, false, false, true, "club_spiked");
  run.world().LoadSceneNow("levelStart");
  ASSERT_TRUE(run.tw().StepUntil([&] { return run.hub() && run.hub()->playerReferences; }, 300));
  run.Frames(2);
  EXPECT_EQ(me().CurrentDinoHeadItem->sprite.path, "outfits/hat_feather.svg");
  EXPECT_EQ(me().CurrentPlayerWeapon->sprite.path, "outfits/weapon_club.svg");
  ASSERT_EQ(ItemChildren(me().CurrentPlayerWeapon->transform()).size(), 1u);
  EXPECT_EQ(ItemChildren(me().CurrentPlayerWeapon->transform())[0]->gameObject().name(), "club_spiked");

  hub().ResetOutfit();
  run.Frames(1);
  EXPECT_EQ(Key("dEQUIPhat_feather"), 0);
  EXPECT_EQ(Key("cEQUIPweapon_club"), 0);
  EXPECT_EQ(Key("cEQUIPweapon_clubSKINclub_spiked"), 1);  // still owned and chosen for the club
  EXPECT_EQ(store().GetString(keys::OUTFITLASTWEAPON), "weapon_club");
  EXPECT_TRUE(me().CurrentDinoHeadItem->sprite.empty());
  EXPECT_EQ(me().CurrentPlayerWeapon->sprite.path, "outfits/spear.svg");
  EXPECT_TRUE(me().CurrentPlayerWeapon->enabled());
  EXPECT_EQ(ItemChildren(me().CurrentPlayerWeapon->transform()).size(), 0u);
}

// A race of one in an offline room: the character is created from the creation data, which carries
// the worn outfits as indexes, and the own character puts its weapon skin back on.
TEST(RaceOutfits, TheCreationDataCarriesTheWornOutfitsAndTheOwnCharacterItsSkin) {
  test::TestWorld tw;
  World& w = tw.world();
  w.AddSystem<RoomService>(MakeOfflineCapableRoomService(w));
  test::EnterOfflineRace(tw, 1, {1}, [&] {
    w.store().SetInt("dEQUIPhat_bone", 1);
    w.store().SetInt("cEQUIPweapon_club", 1);
    w.store().SetInt("cEQUIPweapon_clubSKINclub_spiked", 1);
  });
  auto ig = [&] { return w.Find("Network") ? w.Find("Network")->GetComponent<InGameNetwork>() : nullptr; };
  ASSERT_TRUE(tw.StepUntil([&] { return ig() && ig()->SpawnedCharacter; }, 600));
  tw.StepFrames(2);
  MainReferences& hub = *w.Find("References")->GetComponent<MainReferences>();
  GameObject* me = ig()->SpawnedCharacter.Get();
  const auto& data = me->GetComponent<NetworkView>()->InstantiationData();
  ASSERT_GE(data.size(), 4u);
  EXPECT_EQ(*data[1].Get<uint8_t>(), 255);  // no caveman hat
  EXPECT_EQ(*data[2].Get<uint8_t>(), uint8_t(hub.OutfitIndex("hat_bone")));
  EXPECT_EQ(*data[3].Get<uint8_t>(), uint8_t(hub.OutfitIndex("weapon_club")));
  PlayerReferences& refs = *me->GetComponent<PlayerReferences>();
  EXPECT_EQ(refs.CurrentDinoHeadItem->sprite.path, "outfits/hat_bone.svg");
  EXPECT_EQ(refs.CurrentPlayerWeapon->sprite.path, "outfits/weapon_club.svg");
  ASSERT_EQ(ItemChildren(refs.CurrentPlayerWeapon->transform()).size(), 1u);
  EXPECT_EQ(ItemChildren(refs.CurrentPlayerWeapon->transform())[0]->gameObject().name(), "club_spiked");
}

}  // namespace
}  // namespace zv
