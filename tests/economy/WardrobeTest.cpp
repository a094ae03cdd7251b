// The wardrobe of the menu against the embedded backend: the owned hats and weapons, the equip
// buttons with their device keys and backend user data, the mannequin, the special outfits on
// their anchors and the shop's try-on on the dinosaur.
#include "backend/BackendNames.h"
#include "backend/PlayfabStoredData.h"
#include "core/DeviceKeys.h"
#include "economy/AnprobeDino.h"
#include "economy/ContentHolder.h"
#include "economy/HatMenu.h"
#include "economy/InventorySlot.h"
#include "economy/OutfitAnchor.h"
#include "economy/OutfitSystem.h"
#include "economy/PlayerMenuDummy.h"
#include "economy/WeaponMenu.h"
#include "platform/RoomService.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

// Fixture that drives the wardrobe by mouse clicks and then compares the places where an outfit
// shows up. A test usually runs Own, Open, Pick and Press in that order: Own gives the account
// items, Open shows the window, Pick selects a slot, and Press uses the button that acts on that
// selection. The results are read back through Worn (backend), Key (device store) and the
// renderers of the mannequin. An ASSERT inside a helper leaves only that helper, so the test body
// carries on with the failure recorded.
struct Wardrobe : test::MenuFixture {
  GameBackend& Backend() { return *PlayFabManager::SignedIn(w()); }
  // Grants go straight to the service, past the shop, so the client's cached inventory knows
  // nothing of them until UpdateData has fetched it again. Call this before Open, so that the
  // lists are built from the new inventory.
  void Own(std::initializer_list<const char*> items) {
    for (const char* item : items) {
      std::string error;
      ASSERT_TRUE(service->GrantItem(Backend().PlayFabId(), "All_Items", item, error)) << error;
    }
    PlayfabStoredData* cache = PlayfabStoredData::Find(w());
    cache->UpdateData();
    ASSERT_TRUE(tw.StepUntil([&] { return cache->PlayerInventory.size() >= items.size(); }, 600));
  }
  void Open() {
    Click("Canvas/PlayWindow/WardrobeButton");
    ASSERT_TRUE(w().Find("Canvas/WardrobeWindow"));
    tw.StepFrames(2);
  }
  // Gives the ids in the order of the slots, skipping children that hold no item. A list that
  // cannot be found gives an empty vector, because the loop condition tests content first.
  std::vector<std::string> Listed(const char* list) {
    std::vector<std::string> out;
    GameObject* content = w().Find(std::string("Canvas/WardrobeWindow/") + list + "/Content");
    for (size_t i = 0; content && i < content->transform().childCount(); ++i)
      if (auto* s = content->transform().GetChild(i)->gameObject().GetComponent<InventorySlot>())
        if (s->item) out.push_back(s->item->eID);
    return out;
  }
  // Selects by clicking the slot's frame, as a player would, so the menu's own selection code
  // runs. The first slot with the id wins, and the return keeps a successful pick from reaching
  // the FAIL below.
  void Pick(const char* list, const std::string& id) {
    GameObject* content = w().Find(std::string("Canvas/WardrobeWindow/") + list + "/Content");
    ASSERT_NE(content, nullptr);
    for (size_t i = 0; i < content->transform().childCount(); ++i) {
      auto* s = content->transform().GetChild(i)->gameObject().GetComponent<InventorySlot>();
      if (s && s->item && s->item->eID == id) return Click(&s->ItemFrame->gameObject());
    }
    FAIL() << id << " is not listed in " << list;
  }
  // Clicks a button and waits until the backend has taken the user data it writes.
  void Press(const std::string& path) {
    // The log keeps the messages of earlier saves, so the count is taken before the click. With
    // two saves already logged, the wait ends only at the third.
    const size_t before = tw.log().Count("Successfully updated user data");
    Click(path.c_str());
    ASSERT_TRUE(tw.StepUntil([&] { return tw.log().Count("Successfully updated user data") > before; }, 600)) << path;
  }
  // Asks the backend itself, not a cache in the client, so it shows what was really saved. The
  // callbacks write to locals by reference, which is why the frames are stepped here before
  // returning. An error also sets done, so the wait ends at once and the reported failure is the
  // real cause.
  std::map<std::string, std::string> Worn() {
    std::map<std::string, std::string> out;
    bool done = false;
    Backend().GetUserData({}, [&](const GetUserDataResult& r) {
      for (auto& [k, v] : r.Data) out[k] = v.Value;
      done = true;
    }, [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that returns
    // void.
    EXPECT_TRUE(tw.StepUntil([&] { return done; }, 600));
    return out;
  }
  // The default of -1 tells a key that was never written from one stored as 0.
  int Key(std::string_view k) { return w().store().GetInt(k, -1); }
  // Looked up on every call and not kept, so after a scene change the helpers below read the
  // current mannequin. It is dereferenced unchecked: a mannequin must exist.
  PlayerMenuDummy& Dummy() { return *PlayerMenuDummy::instance(w()); }
  SpriteRenderer& Hat() { return *Dummy().HatContainer[0]; }
  SpriteRenderer& Weapon() { return *Dummy().WeaponContainer[0]; }
  SpriteRenderer& DinoHat() { return *Dummy().DinosaurHatslots[0]; }
  // The special outfit shown on the anchor under a renderer of the mannequin, if any.
  OutfitObject* Special(SpriteRenderer& r) {
    // Null means either that there is no anchor or that the anchor holds no outfit yet. Tests can
    // therefore poll this until the outfit appears.
    OutfitAnchor* anchor = r.gameObject().GetComponentInChildren<OutfitAnchor>(true);
    return anchor ? anchor->equippedOutfit.Get() : nullptr;
  }
};

TEST_F(Wardrobe, TheListsShowOwnedItemsAndTheEquipButtonsWearThemOnDeviceAndBackend) {
  Own({"hat_leaf", "dinohat_party", "weapon_club"});
  Open();
  // Hats for the rider and for the dinosaur share one list, in the order they were granted.
  EXPECT_EQ(Listed("Hats"), (std::vector<std::string>{"hat_leaf", "dinohat_party"}));
  EXPECT_EQ(Listed("Weapons"), (std::vector<std::string>{"weapon_club"}));

  // Nothing selected: the buttons change nothing, and no bare "cEQUIP" key appears.
  Click("Canvas/WardrobeWindow/Hats/EquipCaveman");
  // A plain Click, since Press would wait for a save that must not happen. The frames after it
  // give an unwanted write time to show.
  Click("Canvas/WardrobeWindow/Weapons/EquipCaveman");
  tw.StepFrames(5);
  EXPECT_FALSE(w().store().HasKey("cEQUIP"));
  EXPECT_FALSE(w().store().HasKey("dEQUIP"));

  Pick("Hats", "hat_leaf");
  EXPECT_EQ(TextOf("Canvas/WardrobeWindow/Hats/ItemName"), "Leaf Hat");
  EXPECT_EQ(TextOf("Canvas/WardrobeWindow/Hats/ItemRarity"), "common");
  Press("Canvas/WardrobeWindow/Hats/EquipCaveman");
  Pick("Hats", "dinohat_party");
  Press("Canvas/WardrobeWindow/Hats/EquipDino");
  Pick("Weapons", "weapon_club");
  Press("Canvas/WardrobeWindow/Weapons/EquipCaveman");

  EXPECT_EQ(Key(keys::RiderEquip("hat_leaf")), 1);
  EXPECT_EQ(Key(keys::DinoEquip("dinohat_party")), 1);
  EXPECT_EQ(Key(keys::RiderEquip("weapon_club")), 1);
  // 0 and not -1: the key exists, so equipping also stores a 0 for a hat the rider does not wear.
  EXPECT_EQ(Key(keys::RiderEquip("dinohat_party")), 0);
  auto worn = Worn();
  EXPECT_EQ(worn["CavemanHat"], "hat_leaf");
  EXPECT_EQ(worn["DinoHat"], "dinohat_party");
  EXPECT_EQ(worn["CavemanWeapon"], "weapon_club");
  // The third copy of the choice, held in memory beside the device keys and the backend data; all
  // three have to agree.
  const OutfitSystem& outfits = *OutfitSystem::Instance(w());
  EXPECT_EQ(outfits.cavemanHat, "hat_leaf");
  EXPECT_EQ(outfits.dinoHat, "dinohat_party");
  EXPECT_EQ(outfits.cavemanWeapon, "weapon_club");

  // The mannequin wears them; the dinosaur's hat faces the other way at 0.833 of its size.
  EXPECT_EQ(Hat().sprite.path, "outfits/hat_leaf.svg");
  EXPECT_EQ(Weapon().sprite.path, "outfits/weapon_club.svg");
  EXPECT_EQ(DinoHat().sprite.path, "outfits/dinohat_party.svg");
  // The negative x mirrors the picture while y stays positive, so the hat is flipped sideways but
  // not upside down.
  EXPECT_NEAR(DinoHat().transform().localScale().x, -0.833f, 1e-4);
  EXPECT_NEAR(DinoHat().transform().localScale().y, 0.833f, 1e-4);
  Shot("wardrobe_dressed.png");

  // A second hat on the caveman replaces the first.
  Pick("Hats", "dinohat_party");
  Press("Canvas/WardrobeWindow/Hats/EquipCaveman");
  // The old hat's key has to drop from 1 to 0, otherwise two hats would count as worn by the
  // rider.
  EXPECT_EQ(Key(keys::RiderEquip("hat_leaf")), 0);
  EXPECT_EQ(Key(keys::RiderEquip("dinohat_party")), 1);
}

// Story Mode shows the same rider as the hub: in the hat and with the weapon it wears.
TEST_F(Wardrobe, WhatTheRiderWearsShowsInStoryModeToo) {
  Own({"hat_leaf", "weapon_club"});
  Open();
  Pick("Hats", "hat_leaf");
  Press("Canvas/WardrobeWindow/Hats/EquipCaveman");
  Pick("Weapons", "weapon_club");
  Press("Canvas/WardrobeWindow/Weapons/EquipCaveman");
  // Nothing is equipped again after this load, so whatever the new scene shows comes from the
  // state kept across it.
  tw->LoadSceneNow("StoryMode");
  tw.StepFrames(5);
  // Must come before Hat() and Weapon(), which dereference the mannequin.
  ASSERT_NE(PlayerMenuDummy::instance(w()), nullptr);
  EXPECT_EQ(Hat().sprite.path, "outfits/hat_leaf.svg");
  EXPECT_EQ(Weapon().sprite.path, "outfits/weapon_club.svg");
  EXPECT_TRUE(Hat().gameObject().activeInHierarchy());
  EXPECT_EQ(w().Find("MenuRider"), nullptr) << "the plain rider of the backdrop stands in for nobody";
  Shot("story_mode_worn_hat.png");
}

TEST_F(Wardrobe, TakingOffClearsTheBackendAndEveryKeyAndTheSpearComesBack) {
  Own({"hat_leaf", "dinohat_party", "weapon_club"});
  Open();
  Pick("Hats", "hat_leaf");
  Press("Canvas/WardrobeWindow/Hats/EquipCaveman");
  // No new Pick is needed: the selection outlives the first equip, so the same hat goes on both
  // the rider and the dinosaur.
  Press("Canvas/WardrobeWindow/Hats/EquipDino");
  Pick("Weapons", "weapon_club");
  Press("Canvas/WardrobeWindow/Weapons/EquipCaveman");

  // One Undress in the hat list clears the rider's and the dinosaur's hat together; the weapon has
  // its own button.
  Press("Canvas/WardrobeWindow/Hats/Undress");
  Press("Canvas/WardrobeWindow/Weapons/Undress");
  auto worn = Worn();
  // Presence is checked first because operator[] on a map adds an empty string for a missing key,
  // which would look just like a cleared one.
  ASSERT_TRUE(worn.count("CavemanHat") && worn.count("DinoHat") && worn.count("CavemanWeapon"));
  EXPECT_EQ(worn["CavemanHat"], "");
  EXPECT_EQ(worn["DinoHat"], "");
  EXPECT_EQ(worn["CavemanWeapon"], "");
  // Goes through every custom item, not just the three worn here. A key may be 0 or never written
  // (-1); only 1 means equipped.
  for (auto& d : ContentHolder::Instance(w())->allCustoms) {
    SCOPED_TRACE(d->eID);
    EXPECT_NE(Key(keys::RiderEquip(d->eID)), 1);
    EXPECT_NE(Key(keys::DinoEquip(d->eID)), 1);
  }
  EXPECT_TRUE(Hat().sprite.empty());
  EXPECT_TRUE(DinoHat().sprite.empty());
  // An empty weapon slot falls back to the default spear, whereas the hat slots above simply go
  // blank.
  EXPECT_EQ(Weapon().sprite.path, "outfits/spear.svg");
  EXPECT_TRUE(OutfitSystem::Instance(w())->cavemanHat.empty());
}

TEST_F(Wardrobe, ACavemanOnlyHatCannotGoOnTheDinosaur) {
  Own({"hat_sun_crown", "hat_leaf"});
  Open();
  Pick("Hats", "hat_sun_crown");
  EXPECT_FALSE(w().Find("Canvas/WardrobeWindow/Hats/EquipDino")->GetComponent<Button>()->interactable());
  w().Find("Canvas/WardrobeWindow/Hats")->GetComponent<HatMenu>()->selectedHat->justForPlayer = true;
  Pick("Hats", "hat_leaf");
  // The button has to come back on, so its state follows each new selection and does not stick
  // after a hat that is only for the rider.
  EXPECT_TRUE(w().Find("Canvas/WardrobeWindow/Hats/EquipDino")->GetComponent<Button>()->interactable());
}

TEST_F(Wardrobe, AnOwnedSpecialOutfitSitsOnItsAnchorInsteadOfThePlainPicture) {
  Own({"hat_sun_crown", "weapon_crystal_staff"});
  Open();
  Pick("Hats", "hat_sun_crown");
  Press("Canvas/WardrobeWindow/Hats/EquipCaveman");
  Pick("Weapons", "weapon_crystal_staff");
  Press("Canvas/WardrobeWindow/Weapons/EquipCaveman");
  // The anchors put outfits on some time after the equip, so both are awaited here. The lines
  // below dereference them.
  ASSERT_TRUE(tw.StepUntil([&] { return Special(Hat()) && Special(Weapon()); }, 600));
  EXPECT_EQ(Special(Hat())->outfit.ID, "hat_sun_crown");
  // The outfit carries its own renderer with the glowing picture, separate from the mannequin's
  // plain hat renderer checked further down.
  EXPECT_EQ(Special(Hat())->GetComponent<SpriteRenderer>()->sprite.path, "outfits/glowing/hat_sun_crown_glowing.svg");
  EXPECT_EQ(Special(Hat())->GetComponent<SpriteRenderer>()->sortingLayerName, "Player");
  EXPECT_EQ(Special(Hat())->GetComponent<SpriteRenderer>()->sortingOrder, 12);
  EXPECT_EQ(Special(Weapon())->outfit.ID, "weapon_crystal_staff");
  // The plain pictures give way to the outfits.
  EXPECT_TRUE(Hat().sprite.empty());
  EXPECT_TRUE(Weapon().sprite.empty());
  Click("Canvas/WardrobeWindow/Close");
  tw.StepFrames(2);
  Shot("wardrobe_special_outfit.png");

  // Trying a hat on in the shop shows that hat; closing the shop puts the outfit back.
  Click("Canvas/Tab2");
  // The shop's slots fill only after a while, and Select needs them to be there.
  ASSERT_TRUE(tw.StepUntil([&] { return !Slots("NormalShop").empty(); }, 900));
  Select("NormalShop", "hat_bone");
  tw.StepFrames(60);  // past the anchors' half-second wait: nothing puts the outfit back meanwhile
  EXPECT_EQ(Hat().sprite.path, "outfits/hat_bone.svg");
  EXPECT_EQ(Special(Hat()), nullptr);
  // Closed as another tab would close it (the news may cover the tab bar by now).
  Shop().gameObject().SetActive(false);
  ASSERT_TRUE(tw.StepUntil([&] { return Special(Hat()) != nullptr; }, 600));
  EXPECT_TRUE(Hat().sprite.empty());
}

TEST_F(Wardrobe, ASpecialOutfitBoughtInTheShopShowsOnceTheShopCloses) {
  Grant("AM", 900);
  OpenShop();
  Select("RotShop", "weapon_crystal_staff");
  Buy();
  // The staff already counts as worn after the purchase, without a visit to the wardrobe. Checked
  // first, since the anchor can only show what this field names.
  ASSERT_EQ(OutfitSystem::Instance(w())->cavemanWeapon, "weapon_crystal_staff");
  Shop().gameObject().SetActive(false);
  ASSERT_TRUE(tw.StepUntil([&] { return Special(Weapon()) != nullptr; }, 600));
  EXPECT_EQ(Special(Weapon())->outfit.ID, "weapon_crystal_staff");
}

TEST_F(Wardrobe, AWornIdTheAccountDoesNotOwnShowsNoSpecialOutfit) {
  Own({"hat_leaf"});
  bool done = false;
  // Writes the ids directly to the backend, because the wardrobe lists only owned items and could
  // not produce this state.
  Backend().UpdateUserData({{{"CavemanHat", "hat_sun_crown"}, {"CavemanWeapon", "weapon_crystal_staff"}}, {}},
                           [&](const UpdateUserDataResult&) { done = true; },
                           [&](const BackendError& e) { FAIL() << e.GenerateErrorReport(); });
  ASSERT_TRUE(tw.StepUntil([&] { return done; }, 600));
  OutfitSystem& outfits = *OutfitSystem::Instance(w());
  // The flag may still be true from an earlier load, and then the wait below would end before the
  // new answer arrives.
  outfits.done = false;
  // A marker value: finding it empty afterwards proves that the load replaced it, and that it was
  // not merely empty all along.
  outfits.cavemanHat = "stale";
  outfits.LoadEquippedFromServer();
  ASSERT_TRUE(tw.StepUntil([&] { return outfits.done; }, 600));
  EXPECT_EQ(outfits.cavemanHat, "");
  EXPECT_EQ(outfits.cavemanWeapon, "");
  tw.StepFrames(60);  // past the anchors' half-second wait; the check below needs no thread
  EXPECT_EQ(Special(Hat()), nullptr);
  EXPECT_EQ(Special(Weapon()), nullptr);
}

TEST_F(Wardrobe, SpecialOutfitsShowOfflineInTheLobbyAndTheMenuButNeverInAnOnlineRace) {
  OutfitSystem& outfits = *OutfitSystem::Instance(w());
  // Lets the load at start finish first; a late answer would overwrite the ids set by hand below.
  ASSERT_TRUE(tw.StepUntil([&] { return outfits.done; }, 600));
  // Nothing is granted in this test. The anchors go by the ids held here, while the previous test
  // covers how loading drops ids that are not owned.
  outfits.cavemanHat = "hat_sun_crown";
  outfits.cavemanWeapon = "weapon_crystal_staff";
  outfits.dinoHat = "dinohat_ice_crown";
  RoomService& rooms = *w().GetSystem<RoomService>();
  // One row per situation. Only the online "levelStart" hides the outfits; "Lobby" and "Main" show
  // them although they are online too. The offline run draws them on its own layer, "MyPlayer" at
  // 11, where the others use "Player" at 12.
  const struct {
    const char* scene;
    bool offline;
    bool shown;
    const char* layer;
    int order;
  } cases[] = {{"levelStart", false, false, "", 0}, {"levelStart", true, true, "MyPlayer", 11},
               {"Lobby", false, true, "Player", 12}, {"Main", false, true, "Player", 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + (c.offline ? " offline" : " online"));
    // A bare scene with one anchor of each kind, registered under the real scene's name because
    // the outcome depends on that name.
    w().RegisterScene(c.scene, [](World& world) {
      GameObject* head = world.CreateObject("Head");
      head->AddComponent<SpriteRenderer>(Sprite::File("outfits/hat_leaf.svg"));
      AddOutfitAnchor(world, *head, AnchorType::CavemanHead);
      GameObject* hand = world.CreateObject("Hand");
      GameObject* weapon = world.CreateObject("Weapon", &hand->transform());
      weapon->AddComponent<SpriteRenderer>(Sprite::File("outfits/weapon_club.svg"));
      AddOutfitAnchor(world, *weapon, AnchorType::CavemanWeapon);
      GameObject* spear = world.CreateObject("spear");
      spear->AddComponent<SpriteRenderer>(Sprite::File("outfits/spear.svg"));
      hand->transform().SetParent(&world.CreateObject("Rider")->transform());
      // Makes the spear a sibling of the hand under "Rider", not a child of the weapon. Hiding it
      // means reaching it from the anchor through the hand's parent, and the lookup of
      // "Rider/spear" below relies on this layout.
      spear->transform().SetParent(hand->transform().parent());
      // This head has no renderer, so the anchor also has to work where there is no plain picture
      // to hide.
      AddOutfitAnchor(world, *world.CreateObject("DinoHead"), AnchorType::DinoHead);
    });
    // Set before the load, so the anchors find the right mode from their first frame.
    rooms.SetOfflineMode(c.offline);
    tw->LoadSceneNow(c.scene);
    tw.StepFrames(60);  // 1.2 s: past the anchors' half-second wait
    std::vector<OutfitAnchor*> anchors;
    for (GameObject* o : w().FindGameObjectsWithTag(OutfitAnchor::kTag)) anchors.push_back(o->GetComponent<OutfitAnchor>());
    // Without this count the loop below would pass when no anchor was found at all.
    ASSERT_EQ(anchors.size(), 3u);
    for (OutfitAnchor* a : anchors) {
      ASSERT_EQ(a->equippedOutfit.Get() != nullptr, c.shown) << int(a->anchorType);
      if (!c.shown) continue;
      auto* r = a->equippedOutfit->GetComponent<SpriteRenderer>();
      EXPECT_EQ(r->sortingLayerName, c.layer);
      EXPECT_EQ(r->sortingOrder, c.order);
    }
    // Only a shown outfit hides the plain pictures and the default spear.
    EXPECT_EQ(w().Find("Head")->GetComponent<SpriteRenderer>()->sprite.empty(), c.shown);
    // In the online race both sides are false: the spear must keep its picture, or the rider would
    // stand there with an empty hand.
    EXPECT_EQ(w().Find("Rider/spear")->GetComponent<SpriteRenderer>()->sprite.empty(), c.shown);
  }
  rooms.SetOfflineMode(false);
}

TEST_F(Wardrobe, TheShopTriesAHatOnTheDinosaurOnlyWhereTheDinosaurCanWearIt) {
  Click("Canvas/Tab2");
  // Both shops must be filled, since the loop at the end also selects from "RotShop".
  ASSERT_TRUE(tw.StepUntil([&] { return !Slots("NormalShop").empty() && !Slots("RotShop").empty(); }, 900));
  // Fetched once and kept: the button is switched on and off, not rebuilt, so the same pointer
  // serves every check below.
  GameObject* button = w().Find("Canvas/ShopMenu")->GetComponent<AnprobeDino>()->AnprobeButton.Get();
  ASSERT_NE(button, nullptr);
  tw.StepFrames(1);
  EXPECT_FALSE(button->activeSelf());
  Select("NormalShop", "dinohat_bow");
  // The button's state is brought up to date as frames run, so one frame has to pass between a
  // selection and the check.
  tw.StepFrames(1);
  ASSERT_TRUE(button->activeSelf());
  Click(button);
  EXPECT_EQ(DinoHat().sprite.path, "outfits/dinohat_bow.svg");
  EXPECT_LT(DinoHat().transform().localScale().x, 0);
  Shot("shop_anprobe_dino.png");
  // A weapon and a hat only for the rider. The button is still on from the bow when the loop
  // starts, so the first round shows it being switched off.
  for (const char* notForTheDino : {"weapon_club", "hat_sun_crown"}) {
    SCOPED_TRACE(notForTheDino);
    // The two items are sold in different shops: the club in "NormalShop", the crown in "RotShop".
    Select(std::string(notForTheDino) == "weapon_club" ? "NormalShop" : "RotShop", notForTheDino);
    tw.StepFrames(1);
    EXPECT_FALSE(button->activeSelf());
  }
}

}  // namespace
}  // namespace zv
