// The dinosaur selection in the menu against the embedded backend: ownership from the backend
// inventory, locked ones as "???", the choice on the device and in the backend user data.
#include "backend/PlayfabStoredData.h"
#include "core/DeviceKeys.h"
#include "economy/DinoInfo.h"
#include "economy/DinoMenu.h"
#include "economy/DinoSelectMenu.h"
#include "economy/PlayerMenuDummy.h"
#include "tests/economy/MenuFixture.h"

namespace zv {
namespace {

// Drives the dinosaur window by clicks and checks where its state ends up. Ownership runs from the
// backend inventory through the `PlayfabStoredData` cache to the cards; a confirmed choice goes to
// the device store as a number and to the backend user data as a name. The tests grant items and
// refresh the cache before they open the window, then click a card, confirm, and wait for the
// backend before reading the name back.
struct DinoRoster : test::MenuFixture {
  // Goes through the window that `Open()` brings up, so `Menu()` and `Card()` are for use after
  // it.
  DinoSelectMenu& Menu() { return *w().Find("Canvas/DinoSelectWindow/Panel")->GetComponent<DinoSelectMenu>(); }
  DinoInfo& Card(int n) { return *Menu().allDinos[size_t(n)]; }
  void Open() {
    Click("Canvas/PlayWindow/DinosButton");
    ASSERT_NE(w().Find("Canvas/DinoSelectWindow"), nullptr);
    tw.StepFrames(2);
  }
  void ClickDino(int n) { Click(("Canvas/DinoSelectWindow/Panel/Dino" + std::to_string(n)).c_str()); }
  // The grant is made at the service, past the game's client, so the cache has to be told to
  // update; the wait ends once the item is in the cached inventory.
  void Unlock(const char* item) {
    std::string error;
    ASSERT_TRUE(service->GrantItem(PlayFabManager::SignedIn(w())->PlayFabId(), "All_Dinosaurs", item, error)) << error;
    PlayfabStoredData* cache = PlayfabStoredData::Find(w());
    cache->UpdateData();
    ASSERT_TRUE(tw.StepUntil([&] {
      for (const ItemInstance& i : cache->PlayerInventory)
        if (i.ItemId == item) return true;
      return false;
    }, 600));
  }
  std::string EquippedDino() {
    std::string value = "<none>";
    bool done = false;
    PlayFabManager::SignedIn(w())->GetUserData({{"EquippedDino"}}, [&](const GetUserDataResult& r) {
      if (r.Data.count("EquippedDino")) value = r.Data.at("EquippedDino").Value;
      done = true;
    }, [&](const BackendError&) { done = true; });
    tw.StepUntil([&] { return done; }, 600);
    return value;
  }
};

TEST_F(DinoRoster, WithAnEmptyInventoryOnlyTheStarterCanBeRidden) {
  Open();
  Shot("dino_roster_locked.png");
  // Starts at 1 because card 0 is the starter, which needs no grant.
  for (int n = 1; n < kDinosaurs; ++n) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(Card(n).owned);
    EXPECT_EQ(Card(n).showName, "???");
    EXPECT_EQ(Card(n).showInfo, "unlock first with eggs");
    EXPECT_EQ(Card(n).ImageHolder->GetComponent<Image>()->sprite.path, "ui/lock.svg");
  }
  ClickDino(2);
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Name"), "???");
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Info"), "Needs to be unlocked from eggs!");
  Click("Canvas/DinoSelectWindow/Panel/UseButton");
  // Holds when the key is absent or names the starter: confirming a locked card must not store any
  // other id.
  EXPECT_FALSE(w().store().HasKey(keys::LastDinoID) && w().store().GetInt(keys::LastDinoID) != keys::kStarterDino);

  ClickDino(0);
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Name"), "Rexi");
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Number"), "1/5");
  Click("Canvas/DinoSelectWindow/Panel/UseButton");
  // The fallback 99 makes a key that was never written fail the check.
  EXPECT_EQ(w().store().GetInt(keys::LastDinoID, 99), keys::kStarterDino);
  // The backend write finishes some frames after the click; reading the name back before this log
  // line could still give the old value.
  ASSERT_TRUE(tw.StepUntil([&] { return tw.log().Contains("Successfully updated user data"); }, 600));
  EXPECT_EQ(EquippedDino(), "Rexi");
  tw.StepFrames(1);
  EXPECT_TRUE(Card(0).isSelected);
  EXPECT_TRUE(Card(0).check->activeSelf());
}

TEST_F(DinoRoster, AnOwnedDinosaurIsRiddenUnderTheNameTheRestoreReadsAndADeviceKeyAloneUnlocksNothing) {
  Unlock("DINO3");
  w().store().SetInt(keys::Dino(4), 1);  // set on the device, absent from the backend
  Open();
  EXPECT_TRUE(Card(3).owned);
  EXPECT_FALSE(Card(4).owned);
  ClickDino(3);
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Name"), "Euoplo");
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Number"), "4/5");
  // A locked one clicked next shows what it is; the owned one stays the one to ride.
  ClickDino(4);
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Name"), "???");
  EXPECT_EQ(TextOf("Canvas/DinoSelectWindow/Panel/Info"), "unlock first with eggs");
  Click("Canvas/DinoSelectWindow/Panel/UseButton");
  // The stored id is the card number less one here: card 3 gives 2. Had the click on locked card 4
  // changed the choice, it would not be 2.
  EXPECT_EQ(w().store().GetInt(keys::LastDinoID, 99), 2);
  ASSERT_TRUE(tw.StepUntil([&] { return tw.log().Contains("Successfully updated user data"); }, 600));
  EXPECT_EQ(EquippedDino(), "Euoplo");
  tw.StepFrames(1);
  EXPECT_TRUE(Card(3).isSelected);
  EXPECT_FALSE(Card(0).isSelected);
  Shot("dino_roster_owned.png");

  // The dinosaurs on show follow the device keys.
  GameObject* shop = w().CreateObject("DinoShop");
  std::vector<Ref<GameObject>> objects;
  for (int n = 0; n < kDinosaurs; ++n) objects.push_back(w().CreateObject("Shown" + std::to_string(n), &shop->transform()));
  auto* dinoMenu = shop->AddComponent<DinoMenu>();
  dinoMenu->DinoShopObjects = objects;
  // Called by hand because the objects were assigned only after the component was added.
  dinoMenu->RefreshAvailableDinos();
  std::vector<bool> shown;
  for (auto& o : objects) shown.push_back(o->activeSelf());
  // Index 0 is the starter and index 4 has the device key set above. Index 3 stays hidden although
  // the account owns it, since ownership at the backend alone does not count here.
  EXPECT_EQ(shown, (std::vector<bool>{true, false, false, false, true}));
}

TEST_F(DinoRoster, AnInvalidLastDinoIdMeansTheStarter) {
  // An id of 2 means number 3, so 4 would mean number 5, one past the last card; 7 and -5 lie
  // further out.
  for (int invalid : {7, -5, 4}) {
    SCOPED_TRACE(invalid);
    EXPECT_EQ(DinoNumberOf(invalid), 0);
    w().store().SetInt(keys::LastDinoID, invalid);
    PlayerMenuDummy& dummy = *PlayerMenuDummy::instance(w());
    std::vector<Ref<GameObject>> figures;
    // New figures on each pass keep the active states of the previous pass out of the checks.
    for (int n = 0; n < kDinosaurs; ++n) figures.push_back(w().CreateObject("Figure" + std::to_string(n)));
    dummy.Dinosaurs = figures;
    dummy.UpdateMennequinLook();
    EXPECT_EQ(dummy.usedID, keys::kStarterDino);
    EXPECT_TRUE(figures[0]->activeSelf());
    EXPECT_FALSE(figures[1]->activeSelf());
  }
  // The store still holds 4 from the last pass, so the window has to fall back to the starter as
  // well.
  Open();
  EXPECT_TRUE(Card(0).isSelected);
  EXPECT_EQ(DinoNumberOf(2), 3);
}

}  // namespace
}  // namespace zv
