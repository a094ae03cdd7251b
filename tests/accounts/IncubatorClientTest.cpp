// The incubator manager against the embedded backend: what the panel reads and keeps, the pocket
// eggs, the metres of runs, and opening an egg with and without amber.
#include <algorithm>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/IncubatorManager.h"
#include "economy/SetEggsMenu.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

// Signs in by custom id and assembles the incubator by hand: one breeding slot and six inventory
// slots. The Server helpers go past the manager to the backend, so a test can prepare or read the
// service's state apart from what the manager shows.
class IncubatorClient : public AccountsFixture {
 protected:
  void SetUp() override {
    AccountsFixture::SetUp();
    bool done = false;
    backend->LoginWithCustomID({"incubator-player", true, {}}, [&](const LoginResult&) { done = true; },
                               [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    ASSERT_TRUE(Settle([&] { return done; }));
    inc = tw->CreateObject("Incubator")->AddComponent<IncubatorManager>();
    GameObject* standard = tw->CreateObject("Standard");
    inc->IncubatorSlotStandard = standard->AddComponent<DinoEggSlot>();
    inc->IncubatorSlotStandard->isIncubatorSlot = true;
    for (int k = 1; k <= 6; ++k) {
      auto* slot = tw->CreateObject("Slot" + std::to_string(k))->AddComponent<DinoEggSlot>();
      // Slot indexes and the INC_INV_ keys count from 1 but the vector from 0: EggSlots[3] has
      // index 4 and shows INC_INV_4.
      slot->index = k;
      inc->EggSlots.push_back(slot);
    }
  }

  // Runs one backend call of the game's client and waits for its answer.
  template <class Call>
  void Wait(Call&& call) {
    // `call` receives a success and a failure callback. Either one ends the wait, and a failure is
    // also reported, so a refused call does not use up all the frames.
    bool done = false;
    call([&] { done = true; }, [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    ASSERT_TRUE(Settle([&] { return done; }));
  }
  void ServerEggs(std::vector<std::string> eggs) {
    // The eggs fill free slots from the lowest number up: on an empty inventory the first goes to
    // INC_INV_1.
    Wait([&](auto ok, auto fail) { backend->AddIncubatorEggs({eggs}, [ok](const AddIncubatorEggsResult&) { ok(); }, fail); });
  }
  void ServerMove(const std::string& from, const std::string& to) {
    // Takes slot keys such as "INC_INV_1" and "INC_BASE_EGG", not egg names.
    Wait([&](auto ok, auto fail) { backend->MoveIncubatorEgg({from, to}, [ok](const IncubatorState&) { ok(); }, fail); });
  }
  // Asks the service, not the device's copy. A key the service does not hold gives an empty
  // string, which differs from the "none" of an emptied slot. holdUserData must be off, or the
  // answer is parked and the wait fails. It steps the world while waiting.
  std::string ServerValue(const std::string& key) {
    std::string value;
    Wait([&](auto ok, auto fail) {
      backend->GetUserData({}, [&value, key, ok](const GetUserDataResult& r) {
        if (auto it = r.Data.find(key); it != r.Data.end()) value = it->second.Value;
        ok();
      }, fail);
    });
    return value;
  }
  // Calls made by the Server helpers pass through the same recorder and are counted too.
  int Calls(const std::string& op) { return int(std::count(backend->calls.begin(), backend->calls.end(), op)); }

  IncubatorManager* inc = nullptr;
};

TEST_F(IncubatorClient, OpeningKeepsTheDeviceCopiesUntilTheBackendAnswersAndPocketEggsBeyondTheFreeSlotsStay) {
  ServerEggs({"Grassland Egg", "Desert Egg", "Grassland Egg", "Amber Egg"});
  KeyValueStore& store = tw->store();
  // Out of date on purpose: the device claims six eggs while the service holds four, so slots 5
  // and 6 are really free.
  for (int k = 1; k <= 6; ++k) store.SetString(keys::IncubatorInventory(k), "Grassland Egg");
  store.SetInt(keys::EGGS_IN_POCKETS, 3);

  // Has to be set before the panel opens, since the recorder looks at the flag when the read is
  // sent.
  backend->holdUserData = true;
  inc->OnPanelOpened();
  tw.StepFrames(30);
  // While the read is out a run could still ask: its copy must not have been wiped.
  EXPECT_EQ(store.GetString(keys::IncubatorInventory(5)), "Grassland Egg");
  // Six copies are still in place, so a run asking now is told there is no room.
  EXPECT_TRUE(IncubatorManager::DeviceInventoryFull(tw.world()));
  ASSERT_TRUE(Settle([&] { return !backend->heldUserData.empty(); }));
  // Cleared before the loop: a further read made while an answer runs would otherwise be parked in
  // the very vector being walked.
  backend->holdUserData = false;
  for (auto& answer : backend->heldUserData) answer();
  backend->heldUserData.clear();

  // Two slots were free: two pocket eggs went in, the third waits for the next opening.
  ASSERT_TRUE(Settle([&] { return store.GetInt(keys::EGGS_IN_POCKETS, 0) == 1; }));
  // Slot 2 now has the service's egg instead of the stale copy, while slot 6 holds one that came
  // from the pockets.
  EXPECT_EQ(store.GetString(keys::IncubatorInventory(2)), "Desert Egg");
  EXPECT_EQ(store.GetString(keys::IncubatorInventory(6)), "Grassland Egg");
  EXPECT_EQ(ServerValue("INC_INV_5"), "Grassland Egg");
  ASSERT_TRUE(inc->EggSlots[3]->dinoEgg);
  EXPECT_EQ(inc->EggSlots[3]->dinoEgg->eggName, "Amber Egg");
  inc->OnPanelClosed();
}

TEST_F(IncubatorClient, RunMetresAreIncrementsThatStopAtTheEggsOwnGoal) {
  ServerEggs({"Desert Egg"});
  ServerMove("INC_INV_1", "INC_BASE_EGG");
  inc->OnPanelOpened();
  ASSERT_TRUE(Settle([&] { return inc->IncubatorSlotStandard->dinoEgg.Get() != nullptr; }));
  DinoEgg* egg = inc->IncubatorSlotStandard->dinoEgg.Get();
  EXPECT_EQ(egg->goalMeters, 3000);

  inc->AddRunMeters(1200);
  inc->AddRunMeters(1100);  // past 1500: a 3000 m egg must not stick there
  // The count is tested first because ServerValue sends a read and steps the world on its own. No
  // read goes out until both increments have been logged. 1200 + 1100 = 2300.
  ASSERT_TRUE(Settle([&] { return Calls("AddIncubatorMeters") == 2 && ServerValue("INC1METERS") == "2300"; }));
  EXPECT_EQ(tw->store().GetInt(keys::INC_BASE_EGG_METERS, 0), 2300);
  // 2300 + 5000 would be 7300; the service stops at the goal of 3000.
  inc->AddRunMeters(5000);
  ASSERT_TRUE(Settle([&] { return ServerValue("INC1METERS") == "3000"; }));
  ASSERT_TRUE(Settle([&] { return egg->currentMeters == 3000; }));
  // Called by hand so that `openable` is checked after a pass that has seen the final metres.
  inc->LateUpdate();
  EXPECT_TRUE(inc->openable);
  inc->OnPanelClosed();
}

TEST_F(IncubatorClient, OpeningEarlyAsksForAmberAndShowsWhatTheBackendGranted) {
  ServerEggs({"Grassland Egg"});
  ServerMove("INC_INV_1", "INC_BASE_EGG");
  // 50 of the Grassland Egg's 1500 m are done, so 1450 m are left, for which the button asks 15
  // amber.
  Wait([&](auto ok, auto fail) { backend->AddIncubatorMeters({50}, [ok](const IncubatorState&) { ok(); }, fail); });
  GameObject* buttonObj = tw->CreateObject("OpenEggButton");
  inc->OpenEggButton = buttonObj->AddComponent<Button>();
  inc->OpenEggButtonText = tw->CreateObject("OpenText")->AddComponent<Text>();
  inc->hatchPanel = tw->CreateObject("HatchPanel");
  inc->gainText = tw->CreateObject("GainText")->AddComponent<Text>();
  inc->infoTitle = tw->CreateObject("InfoTitle")->AddComponent<Text>();
  inc->hatchPanel->SetActive(false);
  int noMoney = 0;
  inc->noMoneyEvent.AddListener([&] { ++noMoney; });
  inc->OnPanelOpened();
  ASSERT_TRUE(Settle([&] { return inc->IncubatorSlotStandard->dinoEgg.Get() != nullptr; }));
  tw.StepFrames(1);
  EXPECT_EQ(inc->OpenEggButtonText->text, "open for 15  <sprite=\"Amber\" index=0>");
  EXPECT_FALSE(inc->openable);

  // The device holds no amber yet, and the manager checks that balance before it sends anything.
  inc->openEggButtonAction();
  EXPECT_EQ(noMoney, 1);  // not enough amber: the backend is not asked
  EXPECT_EQ(Calls("HatchIncubatorEgg"), 0);

  int balance = 0;
  std::string error;
  backend::ServiceOptions o;
  o.database = databasePath;
  o.clock = clock;
  // A second service on the same database plays the operator, since the backend refuses amber
  // added by the game itself.
  auto admin = backend::BackendService::Open(o, error);
  ASSERT_TRUE(admin) << error;
  ASSERT_TRUE(admin->GrantCurrency(backend->PlayFabId(), "AM", 200, balance, error)) << error;
  // The grant went past the game, so the device's balance is set by hand; the manager's check
  // reads this copy.
  tw->store().SetInt(keys::PlayfabAmber, 200);
  tw->log().StartCapture();
  inc->openEggButtonAction();
  ASSERT_TRUE(Settle([&] { return inc->hatchPanel->activeSelf(); }));
  EXPECT_EQ(inc->infoTitle->text, "Your Egg was hatching!");
  // rfind from position 0 can match only at the start, which makes this a prefix test. The rest of
  // the text depends on what the egg gave.
  EXPECT_EQ(inc->gainText->text.rfind("You got: ", 0), 0u) << inc->gainText->text;
  EXPECT_FALSE(inc->IncubatorSlotStandard->dinoEgg);
  EXPECT_EQ(ServerValue("INC_BASE_EGG"), "none");
  EXPECT_TRUE(tw->log().Contains("Hatching"));
  EXPECT_TRUE(tw->log().Contains("New balance: "));
  // One call for two presses: the press without amber sent none.
  EXPECT_EQ(Calls("HatchIncubatorEgg"), 1);
  const int amber = tw->store().GetInt(keys::PlayfabAmber, 0);
  // The price of 15 takes 15 * 8 = 120 from the stored balance, leaving 200 - 120 = 80. If the egg
  // itself gave amber, 3 * 8 = 24 comes back and the balance is 104.
  EXPECT_TRUE(amber == 200 - 15 * 8 || amber == 200 - 15 * 8 + 3 * 8) << amber;
  tw.StepFrames(1);
  // With the egg gone there is no price to show and nothing to press for.
  EXPECT_EQ(inc->OpenEggButtonText->text, "open");
  EXPECT_FALSE(inc->OpenEggButton->interactable());
  inc->OnPanelClosed();
}


TEST_F(IncubatorClient, EggsGoIntoTheIncubatorAndTheBinThroughTheBackend) {
  ServerEggs({"Grassland Egg", "Desert Egg", "Amber Egg"});
  inc->OnPanelOpened();
  // Waits for the last of the three eggs, so the two slots before it can be used as well.
  ASSERT_TRUE(Settle([&] { return inc->EggSlots[2]->dinoEgg.Get() != nullptr; }));
  inc->SelectEggSlot(inc->EggSlots[1].Get());
  inc->OnClickBreed();
  EXPECT_EQ(inc->IncubatorSlotStandard->dinoEgg->eggName, "Desert Egg");  // shown at once
  ASSERT_TRUE(Settle([&] { return ServerValue("INC_BASE_EGG") == "Desert Egg"; }));
  EXPECT_EQ(ServerValue("INC_INV_2"), "none");
  // The incubator is taken now: a second egg stays where it is.
  inc->SelectEggSlot(inc->EggSlots[2].Get());
  // This click must leave the egg in its slot and send no move, which the count of moves below
  // confirms.
  inc->OnClickBreed();
  EXPECT_EQ(inc->EggSlots[2]->dinoEgg->eggName, "Amber Egg");
  inc->SelectEggSlot(inc->EggSlots[0].Get());
  inc->OnClickTrashEgg();
  ASSERT_TRUE(Settle([&] { return ServerValue("INC_INV_1") == "none"; }));
  // The Desert Egg's way into the incubator and the binned Grassland Egg make two; binning is a
  // move as well.
  EXPECT_EQ(Calls("MoveIncubatorEgg"), 2);
  // The device's copy follows the backend's answer, so it may lag behind the value just read from
  // the service.
  ASSERT_TRUE(Settle([&] { return tw->store().GetString(keys::IncubatorInventory(1)) == "none"; }));
  EXPECT_EQ(tw->store().GetString(keys::IncubatorInventory(3)), "Amber Egg");
  inc->OnPanelClosed();
}

// The older device-only egg slots: their menu shows metres, goal and price from the device keys,
// and opening hands the egg to the backend's incubator inventory: nothing is charged or granted on
// the device, and the device slot empties only once the backend took the egg.
TEST_F(IncubatorClient, OlderDeviceEggsMoveToTheIncubatorOnTheBackendAndGrantNothingOnTheDevice) {
  KeyValueStore& store = tw->store();
  struct Slot {
    int egg, meters;
  };
  // Slot 0 lies past its goal, slot 1 is 50 m short, slot 2 is empty (-1) and slot 3 has an egg
  // with no metres yet.
  const Slot device[] = {{0, 2000}, {1, 2950}, {-1, 0}, {0, 0}};  // Grassland 1500 m, Desert 3000 m
  for (int n = 0; n < 4; ++n) {
    store.SetInt(keys::Egg(n), device[n].egg);
    store.SetInt(keys::MeterEgg(n), device[n].meters);
  }
  // Marks to compare with at the end: opening an egg must leave both device totals at 7 and 80.
  store.SetInt(keys::emeraldTotal, 7);
  store.SetInt(keys::TotalAmber, 80);
  auto* hub = tw->CreateObject("References")->AddComponent<MainReferences>();
  auto* menu = tw->CreateObject("SetEggsMenu")->AddComponent<SetEggsMenu>();
  menu->mr = hub;
  menu->MetersText = tw->CreateObject("Meters")->AddComponent<Text>();
  menu->PriceText = tw->CreateObject("Price")->AddComponent<Text>();
  menu->MessageText = tw->CreateObject("Message")->AddComponent<Text>();
  menu->OpenButton = tw->CreateObject("Open");
  menu->OpenNowButton = tw->CreateObject("OpenNow");
  tw.StepFrames(1);
  EXPECT_EQ(menu->SelectedSlot, 0);
  EXPECT_EQ(store.GetInt(keys::MeterEgg(0), 0), 1500) << "capped at the egg's goal and written back";

  struct Shown {
    int slot;
    const char* meters;
    bool free;
    const char* price;
  };
  // Slot 0 has reached its goal and opens free. Slot 1 lacks 3000 - 2950 = 50 m and still costs 1,
  // not 0; slot 3 lacks the full 1500 m and costs 10. The empty slot 2 is passed over.
  for (const Shown& c : {Shown{0, "1500/1500m", true, ""}, Shown{1, "2950/3000m", false, "1"}, Shown{3, "0/1500m", false, "10"}}) {
    menu->SelectSlot(c.slot);
    tw.StepFrames(1);
    EXPECT_EQ(menu->MetersText->text, c.meters) << c.slot;
    EXPECT_EQ(menu->OpenButton->activeSelf(), c.free) << c.slot;
    EXPECT_EQ(menu->OpenNowButton->activeSelf(), !c.free) << c.slot;
    if (!c.free) {
      EXPECT_EQ(menu->PriceText->text, std::string("open now  ") + c.price + " <sprite=\"Amber\" index=0>") << c.slot;
    }
  }

  // A run feeds the older slots too, up to each goal; a slot reaching it asks to be looked at.
  store.SetInt(keys::EggViewed1, 1);
  // Slot 1 would reach 2950 + 100 = 3050 and stops at 3000; slot 3 goes from 0 to 100. EggViewed1
  // was set to 1 beforehand so that its fall to 0 can be seen.
  hub->AddEggMeters(100);
  EXPECT_EQ(store.GetInt(keys::MeterEgg(1), 0), 3000);
  EXPECT_EQ(store.GetInt(keys::MeterEgg(3), 0), 100);
  EXPECT_EQ(store.GetInt(keys::EggViewed1, 1), 0);

  menu->SelectSlot(1);
  menu->OpenNow();
  // The device slot empties last, after the backend has taken the egg, so the checks that follow
  // need no waiting of their own.
  ASSERT_TRUE(Settle([&] { return store.GetInt(keys::Egg(1), 0) == keys::kEmptyEggSlot; }));
  EXPECT_EQ(ServerValue("INC_INV_1"), "Desert Egg");
  EXPECT_EQ(store.GetString(keys::IncubatorInventory(1)), "Desert Egg");
  // The default of -1 tells a stored 0 from a missing key.
  EXPECT_EQ(store.GetInt(keys::MeterEgg(1), -1), 0);
  EXPECT_EQ(store.GetInt(keys::Egg(0), -1), 0) << "the other slots stay";
  EXPECT_EQ(store.GetInt(keys::emeraldTotal, 0), 7);
  EXPECT_EQ(store.GetInt(keys::TotalAmber, 0), 80);
  std::map<std::string, int> balances;
  Wait([&](auto ok, auto fail) {
    backend->GetUserInventory({}, [&balances, ok](const GetUserInventoryResult& r) {
      balances = r.VirtualCurrency;
      ok();
    }, fail);
  });
  // The player began with nothing, so a balance other than 0 would mean that handing over the egg
  // had granted something.
  for (auto& [code, amount] : balances) EXPECT_EQ(amount, 0) << code;

  // With the backend's six slots taken the egg stays on the device.
  ServerEggs({"Grassland Egg", "Grassland Egg", "Grassland Egg", "Grassland Egg", "Grassland Egg"});
  // The Desert Egg handed over above and these five make 1 + 5 = 6.
  menu->SelectSlot(0);
  menu->OpenEgg();
  ASSERT_TRUE(Settle([&] { return menu->MessageText->text == "Full incubator!"; }));
  // The refusal leaves both the egg and its metres, so it can be opened later once a slot is free.
  EXPECT_EQ(store.GetInt(keys::Egg(0), -1), 0);
  EXPECT_EQ(store.GetInt(keys::MeterEgg(0), 0), 1500);
}

}  // namespace
}  // namespace zv::test
