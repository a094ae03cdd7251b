// The incubator's server operations: eggs into free slots, moves, bounded metre increments, the
// hatch with its goal or amber price, the roll of the egg's table and the grant in one answer.
#include <fstream>

#include "tests/backend/BackendFixture.h"

namespace zv::test {
namespace {

// Fixture that brings a player's egg to a chosen state through the same operations a client uses,
// so the tests start from states the service itself produced. Only amber is given past the client
// operations, directly on the service.
class Incubator : public BackendFixture {
 protected:
  // A player with `egg` in the incubator at `meters`.
  std::string WithEgg(const std::string& name, const std::string& egg, int meters, std::string* pid = nullptr) {
    std::string t = NewPlayer(name, pid);
    // A new player's slots are all free, so the egg lands in INC_INV_1, where the move below picks
    // it up.
    EXPECT_EQ(Do("AddIncubatorEggs", {{"Eggs", {egg}}}, t).status, 200);
    EXPECT_EQ(Do("MoveIncubatorEgg", {{"From", "INC_INV_1"}, {"To", "INC_BASE_EGG"}}, t).status, 200);
    // For 0 the call is left out, so the egg stays as the move left it.
    if (meters > 0) {
      EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", meters}}, t).status, 200);
    }
    return t;
  }
  // Takes balance units, not whole amber: the tests below count 8 units for one amber.
  void GiveAmber(const std::string& pid, int units) {
    int balance = 0;
    std::string error;
    ASSERT_TRUE(service->GrantCurrency(pid, "AM", units, balance, error)) << error;
  }
  Json Data(const std::string& t) { return Do("GetUserData", Json::object(), t).data()["Data"]; }
};

// Applies to the TEST_P cases of this fixture, before and after this line. The plain EggTables
// tests run once.
INSTANTIATE_TEST_SUITE_P(Stores, Incubator, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

TEST_P(Incubator, PocketEggsFillFreeSlotsAndTheRestStayInThePockets) {
  std::string t = NewPlayer("pockets");
  auto first = Do("AddIncubatorEggs", {{"Eggs", {"Grassland Egg", "Grassland Egg", "Grassland Egg", "Desert Egg"}}}, t);
  ASSERT_EQ(first.status, 200) << first.body.dump();
  EXPECT_EQ(first.data()["Added"], 4);
  auto second = Do("AddIncubatorEggs", {{"Eggs", {"Amber Egg", "Amber Egg", "Amber Egg"}}}, t);
  EXPECT_EQ(second.data()["Added"], 2);  // six slots: the third egg stays in the pockets
  // The slots are filled in the order the eggs were sent, the second call going on where the first
  // stopped.
  EXPECT_EQ(second.data()["State"]["Slots"],
            Json({"Grassland Egg", "Grassland Egg", "Grassland Egg", "Desert Egg", "Amber Egg", "Amber Egg"}));
  EXPECT_EQ(Data(t)["INC_INV_6"]["Value"], "Amber Egg");
  // All six slots are taken by now, yet the error is about the name, so an unknown egg is reported
  // even when nothing could be added.
  EXPECT_EQ(Do("AddIncubatorEggs", {{"Eggs", {"Golden Egg"}}}, t).error(), "ItemNotFound");
}

TEST_P(Incubator, EggsMoveBetweenSlotsTheIncubatorAndTheBin) {
  std::string t = NewPlayer("mover");
  // Puts the Grassland Egg in slot 1 and the Desert Egg in slot 2; the moves below rely on that.
  Do("AddIncubatorEggs", {{"Eggs", {"Grassland Egg", "Desert Egg"}}}, t);
  auto in = Do("MoveIncubatorEgg", {{"From", "INC_INV_2"}, {"To", "INC_BASE_EGG"}}, t);
  ASSERT_EQ(in.status, 200) << in.body.dump();
  EXPECT_EQ(in.data()["Incubator"], "Desert Egg");
  EXPECT_EQ(in.data()["GoalMeters"], 3000);
  struct Case {
    const char* from;
    const char* to;
    const char* error;
  };
  // At this point slot 1 holds the Grassland Egg, slot 2 is empty and the incubator is taken.
  // INC_INV_7 lies past the six slots, INC1METERS is a key of the incubator but no slot, and the
  // last case moves an egg onto itself.
  for (const Case& c : {Case{"INC_INV_1", "INC_BASE_EGG", "InvalidParams"},  // the incubator is taken
                        Case{"INC_INV_3", "INC_INV_4", "ItemNotFound"},      // nothing there
                        Case{"INC_INV_1", "INC_INV_7", "InvalidParams"},
                        Case{"INC1METERS", "INC_INV_2", "InvalidParams"},
                        Case{"INC_INV_1", "INC_INV_1", "InvalidParams"}})
    EXPECT_EQ(Do("MoveIncubatorEgg", {{"From", c.from}, {"To", c.to}}, t).error(), c.error) << c.from << " -> " << c.to;
  EXPECT_EQ(Do("MoveIncubatorEgg", {{"From", "INC_INV_1"}, {"To", ""}}, t).data()["Slots"][0], "none");
  auto data = Data(t);
  // Read back from the player's data: neither the refused moves nor the discarded egg disturbed
  // the one in the incubator.
  EXPECT_EQ(data["INC_BASE_EGG"]["Value"], "Desert Egg");
  EXPECT_EQ(data["INC_INV_1"]["Value"], "none");
}

TEST_P(Incubator, MetresAreBoundedIncrementsCappedAtTheEggsOwnGoal) {
  std::string t = WithEgg("runner", "Desert Egg", 0);
  // A client cannot write the incubator's keys itself, nor claim more than one run's metres.
  for (auto* key : {"INC1METERS", "INC_BASE_EGG", "INC_INV_3", "INC_BASE_EGG_METERS"}) {
    // Writing and removing are both tried for each key, since removing one would change the
    // incubator's state just as well.
    EXPECT_EQ(Do("UpdateUserData", {{"Data", {{key, "99999"}}}}, t).error(), "InvalidParams") << key;
    EXPECT_EQ(Do("UpdateUserData", {{"KeysToRemove", {key}}}, t).error(), "InvalidParams") << key;
  }
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", 20001}}, t).error(), "InvalidParams");
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", -5}}, t).error(), "InvalidParams");
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", 1200}}, t).data()["Meters"], 1200);
  // Past 1500: this egg's goal is 3000, and the metres stop there.
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", 1000}}, t).data()["Meters"], 2200);
  // 2200 + 5000 would be 7200; the request is accepted and the total capped, not refused.
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", 5000}}, t).data()["Meters"], 3000);
  EXPECT_EQ(Data(t)["INC1METERS"]["Value"], "3000");

  // An hour of runs feeds at most what an hour of running could.
  std::string u = WithEgg("hourly", "Amber Egg", 0);
  // Counts accepted calls only. The loop ends at the first refusal, and the 200 keeps it from
  // running forever if none comes.
  int sent = 0;
  while (Do("AddIncubatorMeters", {{"Meters", 1000}}, u).status == 200 && sent < 200) {
    ++sent;
    // Each egg stops at its goal, so swap in a fresh one now and then to keep feeding.
    if (sent % 5 == 0) {
      // The incubator has to be emptied first, as a move onto a taken one is refused. The fresh
      // egg then lands in INC_INV_1 because the slots are free.
      Do("MoveIncubatorEgg", {{"From", "INC_BASE_EGG"}, {"To", ""}}, u);
      Do("AddIncubatorEggs", {{"Eggs", {"Amber Egg"}}}, u);
      Do("MoveIncubatorEgg", {{"From", "INC_INV_1"}, {"To", "INC_BASE_EGG"}}, u);
    }
  }
  // 72 calls of 1000 m are 72000 m in one hour, or 20 m for each of its 3600 seconds.
  EXPECT_EQ(sent, 72);
  // The loop's condition threw its last reply away, so the call is repeated to see the error.
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", 1000}}, u).error(), "TooManyRequests");
  clock->Advance(3600 * 1000);
  EXPECT_EQ(Do("AddIncubatorMeters", {{"Meters", 1000}}, u).status, 200);
}

// Support's top-up of an incubated egg stops at the egg's goal and needs an egg to top up.
TEST_P(Incubator, TheAdminTopUpFillsTheIncubatedEggUpToItsGoal) {
  std::string pid, empty, error;
  std::string t = WithEgg("topped", "Grassland Egg", 100, &pid);
  // Returns the egg's new total, here 100 + 1000, or -1 with a reason on failure.
  EXPECT_EQ(service->AddIncubatorMetersFor(pid, 1000, error), 1100) << error;
  // 1100 + 5000 stops at this egg's goal of 1500.
  EXPECT_EQ(service->AddIncubatorMetersFor(pid, 5000, error), 1500) << error;
  EXPECT_EQ(Data(t)["INC1METERS"]["Value"], "1500");
  NewPlayer("no-egg", &empty);
  EXPECT_EQ(service->AddIncubatorMetersFor(empty, 100, error), -1);
  EXPECT_NE(error.find("no egg"), std::string::npos) << error;
  // An id that belongs to no player fails the same way, and so does a top-up of 0 m below, even
  // with an egg in place.
  EXPECT_EQ(service->AddIncubatorMetersFor("0000000000000000", 100, error), -1);
  EXPECT_EQ(service->AddIncubatorMetersFor(pid, 0, error), -1);
}

TEST_P(Incubator, EarlyOpeningChargesOneAmberPerStartedHundredMetres) {
  struct Case {
    int meters;
    int price;
  };
  // The price is the metres left to 1500 divided by 100, rounded up: 50 leaves 1450 and costs 15,
  // 1400 leaves 100 and costs 1, 1399 leaves 101 and costs 2.
  for (const Case& c : {Case{50, 15}, Case{1499, 1}, Case{0, 15}, Case{1401, 1}, Case{1400, 1}, Case{1399, 2}}) {
    std::string pid;
    std::string t = WithEgg("early" + std::to_string(c.meters), "Grassland Egg", c.meters, &pid);
    EXPECT_EQ(Do("HatchIncubatorEgg", {{"WithAmber", false}}, t).error(), "InvalidParams") << c.meters;
    EXPECT_EQ(Do("HatchIncubatorEgg", {{"WithAmber", true}, {"Price", c.price}}, t).error(), "InsufficientFunds");
    // Covers the price at 8 units per amber plus 5 units over. For 15 amber that is 125, so a
    // correct charge of 120 leaves 5.
    GiveAmber(pid, c.price * 8 + 5);
    // Comes after the grant, so the refusal cannot be for lack of funds. The refused tries must
    // leave the egg in place for the hatch that follows.
    EXPECT_EQ(Do("HatchIncubatorEgg", {{"WithAmber", true}, {"Price", c.price - 1}}, t).error(), "WrongPrice");
    auto hatch = Do("HatchIncubatorEgg", {{"WithAmber", true}, {"Price", c.price}}, t);
    ASSERT_EQ(hatch.status, 200) << hatch.body.dump();
    EXPECT_EQ(hatch.data()["AmberCharged"], c.price) << c.meters;
    // The reward may be amber too: what is left is the charge taken from the grant's balance.
    const int granted = hatch.data()["Key"] == "AM" ? hatch.data()["Amount"].get<int>() * 8 : 0;
    EXPECT_EQ(Balance(t, "AM"), 5 + granted) << c.meters;
    EXPECT_EQ(hatch.data()["State"]["Incubator"], "none");
  }
}

TEST_P(Incubator, AHatchAtTheGoalIsFreeGrantsTheRolledContentAndEmptiesTheIncubator) {
  std::string t = WithEgg("hatcher", "Grassland Egg", 1500);
  // The roll is random, so the test accepts each kind of reward and needs the balance from before
  // to check an emerald one.
  const int emeralds = Balance(t, "EM");
  auto hatch = Do("HatchIncubatorEgg", {{"WithAmber", false}}, t);
  ASSERT_EQ(hatch.status, 200) << hatch.body.dump();
  const Json d = hatch.data();
  EXPECT_EQ(d["AmberCharged"], 0);
  const std::string key = d["Key"];
  if (key == "EM") {
    EXPECT_EQ(d["Shown"], "Emeralds");
    EXPECT_EQ(Balance(t, "EM"), emeralds + 150);
  } else if (key == "AM") {
    EXPECT_EQ(d["Shown"], "Amber");
    // Three amber at 8 units each; the player had none before.
    EXPECT_EQ(Balance(t, "AM"), 3 * 8);
  } else {
    // Any other key stands for an item: exactly one is granted, and the inventory must hold that
    // same one.
    ASSERT_EQ(d["Granted"].size(), 1u);
    auto items = Do("GetUserInventory", Json::object(), t).data()["Inventory"];
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]["ItemId"], d["Granted"][0]["ItemId"]);
  }
  // The balances sent with the hatch must already include the reward, whichever kind it was.
  EXPECT_EQ(d["VirtualCurrency"]["EM"], Balance(t, "EM"));
  auto data = Data(t);
  EXPECT_EQ(data["INC_BASE_EGG"]["Value"], "none");
  EXPECT_EQ(data["INC1METERS"]["Value"], "0");
  EXPECT_EQ(data["INC_BASE_EGG_METERS"]["Value"], "0");
  EXPECT_EQ(Do("HatchIncubatorEgg", {{"WithAmber", false}}, t).error(), "ItemNotFound");  // once only
}

// Percentages act as thresholds, not shares: an entry qualifies when its threshold is at least the
// roll, and the last qualifying one in the list wins.
TEST(EggTables, TheRollGrantsTheLastEntryWhoseThresholdReachesIt) {
  backend::EggConfig egg{"Test Egg", 100, {{backend::EggContentType::Currency, "EM", 10, 32},
                                          {backend::EggContentType::Currency, "AM", 1, 15},
                                          {backend::EggContentType::Dinosaurs, "Tricera", 1, 3}}};
  struct Case {
    int roll;
    const char* key;
  };
  // A roll of 4 passes Tricera's 3 but not the 15 and 32 of the others, and AM comes later in the
  // list than EM. So 0 to 3 give Tricera, 4 to 15 AM and 16 to 32 EM.
  for (const Case& c : {Case{0, "Tricera"}, Case{3, "Tricera"}, Case{4, "AM"}, Case{15, "AM"}, Case{16, "EM"}, Case{32, "EM"}})
    EXPECT_EQ(backend::PickEggContent(egg, c.roll)->key, c.key) << c.roll;
  // With the highest threshold at 31 no entry reaches a roll of 32, and the pick returns null.
  egg.contains[0].percentage = 31;
  EXPECT_EQ(backend::PickEggContent(egg, 32), nullptr);
  EXPECT_EQ(backend::EggOpenPrice(1500, 50), 15);
  EXPECT_EQ(backend::EggOpenPrice(1500, 1499), 1);
}

// A title folder whose only egg is `table` (the contents list of "Grassland Egg").
std::string TitleWithEggs(TempDir& dir, const std::string& table) {
  // Needs an empty `dir`, because copy_file fails on a target that exists. For the same reason
  // eggs.json is written after the copy, replacing the copied one.
  for (auto& f : std::filesystem::directory_iterator(backend::DefaultTitleFolder()))
    std::filesystem::copy_file(f.path(), dir.Path() + "/" + f.path().filename().string());
  // The temporary stream closes at the end of this statement, so the file is complete before
  // anyone loads it.
  std::ofstream(dir.Path() + "/eggs.json") << R"({"eggs":[{"name":"Grassland Egg","goalMeters":100,"contains":)" << table << "}]}";
  return dir.Path();
}

TEST(EggTables, TheContentCheckRejectsTablesThatCouldGrantNothing) {
  struct Case {
    const char* table;
    const char* field;
  };
  // A highest threshold of 20 leaves the rolls from 21 to 32 without a reward, while 33 lies above
  // the top roll. The other rows have an empty list, keys that cannot be granted, or an amount of
  // 0.
  for (const Case& c : {Case{R"([{"contenttype":"Currency","key":"EM","amount":5,"percentage":20}])", "eggs[0].contains"},
                        Case{R"([])", "eggs[0].contains"},
                        Case{R"([{"contenttype":"Currency","key":"XX","amount":5,"percentage":32}])", "contains[0].key"},
                        Case{R"([{"contenttype":"Dinosaurs","key":"Rex","amount":1,"percentage":32}])", "contains[0].key"},
                        Case{R"([{"contenttype":"Items","key":"amber180","amount":1,"percentage":32}])", "contains[0].key"},
                        Case{R"([{"contenttype":"Currency","key":"EM","amount":0,"percentage":32}])", "contains[0].amount"},
                        Case{R"([{"contenttype":"Currency","key":"EM","amount":5,"percentage":33}])", "contains[0].percentage"}}) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(backend::LoadTitleConfig(TitleWithEggs(dir, c.table), error)) << c.table;
    // The message has to name both the file and the field, so that whoever edits the table can
    // find the mistake.
    EXPECT_NE(error.find("eggs.json"), std::string::npos) << error;
    EXPECT_NE(error.find(c.field), std::string::npos) << error;
  }
  std::string error;
  // The title's own tables have to pass the same check that refused the ones above.
  auto shipped = backend::LoadTitleConfig(backend::DefaultTitleFolder(), error);
  ASSERT_TRUE(shipped) << error;
  EXPECT_GE(shipped->eggs.size(), 3u);
}

// A dinosaur the player owns already hatches as 50 emeralds: read from the backend inventory.
TEST(EggTables, AnOwnedDinosaurHatchesAsFiftyEmeralds) {
  TempDir dir;
  backend::ServiceOptions o;
  // One entry with threshold 32 wins every roll up to 32, which makes the hatch predictable.
  o.titleFolder = TitleWithEggs(dir, R"([{"contenttype":"Dinosaurs","key":"Tricera","amount":1,"percentage":32}])");
  o.passwordCost = backend::PasswordCost::Minimum();
  std::string error;
  auto service = backend::BackendService::Open(o, error);
  ASSERT_TRUE(service) << error;
  // Returns the data part of the reply, or an empty object without one, so a failed step shows up
  // as missing fields in the checks below.
  auto call = [&](const char* op, const Json& body, const std::string& ticket) {
    return service->HandleJson(op, body, backend::CallContext{ticket, "local"}).body.value("data", Json::object());
  };
  std::string t = call("LoginWithCustomID", {{"CustomId", "owner"}, {"CreateAccount", true}}, "")["SessionTicket"];
  // Can be repeated because a hatch leaves the incubator and slot 1 empty again. The 100 m are the
  // whole goal set by TitleWithEggs, so no amber is needed.
  auto hatchOnce = [&] {
    call("AddIncubatorEggs", {{"Eggs", {"Grassland Egg"}}}, t);
    call("MoveIncubatorEgg", {{"From", "INC_INV_1"}, {"To", "INC_BASE_EGG"}}, t);
    call("AddIncubatorMeters", {{"Meters", 100}}, t);
    return call("HatchIncubatorEgg", Json::object(), t);
  };
  Json first = hatchOnce();
  EXPECT_EQ(first["Shown"], "Triceratops");
  ASSERT_EQ(first["Granted"].size(), 1u);
  EXPECT_EQ(first["Granted"][0]["ItemId"], "DINO1");
  const int emeralds = first["VirtualCurrency"]["EM"];
  Json second = hatchOnce();
  EXPECT_EQ(second["Shown"], "Emeralds");
  EXPECT_EQ(second["Amount"], 50);
  EXPECT_EQ(second["Granted"].size(), 0u);
  // The 50 emeralds are really booked, and the inventory below still holds a single dinosaur.
  EXPECT_EQ(second["VirtualCurrency"]["EM"], emeralds + 50);
  EXPECT_EQ(call("GetUserInventory", Json::object(), t)["Inventory"].size(), 1u);
}

}  // namespace
}  // namespace zv::test
