// The rules of the backend core: accounts, bans, names, economy, statistics and boards, limits.
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "services/backend/core/DeletionJob.h"
#include "services/backend/core/Sql.h"
#include "tests/backend/BackendFixture.h"

namespace zv::test {
namespace {

using Backend = BackendFixture;

// A second server on the test's database (PostgreSQL), as behind a load balancer.
std::unique_ptr<backend::BackendService> SecondServer(TestDatabase& database, std::shared_ptr<backend::ManualClock> clock) {
  backend::ServiceOptions o;
  o.database = database.For(":memory:");
  o.clock = std::move(clock);
  o.passwordCost = backend::PasswordCost::Minimum();
  std::string error;
  auto other = backend::BackendService::Open(o, error);
  EXPECT_TRUE(other) << error;
  return other;
}
INSTANTIATE_TEST_SUITE_P(Stores, Backend, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName);

TEST_P(Backend, CustomIdLoginCreatesOnceAndNeedsCreateAccount) {
  auto missing = Do("LoginWithCustomID", {{"CustomId", "abc"}, {"CreateAccount", false}});
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.error(), "AccountNotFound");

  auto first = Do("LoginWithCustomID", {{"CustomId", "abc"}, {"CreateAccount", true},
                                        {"InfoRequestParameters", {{"GetUserVirtualCurrency", true}, {"GetUserAccountInfo", true}}}});
  ASSERT_EQ(first.status, 200);
  EXPECT_TRUE(first.data()["NewlyCreated"].get<bool>());
  EXPECT_EQ(first.data()["SessionTicket"].get<std::string>().size(), 64u);
  EXPECT_EQ(first.data()["InfoResultPayload"]["UserVirtualCurrency"], (Json{{"AM", 0}, {"EM", 0}}));
  EXPECT_EQ(first.data()["InfoResultPayload"]["AccountInfo"]["CustomIds"], Json::array({"abc"}));

  auto again = Do("LoginWithCustomID", {{"CustomId", "abc"}, {"CreateAccount", true}});
  EXPECT_FALSE(again.data()["NewlyCreated"].get<bool>());
  EXPECT_EQ(again.data()["PlayFabId"], first.data()["PlayFabId"]);
  EXPECT_NE(again.data()["SessionTicket"], first.data()["SessionTicket"]);
}

TEST_P(Backend, TicketsAreCheckedAndReachOnlyTheirOwnPlayer) {
  std::string a = NewPlayer("alice"), b = NewPlayer("bob");
  ASSERT_EQ(Do("UpdateUserData", {{"Data", {{"CavemanHat", "hat_leaf"}}}}, a).status, 200);
  ASSERT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 50}, {"RunId", "run-1"}, {"RunMeters", 300}}, a).status, 200);

  // Bob sees only his own (empty) data, whatever else the request names.
  auto bobData = Do("GetUserData", {{"Keys", {"CavemanHat"}}, {"PlayFabId", "ignored"}}, b);
  EXPECT_EQ(bobData.data()["Data"], Json::object());
  EXPECT_EQ(Balance(b, "EM"), 0);
  EXPECT_EQ(Balance(a, "EM"), 50);

  for (std::string bad : {std::string(), std::string("x"), std::string(64, 'a'), a.substr(0, 63) + (a[63] == '0' ? "1" : "0")}) {
    auto r = Do("GetUserData", Json::object(), bad);
    EXPECT_EQ(r.status, 401) << bad;
    EXPECT_EQ(r.error(), "NotAuthenticated");
  }

  // Tickets expire.
  clock->Advance(25LL * 3600 * 1000);
  EXPECT_EQ(Do("GetUserData", Json::object(), a).status, 401);
}

TEST_P(Backend, BannedAccountFailsLoginAndDataReadWithBanDetails) {
  std::string pid;
  std::string ticket = NewPlayer("villain", &pid);
  std::string error;
  ASSERT_TRUE(service->Ban(pid, "Cheating", kMonday + 7 * 86400000LL, error)) << error;
  ASSERT_TRUE(service->Ban(pid, "Insults", std::nullopt, error)) << error;

  auto login = Do("LoginWithCustomID", {{"CustomId", "villain"}});
  EXPECT_EQ(login.error(), "AccountBanned");
  EXPECT_EQ(login.status, 403);
  auto details = login.Error().details;
  EXPECT_EQ(details["Cheating"], std::vector<std::string>{"2024-01-15 00:00:00"});
  EXPECT_EQ(details["Insults"], std::vector<std::string>{"Indefinite"});

  auto data = Do("GetUserData", Json::object(), ticket);
  EXPECT_EQ(data.error(), "AccountBanned");
  EXPECT_EQ(data.Error().details.size(), 2u);
  EXPECT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 5}}, ticket).error(), "AccountBanned");
  // The account information still answers, with the flag, so the game can show its ban window.
  auto info = Do("GetAccountInfo", Json::object(), ticket);
  ASSERT_EQ(info.status, 200);
  EXPECT_TRUE(info.data()["AccountInfo"]["isBanned"].get<bool>());

  ASSERT_TRUE(service->Unban(pid, error));
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", "villain"}}).status, 200);
}

TEST_P(Backend, TemporaryBanEndsByItself) {
  std::string pid, error;
  NewPlayer("late", &pid);
  ASSERT_TRUE(service->Ban(pid, "Spam", clock->NowMs() + 3600 * 1000, error));
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", "late"}}).error(), "AccountBanned");
  clock->Advance(3600 * 1000);
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", "late"}}).status, 200);
}

TEST_P(Backend, TakenDisplayNameGivesTheExactReport) {
  std::string a = NewPlayer("a"), b = NewPlayer("b");
  ASSERT_EQ(Do("UpdateUserTitleDisplayName", {{"DisplayName", "Rexy"}}, a).status, 200);
  EXPECT_EQ(Do("UpdateUserTitleDisplayName", {{"DisplayName", "Rexy"}}, a).status, 200);  // one's own name again
  for (std::string taken : {"Rexy", "rEXY"}) {
    auto r = Do("UpdateUserTitleDisplayName", {{"DisplayName", taken}}, b);
    EXPECT_EQ(r.Error().GenerateErrorReport(), "/Client/UpdateUserTitleDisplayName: Name not available");
  }
  for (std::string bad : {"ab", "abcdefghijklmnopqrstuvwxyz", "bad\nname", " padded"})
    EXPECT_EQ(Do("UpdateUserTitleDisplayName", {{"DisplayName", bad}}, b).error(), "InvalidDisplayName") << bad;
  auto info = Do("GetAccountInfo", Json::object(), a);
  EXPECT_EQ(info.data()["AccountInfo"]["TitleDisplayName"], "Rexy");
}

TEST_P(Backend, RegistrationLoginsAndUserNameCaseFolding) {
  auto reg = Do("RegisterPlayFabUser", {{"Email", "Max@Example.com"}, {"Password", "longenough"}, {"Username", "Max"}, {"DisplayName", "MaxTheRunner"}});
  ASSERT_EQ(reg.status, 200) << reg.body.dump();
  EXPECT_EQ(reg.data()["Username"], "max");
  std::string pid = reg.data()["PlayFabId"];

  for (std::string name : {"max", "Max", "MAX"}) {
    auto r = Do("LoginWithPlayFab", {{"Username", name}, {"Password", "longenough"}});
    ASSERT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.data()["PlayFabId"], pid);
  }
  EXPECT_EQ(Do("LoginWithEmailAddress", {{"Email", "max@example.COM"}, {"Password", "longenough"}}).data()["PlayFabId"], pid);
  EXPECT_EQ(Do("LoginWithEmailAddress", {{"Email", "max@example.com"}, {"Password", "wrongwrong"}}).error(), "InvalidEmailOrPassword");
  EXPECT_EQ(Do("LoginWithEmailAddress", {{"Email", "nobody@example.com"}, {"Password", "whatever1"}}).error(), "AccountNotFound");
  EXPECT_EQ(Do("RegisterPlayFabUser", {{"Email", "other@example.com"}, {"Password", "longenough"}, {"Username", "MAX"}}).error(), "UsernameNotAvailable");
  EXPECT_EQ(Do("RegisterPlayFabUser", {{"Email", "MAX@example.com"}, {"Password", "longenough"}, {"Username", "other"}}).error(), "EmailAddressNotAvailable");
}

TEST_P(Backend, InputValidationSaysWhatIsWrong) {
  struct Case {
    Json body;
    const char* error;
  } cases[] = {
      {{{"Email", "no-at-sign"}, {"Password", "longenough"}, {"Username", "okname"}}, "InvalidEmailAddress"},
      {{{"Email", "a@b"}, {"Password", "longenough"}, {"Username", "okname"}}, "InvalidEmailAddress"},
      {{{"Email", "a b@c.de"}, {"Password", "longenough"}, {"Username", "okname"}}, "InvalidEmailAddress"},
      {{{"Email", "a@c.de"}, {"Password", "seven77"}, {"Username", "okname"}}, "InvalidPassword"},
      {{{"Email", "a@c.de"}, {"Password", "longenough"}, {"Username", "ab"}}, "InvalidUsername"},
      {{{"Email", "a@c.de"}, {"Password", "longenough"}, {"Username", "has space"}}, "InvalidUsername"},
      {{{"Email", "a@c.de"}, {"Password", "longenough"}, {"Username", "okname"}, {"DisplayName", "x"}}, "InvalidDisplayName"},
      {{{"Email", 5}, {"Password", "longenough"}, {"Username", "okname"}}, "InvalidParams"},
  };
  for (auto& c : cases) {
    auto r = Do("RegisterPlayFabUser", c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.error(), c.error) << c.body.dump();
    EXPECT_FALSE(r.message().empty());
  }
  std::string t = NewPlayer("v");
  EXPECT_EQ(Do("UpdateUserData", {{"Data", {{"bad/key", "v"}}}}, t).error(), "InvalidParams");
  EXPECT_EQ(Do("UpdateUserData", {{"Data", {{"k", std::string(10001, 'x')}}}}, t).error(), "InvalidParams");
  EXPECT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "made_up"}, {"Value", 1}}}}}, t).error(), "StatisticNotFound");
  EXPECT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", -5}}, t).error(), "InvalidParams");
  EXPECT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "XX"}, {"Amount", 5}}, t).error(), "InvalidParams");
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", ""}}).error(), "InvalidParams");
}

// Integers the JSON library would truncate, wrap or coerce are refused with the field named.
TEST_P(Backend, IntegerFieldsAreTakenOnlyAsIntegersWithinTheirRange) {
  std::string t = NewPlayer("numbers");
  struct Case {
    const char* op;
    Json body;
    const char* field;
  } cases[] = {
      {"AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 4294967396ULL}}, "Amount"},
      {"AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 9223372036854775808ULL}}, "Amount"},
      {"AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 1.5}}, "Amount"},
      {"AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 2.0}}, "Amount"},
      {"AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", true}}, "Amount"},
      {"SubtractUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 4294967301LL}}, "Amount"},
      {"SubtractUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", -4294967296LL}}, "Amount"},
      {"PurchaseItem", {{"ItemId", "weapon_club"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "EM"}, {"Price", 200.9}}, "Price"},
      {"UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "best_meters"}, {"Value", 2147483648LL}}}}}, "Statistics[0].Value"},
      {"GetLeaderboard", {{"StatisticName", "best_meters"}, {"StartPosition", 0}, {"MaxResultsCount", 10}, {"Version", 0.5}}, "Version"},
  };
  for (auto& c : cases) {
    auto r = Do(c.op, c.body, t);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.error(), "InvalidParams") << c.body.dump();
    EXPECT_NE(r.message().find(c.field), std::string::npos) << r.message();
    EXPECT_EQ(r.Error().details.count(c.field), 1u) << r.body.dump();
  }
  // A field of another kind is named too.
  for (auto& [body, field] : std::vector<std::pair<Json, std::string>>{
           {{{"CustomId", "kinds"}, {"CreateAccount", 1}}, "CreateAccount"},
           {{{"CustomId", 5}, {"CreateAccount", true}}, "CustomId"},
           {{{"CustomId", "kinds"}, {"InfoRequestParameters", {{"GetUserAccountInfo", "yes"}}}}, "InfoRequestParameters.GetUserAccountInfo"}}) {
    auto r = Do("LoginWithCustomID", body);
    EXPECT_EQ(r.status, 400) << body.dump();
    EXPECT_EQ(r.Error().details.count(field), 1u) << r.body.dump();
  }
  EXPECT_EQ(Balance(t, "EM"), 0);
  // The same numbers written plainly still go through.
  EXPECT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 100}, {"RunId", "plain"}, {"RunMeters", 300}}, t).data()["Balance"], 100);
  EXPECT_EQ(Do("SubtractUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 5}}, t).data()["Balance"], 95);
  EXPECT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "best_meters"}, {"Value", 300}}}}}, t).status, 200);
  // The largest value is read as a number; only the record bound (no run is that long) refuses it.
  auto longest = Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "best_meters"}, {"Value", 2147483647}}}}}, t);
  EXPECT_EQ(longest.Error().details.count("Statistics[0].Value"), 0u) << longest.body.dump();
  EXPECT_NE(longest.message().find("No run since sign-in"), std::string::npos) << longest.body.dump();
}

// Every grant path keeps the balance under the cap, and client adds have an hourly budget.
TEST_P(Backend, BalancesStayUnderTheCapAndClientAddsUnderTheirBudget) {
  std::string pid, error;
  std::string t = NewPlayer("hoarder", &pid);
  int balance = 0;
  ASSERT_TRUE(service->GrantCurrency(pid, "EM", 1999999950, balance, error)) << error;
  ASSERT_TRUE(service->GrantCurrency(pid, "AM", 1000, balance, error)) << error;
  EXPECT_FALSE(service->GrantCurrency(pid, "EM", 100, balance, error));
  Json bundle = {{"ItemId", "11amberToEmeralds100"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "AM"}, {"Price", 88}};
  auto r = Do("PurchaseItem", bundle, t);
  EXPECT_EQ(r.status, 400) << r.body.dump();
  EXPECT_EQ(Balance(t, "EM"), 1999999950);
  EXPECT_EQ(Balance(t, "AM"), 1000);  // the refused purchase took nothing

  // Many runs at once, each claiming what its first add may: together they stay within the hour's budget.
  std::string u = NewPlayer("minter");
  const int perHour = service->Title().Currency("EM")->clientAddsPerHour;
  const int perRun = 650;  // what a run's first add may claim at 300 m
  int added = 0, refused = 0;
  for (int i = 0; i < 200; ++i) {
    std::string run = "run-" + std::to_string(i);
    auto a = Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", perRun}, {"RunId", run}, {"RunMeters", 300}}, u);
    if (a.status == 200) added += perRun;
    else if (a.error() == "TooManyRequests" && a.retryAfter > 0) ++refused;
  }
  EXPECT_EQ(added, perHour / perRun * perRun);
  EXPECT_EQ(added / perRun + refused, 200);
  EXPECT_EQ(Balance(u, "EM"), added);
  clock->Advance(3600LL * 1000);
  EXPECT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 10}, {"RunId", "next-hour"}, {"RunMeters", 300}}, u).status, 200);
}

TEST_P(Backend, MalformedAndUnknownRequestsGetAReason) {
  backend::CallContext ctx;
  auto bad = service->Handle("GetTime", "{not json", ctx);
  EXPECT_EQ(bad.httpStatus, 400);
  EXPECT_EQ(bad.body["error"], "InvalidParams");
  auto array = service->Handle("GetTime", "[1,2]", ctx);
  EXPECT_EQ(array.httpStatus, 400);
  auto unknown = service->Handle("DropAllTables", "{}", ctx);
  EXPECT_EQ(unknown.httpStatus, 404);
  EXPECT_EQ(unknown.body["error"], "UnknownOperation");
  EXPECT_NE(unknown.body["errorMessage"].get<std::string>().find("DropAllTables"), std::string::npos);
}

TEST_P(Backend, PasswordGuessingIsThrottledPerAccountAndPerAddress) {
  ASSERT_EQ(Do("RegisterPlayFabUser", {{"Email", "t@example.com"}, {"Password", "rightpass"}, {"Username", "target"}}).status, 200);
  // Guesses by user name and by e-mail count against the same account.
  for (std::string guess : {"guess1000", "guess1001", "guess1002"})
    EXPECT_EQ(Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", guess}}).error(), "InvalidUsernameOrPassword");
  for (std::string guess : {"guess1003", "guess1004"})
    EXPECT_EQ(Do("LoginWithEmailAddress", {{"Email", "t@example.com"}, {"Password", guess}}).error(), "InvalidEmailOrPassword");
  // Now even the right password waits from the guessing address; the owner elsewhere is not locked out.
  auto r = Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "rightpass"}});
  EXPECT_EQ(r.status, 429);
  EXPECT_EQ(r.error(), "TooManyRequests");
  EXPECT_GT(r.retryAfter, 0);
  EXPECT_LE(r.retryAfter, 15 * 60);
  EXPECT_EQ(Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "rightpass"}}, "", "10.9.9.9").status, 200);
  clock->Advance(15LL * 60 * 1000);
  EXPECT_EQ(Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "rightpass"}}).status, 200);

  // A success clears the account's count: four more misses do not lock it.
  for (int i = 0; i < 4; ++i) Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "guess2000"}}, "", "10.8.8.8");
  EXPECT_EQ(Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "rightpass"}}, "", "10.8.8.8").status, 200);
  for (int i = 0; i < 4; ++i) Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "guess2001"}}, "", "10.8.8.8");
  EXPECT_EQ(Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "rightpass"}}, "", "10.8.8.8").status, 200);

  // An unknown user name gets the answer a wrong password gets.
  auto unknown = Do("LoginWithPlayFab", {{"Username", "nosuchuser"}, {"Password", "whatever1"}}, "", "10.7.7.7");
  auto wrong = Do("LoginWithPlayFab", {{"Username", "target"}, {"Password", "whatever1"}}, "", "10.7.7.7");
  EXPECT_EQ(unknown.status, wrong.status);
  EXPECT_EQ(unknown.error(), wrong.error());
  EXPECT_EQ(unknown.message(), wrong.message());

  // One address trying many accounts is stopped too.
  int throttled = 0;
  for (int i = 0; i < 25; ++i) {
    std::string email = std::to_string(i);
    email += "u@example.com";
    if (Do("LoginWithEmailAddress", {{"Email", email}, {"Password", "whatever1"}}, "", "10.6.6.6").status == 429) ++throttled;
  }
  EXPECT_EQ(throttled, 5);
}

// Guessed recovery codes are refused before any password work and are throttled per address.
TEST_P(Backend, PasswordResetChecksTheCodeFirstAndIsThrottled) {
  std::string guess(64, 'a');
  int refused = 0, throttled = 0;
  for (int i = 0; i < 25; ++i) {
    auto r = Do("ResetPassword", {{"Token", guess}, {"Password", "newpassword"}}, "", "10.5.5.5");
    if (r.error() == "InvalidRecoveryToken") ++refused;
    if (r.status == 429 && r.retryAfter > 0) ++throttled;
  }
  EXPECT_EQ(refused, 20);
  EXPECT_EQ(throttled, 5);
  EXPECT_EQ(Do("ResetPassword", {{"Token", guess}, {"Password", "newpassword"}}, "", "10.5.5.6").error(), "InvalidRecoveryToken");
}

TEST_P(Backend, PurchaseChecksPriceCurrencyAndFunds) {
  std::string pid, error;
  std::string t = NewPlayer("buyer", &pid);
  int balance = 0;
  ASSERT_TRUE(service->GrantCurrency(pid, "EM", 250, balance, error));

  Json club = {{"ItemId", "weapon_club"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "EM"}, {"Price", 200}};
  Json cheap = club;
  cheap["Price"] = 1;
  EXPECT_EQ(Do("PurchaseItem", cheap, t).error(), "WrongPrice");
  Json amber = club;
  amber["VirtualCurrency"] = "AM";
  EXPECT_EQ(Do("PurchaseItem", amber, t).error(), "WrongVirtualCurrency");
  Json missing = club;
  missing["ItemId"] = "no_such_item";
  EXPECT_EQ(Do("PurchaseItem", missing, t).error(), "ItemNotFound");
  // Real-money packs come from the store, never for virtual currency (not even "for free").
  EXPECT_EQ(Do("PurchaseItem", {{"ItemId", "amber14000"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "EM"}, {"Price", 0}}, t).error(),
            "WrongVirtualCurrency");

  auto ok = Do("PurchaseItem", club, t);
  ASSERT_EQ(ok.status, 200) << ok.body.dump();
  EXPECT_EQ(ok.data()["Items"][0]["ItemId"], "weapon_club");
  EXPECT_EQ(ok.data()["VirtualCurrency"]["EM"], 50);  // the balance the device copy takes
  EXPECT_EQ(Balance(t, "EM"), 50);
  Json leaf = {{"ItemId", "hat_leaf"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "EM"}, {"Price", 150}};
  auto poor = Do("PurchaseItem", leaf, t);
  EXPECT_EQ(poor.error(), "InsufficientFunds");
  EXPECT_EQ(poor.message(), "Insufficient funds");
  EXPECT_EQ(Balance(t, "EM"), 50);
  // An owned item is never sold twice, whatever the balance, and nothing is charged.
  ASSERT_TRUE(service->GrantCurrency(pid, "EM", 1000, balance, error));
  auto again = Do("PurchaseItem", club, t);
  EXPECT_EQ(again.error(), "ItemAlreadyOwned");
  EXPECT_EQ(again.message(), "You already own this item");
  EXPECT_EQ(Balance(t, "EM"), 1050);

  // An item priced 0 is had for nothing, and a store's own price.
  EXPECT_EQ(Do("PurchaseItem", {{"ItemId", "spear"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "EM"}, {"Price", 0}}, t).status, 200);
  EXPECT_EQ(Balance(t, "EM"), 1050);
  ASSERT_TRUE(service->GrantCurrency(pid, "AM", 320, balance, error));
  EXPECT_EQ(Do("PurchaseItem", {{"ItemId", "hat_crown"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "AM"}, {"Price", 400}, {"StoreId", "rot_shop"}}, t).error(), "WrongPrice");
  EXPECT_EQ(Do("PurchaseItem", {{"ItemId", "hat_crown"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "AM"}, {"Price", 320}, {"StoreId", "rot_shop"}}, t).status, 200);
  auto inv = Do("GetUserInventory", Json::object(), t).data();
  ASSERT_EQ(inv["Inventory"].size(), 3u);
  EXPECT_EQ(inv["Inventory"][1]["ItemId"], "spear");
  EXPECT_EQ(inv["Inventory"][1]["UnitPrice"], 0);
  EXPECT_EQ(inv["VirtualCurrency"]["AM"], 0);
}

TEST_P(Backend, TheOperatorGrantsAnItemOnceAndNoBundle) {
  std::string pid, error;
  std::string t = NewPlayer("granted", &pid);
  ASSERT_TRUE(service->GrantItem(pid, "All_Dinosaurs", "DINO3", error)) << error;
  EXPECT_FALSE(service->GrantItem(pid, "All_Dinosaurs", "DINO3", error));  // owned already
  EXPECT_NE(error.find("already owns"), std::string::npos) << error;
  EXPECT_FALSE(service->GrantItem(pid, "All_Dinosaurs", "DINO9", error));
  EXPECT_FALSE(service->GrantItem(pid, "All_Items", "amber500", error));             // real money
  EXPECT_FALSE(service->GrantItem(pid, "All_Items", "11amberToEmeralds100", error));  // a bundle
  EXPECT_FALSE(service->GrantItem("0000000000000000", "All_Items", "hat_leaf", error));
  auto inv = Do("GetUserInventory", Json::object(), t).data();
  ASSERT_EQ(inv["Inventory"].size(), 1u);
  EXPECT_EQ(inv["Inventory"][0]["ItemId"], "DINO3");
  EXPECT_EQ(inv["Inventory"][0]["CatalogVersion"], "All_Dinosaurs");
  EXPECT_EQ(inv["Inventory"][0]["ItemClass"], "Dino");
  EXPECT_EQ(inv["VirtualCurrency"].value("EM", 0), 0);
  EXPECT_EQ(inv["VirtualCurrency"].value("AM", 0), 0);
}

TEST_P(Backend, ExchangeBundleGrantsItsContentsForItsPrice) {
  std::string pid, error;
  std::string t = NewPlayer("exchanger", &pid);
  int balance = 0;
  ASSERT_TRUE(service->GrantCurrency(pid, "AM", 100, balance, error));
  Json bundle = {{"ItemId", "11amberToEmeralds100"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "AM"}, {"Price", 88}};
  ASSERT_EQ(Do("PurchaseItem", bundle, t).status, 200);
  EXPECT_EQ(Balance(t, "AM"), 12);
  EXPECT_EQ(Balance(t, "EM"), 100);
  EXPECT_EQ(Do("PurchaseItem", bundle, t).message(), "Insufficient funds");
  EXPECT_EQ(Balance(t, "EM"), 100);
}

TEST_P(Backend, ConcurrentPurchasesNeverOverspendNorLoseAGrant) {
  Open(dir.Path() + "/shop.db", 8);  // a file: several connections at once, as in the server
  std::string pid, error;
  std::string t = NewPlayer("rich", &pid);
  int balance = 0;
  ASSERT_TRUE(service->GrantCurrency(pid, "AM", 4 * 88 + 50, balance, error));  // exactly four exchanges
  ASSERT_TRUE(service->GrantCurrency(pid, "EM", 100000, balance, error));
  std::atomic<int> bought{0}, refused{0}, hats{0}, owned{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 5; ++k) {
        auto r = Do("PurchaseItem", {{"ItemId", "11amberToEmeralds100"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "AM"}, {"Price", 88}}, t);
        if (r.status == 200) ++bought;
        else if (r.message() == "Insufficient funds") ++refused;
        else ++other;
        // The same hat bought from every thread at once: one wins, the others own it already.
        auto h = Do("PurchaseItem", {{"ItemId", "hat_leaf"}, {"CatalogVersion", "All_Items"}, {"VirtualCurrency", "EM"}, {"Price", 150}}, t);
        if (h.status == 200) ++hats;
        else if (h.error() == "ItemAlreadyOwned") ++owned;
        else ++other;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bought, 4);
  EXPECT_EQ(refused, 46);
  EXPECT_EQ(hats, 1);
  EXPECT_EQ(owned, 49);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(Balance(t, "AM"), 50);
  EXPECT_EQ(Balance(t, "EM"), 100000 + 4 * 100 - 150);
  EXPECT_EQ(Do("GetUserInventory", Json::object(), t).data()["Inventory"].size(), 1u);
}

TEST_P(Backend, ConcurrentCurrencyChangesAllCount) {
  Open(dir.Path() + "/wallet.db", 8);
  std::string t = NewPlayer("saver");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&] {
      for (int k = 0; k < 25; ++k) Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 3}, {"RunId", "run-1"}, {"RunMeters", 300}}, t);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(Balance(t, "EM"), 8 * 25 * 3);
  EXPECT_EQ(Do("SubtractUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 601}}, t).message(), "Insufficient funds");
  EXPECT_EQ(Do("SubtractUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 600}}, t).data()["Balance"], 0);
}

TEST_P(Backend, LostDatabaseConnectionsAreMadeAgainAndNothingIsLost) {
  if (GetParam() == Store::Sqlite) GTEST_SKIP() << "a SQLite file has no connection to lose";
  Open(":memory:", 4);
  std::string t = NewPlayer("survivor");
  ASSERT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 40}, {"RunId", "run-1"}, {"RunMeters", 300}}, t).status, 200);
  ASSERT_EQ(Do("UpdateUserData", {{"Data", {{"Hat", "leaf"}}}}, t).status, 200);
  ASSERT_TRUE(database.DropConnections());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the server closes them
  // More calls than connections, so each one is found dead and made again, and none answers
  // from a dead connection as if the data were not there.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(Balance(t, "EM"), 40 + i);
    EXPECT_EQ(Do("GetUserData", {{"Keys", {"Hat"}}}, t).data()["Data"]["Hat"]["Value"], "leaf");
    EXPECT_EQ(Do("AddUserVirtualCurrency", {{"VirtualCurrency", "EM"}, {"Amount", 1}, {"RunId", "run-1"}, {"RunMeters", 300}}, t).status, 200);
  }
  EXPECT_TRUE(service->Healthy());
}

// A server answers board reads from the database until it has the board in memory: both give
// the same places, ties and edges included.
TEST_P(Backend, BoardsReadFromTheDatabaseMatchTheBoardsInMemory) {
  Open(dir.Path() + "/boards.db");
  const int values[] = {500, 300, 300, 300, 100, 100, 50};
  std::vector<std::string> tickets;
  for (int i = 0; i < 8; ++i) {
    tickets.push_back(NewPlayer("racer" + std::to_string(i)));
    clock->Advance(10000);  // long enough since sign-in for a 500 m run
    if (i < 7) {
      ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", values[i]}}}}}, tickets[i]).status, 200);
    }
  }
  auto top = [](int start, int count) {
    return std::make_pair(std::string("GetLeaderboard"), Json{{"StatisticName", "weekly_record"}, {"StartPosition", start}, {"MaxResultsCount", count}});
  };
  auto around = [](int count) {
    return std::make_pair(std::string("GetLeaderboardAroundPlayer"), Json{{"StatisticName", "weekly_record"}, {"MaxResultsCount", count}});
  };
  struct Case {
    std::pair<std::string, Json> read;
    int as;
  } cases[] = {{top(0, 3), 0}, {top(2, 3), 0}, {top(6, 5), 0}, {top(10, 5), 0}, {around(3), 2}, {around(3), 6},
               {around(5), 0}, {around(1), 3}, {around(3), 7}};
  using Place = backend::BackendService::BoardPlace;
  auto openServer = [&](int64_t maxBoardEntries) {
    backend::ServiceOptions o;
    o.database = database.For(dir.Path() + "/boards.db");
    o.clock = clock;
    o.preloadBoards = false;
    o.maxBoardEntries = maxBoardEntries;
    std::string error;
    auto s = backend::BackendService::Open(o, error);
    EXPECT_TRUE(s) << error;
    return s;
  };
  auto settled = [](backend::BackendService& s) {
    for (int waited = 0; waited < 5000 && s.BoardState("weekly_record") == Place::Loading; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return s.BoardState("weekly_record");
  };
  // A board over the memory limit stays in the database and answers the same from there.
  auto tooBig = openServer(5);
  ASSERT_TRUE(tooBig);
  for (auto& c : cases) {
    auto fresh = openServer(1000);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->BoardState("weekly_record"), Place::NotRead);
    backend::CallContext ctx{tickets[static_cast<size_t>(c.as)], "10.0.0.1"};
    auto fromDatabase = fresh->HandleJson(c.read.first, c.read.second, ctx);
    ASSERT_EQ(settled(*fresh), Place::InMemory);
    auto fromMemory = fresh->HandleJson(c.read.first, c.read.second, ctx);
    EXPECT_EQ(fromDatabase.httpStatus, 200);
    EXPECT_EQ(fromDatabase.body, fromMemory.body) << c.read.second.dump() << " as " << c.as;
    tooBig->HandleJson(c.read.first, c.read.second, ctx);
    ASSERT_EQ(settled(*tooBig), Place::InDatabase);
    EXPECT_EQ(tooBig->HandleJson(c.read.first, c.read.second, ctx).body, fromMemory.body) << c.read.second.dump() << " as " << c.as;
  }
  // The cases reach the interesting answers: a tie kept in account order, the clamped bottom.
  auto bottom = Do("GetLeaderboardAroundPlayer", around(3).second, tickets[6]).data()["Leaderboard"];
  EXPECT_EQ(bottom[0]["Position"], 4);
  EXPECT_EQ(bottom[2]["StatValue"], 50);
}

TEST_P(Backend, ARecordSetWhileABoardLoadsIsOnItOnceLoaded) {
  Open(dir.Path() + "/loading.db");
  std::string pid;
  std::string me = NewPlayer("climber", &pid);
  clock->Advance(10000LL * 1000);  // long enough since sign-in for a 200 km run
  std::string error;
  ASSERT_TRUE(service->SeedBoard("weekly_record", 500, error)) << error;
  // The record is committed after the loader's snapshot and before its board is in place.
  backend::BackendService* loading = nullptr;
  const backend::CallContext ctx{me, "10.0.0.1"};
  backend::ServiceOptions o;
  o.database = database.For(dir.Path() + "/loading.db");
  o.clock = clock;
  o.afterBoardRead = [&](const std::string& statistic) {
    if (statistic != "weekly_record") return;
    while (!loading) std::this_thread::yield();
    auto r = loading->HandleJson("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 200000}}}}}, ctx);
    EXPECT_EQ(r.httpStatus, 200);
  };
  auto fresh = backend::BackendService::Open(o, error);
  ASSERT_TRUE(fresh) << error;
  loading = fresh.get();
  using Place = backend::BackendService::BoardPlace;
  for (int waited = 0; waited < 5000 && fresh->BoardState("weekly_record") != Place::InMemory; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(fresh->BoardState("weekly_record"), Place::InMemory);
  auto top = fresh->HandleJson("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 1}}, ctx).body["data"]["Leaderboard"];
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0]["PlayFabId"], pid);
  EXPECT_EQ(top[0]["StatValue"], 200000);
}

TEST_P(Backend, ASeededBoardHoldsEverySyntheticPlayerBesideTheRealOnes) {
  std::string pid;
  std::string me = NewPlayer("real", &pid);
  clock->Advance(5000LL * 1000);  // long enough since sign-in for a 100 km run
  ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 100000}}}}}, me).status, 200);
  std::string error;
  ASSERT_TRUE(service->SeedBoard("weekly_record", 2500, error)) << error;
  EXPECT_FALSE(service->SeedBoard("no_such_board", 10, error));

  // The real player (above every synthetic value) leads; the synthetic ones have names, balances
  // and places down to the last.
  auto top = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"StartPosition", 0}, {"MaxResultsCount", 3}}, me).data()["Leaderboard"];
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0]["PlayFabId"], pid);
  EXPECT_EQ(top[1]["DisplayName"].get<std::string>().rfind("runner", 0), 0u);
  EXPECT_GE(top[1]["StatValue"], top[2]["StatValue"]);
  auto last = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"StartPosition", 2499}, {"MaxResultsCount", 5}}, me).data()["Leaderboard"];
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[1]["Position"], 2500);
  auto someone = service->DescribePlayer(last[1]["PlayFabId"], error);
  ASSERT_TRUE(someone) << error;
  EXPECT_NE(someone->dump().find("\"EM\""), std::string::npos) << someone->dump();
  // A sign-up after the seeding still gets an id of its own.
  std::string later;
  NewPlayer("after-seeding", &later);
  EXPECT_EQ(later.size(), 16u);
}

TEST_P(Backend, ServersSharingADatabaseCountPasswordGuessesTogether) {
  if (GetParam() == Store::Sqlite) GTEST_SKIP() << "only PostgreSQL is shared by several servers";
  auto other = SecondServer(database, clock);
  ASSERT_TRUE(other);
  auto login = [&](backend::BackendService& node, const std::string& password) {
    return node.HandleJson("LoginWithPlayFab", {{"Username", "target"}, {"Password", password}}, backend::CallContext{"", "10.0.0.7"});
  };
  auto reg = Do("RegisterPlayFabUser", {{"Email", "t@example.com"}, {"Password", "rightpass"}, {"Username", "target"}});
  ASSERT_EQ(reg.status, 200);
  // A session made on one server is good on the other.
  EXPECT_EQ(other->HandleJson("GetUserData", Json::object(), {reg.data()["SessionTicket"], "10.0.0.7"}).httpStatus, 200);

  // Five guesses spread over both servers use up the account's allowance on both.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(login(i % 2 ? *other : *service, "guess100" + std::to_string(i)).httpStatus, 400) << i;
  for (backend::BackendService* node : {service.get(), other.get()}) {
    auto r = login(*node, "rightpass");
    EXPECT_EQ(r.httpStatus, 429);
    EXPECT_GT(r.retryAfterSeconds, 0);
  }
  clock->Advance(15LL * 60 * 1000);
  EXPECT_EQ(login(*other, "rightpass").httpStatus, 200);
}

TEST_P(Backend, ServersSharingADatabaseSeeEachOthersRecordsOnTheBoards) {
  if (GetParam() == Store::Sqlite) GTEST_SKIP() << "only PostgreSQL is shared by several servers";
  auto other = SecondServer(database, clock);
  ASSERT_TRUE(other);
  auto onOther = [&](const std::string& op, const Json& body, const std::string& ticket) {
    return other->HandleJson(op, body, backend::CallContext{ticket, "10.0.0.2"}).body.value("data", Json::object());
  };
  auto record = [](int value) { return Json{{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", value}}}}}; };
  auto top = [](const Json& data) {
    std::vector<std::pair<std::string, int>> rows;
    for (auto& e : data["Leaderboard"]) rows.push_back({e["PlayFabId"], e["StatValue"]});
    return rows;
  };
  const Json board = {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 10}};

  std::string northId, southId;
  std::string north = NewPlayer("north", &northId);
  ASSERT_EQ(Do("UpdatePlayerStatistics", record(300), north).status, 200);
  std::string south = onOther("LoginWithCustomID", {{"CustomId", "south"}, {"CreateAccount", true}}, "").value("SessionTicket", "");
  southId = onOther("GetAccountInfo", Json::object(), south)["AccountInfo"].value("PlayFabId", "");
  ASSERT_FALSE(south.empty());
  clock->Advance(30000);  // long enough since sign-in for runs of these lengths
  // Both servers have read the board once, in the background; once it is in memory a read
  // catches up, and the next catch-up is due only when the clock moves on.
  EXPECT_EQ(top(Do("GetLeaderboard", board, north).data()).size(), 1u);
  EXPECT_EQ(top(onOther("GetLeaderboard", board, south)), (std::vector<std::pair<std::string, int>>{{northId, 300}}));
  for (backend::BackendService* s : {service.get(), other.get()}) {
    for (int waited = 0; waited < 10000 && s->BoardState("weekly_record") != backend::BackendService::BoardPlace::InMemory; ++waited)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(s->BoardState("weekly_record"), backend::BackendService::BoardPlace::InMemory);
  }
  EXPECT_EQ(top(Do("GetLeaderboard", board, north).data()).size(), 1u);
  EXPECT_EQ(top(onOther("GetLeaderboard", board, south)), (std::vector<std::pair<std::string, int>>{{northId, 300}}));

  // Each writes; a server shows its own change at once and the other's within moments.
  onOther("UpdatePlayerStatistics", record(500), south);
  ASSERT_EQ(Do("UpdatePlayerStatistics", record(700), north).status, 200);
  const std::vector<std::pair<std::string, int>> both = {{northId, 700}, {southId, 500}};
  EXPECT_EQ(top(Do("GetLeaderboard", board, north).data())[0], both[0]);
  EXPECT_EQ(top(onOther("GetLeaderboard", board, south))[0], both[1]);
  clock->Advance(1000);
  EXPECT_EQ(top(Do("GetLeaderboard", board, north).data()), both);
  EXPECT_EQ(top(onOther("GetLeaderboard", board, south)), both);
  EXPECT_EQ(onOther("GetLeaderboardAroundPlayer", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 1}}, south)["Leaderboard"][0]["Position"], 1);
}

TEST_P(Backend, WeeklyStatisticStartsAfreshAtTheUtcWeekBoundaryAndOldVersionStaysReadable) {
  clock->Set(kMonday + 6 * 86400000LL + 86369000LL);
  std::string t = NewPlayer("runner");
  clock->Advance(30000);  // Sunday 23:59:59 UTC, long enough since sign-in for a 500 m run
  ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 500}},
                                                         {{"StatisticName", "best_meters"}, {"Value", 500}}}}}, t).status, 200);
  auto before = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 10}}, t).data();
  ASSERT_EQ(before["Leaderboard"].size(), 1u);
  int oldVersion = before["Version"];
  EXPECT_EQ(before["NextReset"].get<int64_t>(), kMonday + 7 * 86400000LL);

  clock->Advance(1000);  // Monday 00:00:00
  auto stats = Do("GetPlayerStatistics", Json::object(), t).data()["Statistics"];
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_EQ(stats[0]["StatisticName"], "best_meters");
  auto after = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 10}}, t).data();
  EXPECT_EQ(after["Leaderboard"].size(), 0u);
  EXPECT_EQ(after["Version"], oldVersion + 1);
  EXPECT_EQ(after["NextReset"].get<int64_t>(), kMonday + 14 * 86400000LL);

  // The new week starts from nothing: a smaller value is a record again.
  ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 120}}}}}, t).status, 200);
  EXPECT_EQ(Do("GetLeaderboardAroundPlayer", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 3}}, t).data()["Leaderboard"][0]["StatValue"], 120);

  auto old = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 10}, {"Version", oldVersion}}, t).data();
  ASSERT_EQ(old["Leaderboard"].size(), 1u);
  EXPECT_EQ(old["Leaderboard"][0]["StatValue"], 500);
  auto oldStat = Do("GetPlayerStatistics", {{"StatisticNameVersions", {{{"StatisticName", "weekly_record"}, {"Version", oldVersion}}}}}, t).data()["Statistics"];
  ASSERT_EQ(oldStat.size(), 1u);
  EXPECT_EQ(oldStat[0]["Value"], 500);
}

// A distance record is bounded by the time since sign-in (300 m at once, then 20 m per second);
// the server's markers can neither be written by a client nor read as boards.
TEST_P(Backend, RecordsAreBoundedByTheTimePlayedAndMarkersAreNoBoards) {
  std::string t = NewPlayer("sprinter");
  auto record = [&](const char* name, int value) {
    return Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", name}, {"Value", value}}}}}, t);
  };
  auto best = [&] {
    auto stats = Do("GetPlayerStatistics", {{"StatisticNames", {"best_meters"}}}, t).data()["Statistics"];
    return stats.empty() ? 0 : stats[0]["Value"].get<int>();
  };
  EXPECT_EQ(record("best_meters", 300).status, 200);
  EXPECT_EQ(record("best_meters", 301).error(), "InvalidParams");
  EXPECT_EQ(record("best_meters", -1).error(), "InvalidParams");
  EXPECT_EQ(best(), 300);
  clock->Advance(10000);
  EXPECT_EQ(record("best_meters", 500).status, 200);
  EXPECT_EQ(record("weekly_record", 501).error(), "InvalidParams");
  EXPECT_EQ(best(), 500);
  // A new sign-in starts the count again.
  t = NewPlayer("sprinter");
  EXPECT_EQ(record("best_meters", 300).status, 200);  // no record: the 500 stands
  EXPECT_EQ(record("daily_record", 301).error(), "InvalidParams");
  EXPECT_EQ(best(), 500);

  for (const char* marker : {"DeletionFlag", "savedOfflineInventory"}) {
    EXPECT_EQ(record(marker, 0).error(), "StatisticNotFound") << marker;
    EXPECT_EQ(Do("GetLeaderboard", {{"StatisticName", marker}, {"MaxResultsCount", 10}}, t).error(), "StatisticNotFound") << marker;
    EXPECT_EQ(Do("GetLeaderboardAroundPlayer", {{"StatisticName", marker}, {"MaxResultsCount", 1}}, t).error(), "StatisticNotFound") << marker;
  }
}

// An account marked for deletion keeps its mark against the client, and the deletion run takes
// it and all its data away, leaving the others.
TEST_P(Backend, MarkedAccountsAreDeletedWholeAndTheMarkIsTheServers) {
  std::string goneId, stayId;
  std::string gone = NewPlayer("leaving", &goneId);
  std::string stay = NewPlayer("staying", &stayId);
  clock->Advance(30000);
  for (auto* t : {&gone, &stay})
    ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 500}}}}}, *t).status, 200);
  ASSERT_EQ(Do("UpdateUserData", {{"Data", {{"k", "v"}}}}, gone).status, 200);
  ASSERT_EQ(Do("MarkAccountForDeletion", Json::object(), gone).status, 200);
  EXPECT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "DeletionFlag"}, {"Value", 0}}}}}, gone).error(), "StatisticNotFound");

  std::string error;
  EXPECT_EQ(service->DeleteMarkedAccounts(error), 1) << error;
  EXPECT_EQ(Do("GetUserData", Json::object(), gone).error(), "NotAuthenticated");
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", "leaving"}}).error(), "AccountNotFound");
  auto board = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 10}}, stay).data()["Leaderboard"];
  ASSERT_EQ(board.size(), 1u);
  EXPECT_EQ(board[0]["PlayFabId"], stayId);
  EXPECT_EQ(service->DeleteMarkedAccounts(error), 0) << "nothing is marked any more";
}

TEST(AccountDeletion, RunsOnSundaysAtMidnightUtcAndTheJobKeepsTheDate) {
  const int64_t day = 86400000LL;
  const int64_t sunday = kMonday - day;  // 2024-01-07 00:00 UTC
  struct Case {
    int64_t now, next;
  };
  for (const Case& c : {Case{sunday - 1, sunday}, Case{sunday, sunday + 7 * day}, Case{kMonday, sunday + 7 * day},
                        Case{sunday + 7 * day - 1, sunday + 7 * day}})
    EXPECT_EQ(backend::BackendService::NextDeletionRun(c.now), c.next) << backend::FormatUtc(c.now);

  auto clock = std::make_shared<backend::ManualClock>(sunday - 5);
  backend::ServiceOptions o;
  o.clock = clock;
  o.passwordCost = backend::PasswordCost::Minimum();
  std::string error;
  auto service = backend::BackendService::Open(o, error);
  ASSERT_TRUE(service) << error;
  std::mutex m;
  std::vector<std::string> lines;
  {
    backend::DeletionJob job(*service, [&](const std::string& line) {
      std::lock_guard lock(m);
      lines.push_back(line);
    });
    EXPECT_EQ(job.NextRun(), sunday);
    clock->Advance(10);
    for (int i = 0; i < 400; ++i) {
      {
        std::lock_guard lock(m);
        if (!lines.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(job.NextRun(), sunday + 7 * day);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "deleted 0 marked accounts");
}

TEST(StatisticPeriods, VersionsChangeAtUtcBoundaries) {
  using backend::ResetPeriod;
  const int64_t day = 86400000LL;
  // 2024-01-31 23:59:59.999 -> 2024-02-01 00:00.
  const int64_t jan31end = kMonday + 23 * day + day - 1;
  EXPECT_EQ(backend::StatisticVersionAt(ResetPeriod::Monthly, jan31end) + 1, backend::StatisticVersionAt(ResetPeriod::Monthly, jan31end + 1));
  EXPECT_EQ(backend::NextResetAfter(ResetPeriod::Monthly, jan31end), jan31end + 1);
  EXPECT_EQ(backend::StatisticVersionAt(ResetPeriod::Daily, kMonday - 1) + 1, backend::StatisticVersionAt(ResetPeriod::Daily, kMonday));
  EXPECT_EQ(backend::StatisticVersionAt(ResetPeriod::Weekly, kMonday - 1) + 1, backend::StatisticVersionAt(ResetPeriod::Weekly, kMonday));
  EXPECT_EQ(backend::StatisticVersionAt(ResetPeriod::Weekly, kMonday), backend::StatisticVersionAt(ResetPeriod::Weekly, kMonday + 7 * day - 1));
  EXPECT_EQ(backend::NextResetAfter(ResetPeriod::Never, kMonday), 0);
  EXPECT_EQ(backend::FormatUtc(kMonday + 3723000), "2024-01-08 01:02:03");
}

TEST_P(Backend, LeaderboardOrderAndTheWindowAroundThePlayer) {
  // Six players; two share a value, and the earlier one ranks first.
  std::vector<std::string> tickets, ids;
  int values[] = {300, 900, 500, 500, 100, 700};
  for (int i = 0; i < 6; ++i) {
    std::string pid;
    tickets.push_back(NewPlayer("p" + std::to_string(i), &pid));
    ids.push_back(pid);
    ASSERT_EQ(Do("UpdateUserTitleDisplayName", {{"DisplayName", "Runner" + std::to_string(i)}}, tickets[i]).status, 200);
    clock->Advance(30000);  // long enough since sign-in for a 900 m run
    ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", values[i]}}}}}, tickets[i]).status, 200);
  }
  // "max" keeps a record: a lower value later does not replace it.
  ASSERT_EQ(Do("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", "weekly_record"}, {"Value", 50}}}}}, tickets[1]).status, 200);

  auto top = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"StartPosition", 0}, {"MaxResultsCount", 20}}, tickets[0]).data()["Leaderboard"];
  std::vector<int> order;
  for (auto& e : top) order.push_back(std::stoi(e["DisplayName"].get<std::string>().substr(6)));
  EXPECT_EQ(order, (std::vector<int>{1, 5, 2, 3, 0, 4}));
  for (size_t i = 0; i < top.size(); ++i) EXPECT_EQ(top[i]["Position"], static_cast<int>(i));
  auto page = Do("GetLeaderboard", {{"StatisticName", "weekly_record"}, {"StartPosition", 4}, {"MaxResultsCount", 5}}, tickets[0]).data()["Leaderboard"];
  ASSERT_EQ(page.size(), 2u);
  EXPECT_EQ(page[0]["Position"], 4);

  auto around = [&](int who) {
    std::vector<int> places;
    Json board = Do("GetLeaderboardAroundPlayer", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 3}}, tickets[who]).data();
    for (auto& e : board["Leaderboard"]) places.push_back(e["Position"]);
    return places;
  };
  EXPECT_EQ(around(1), (std::vector<int>{0, 1, 2}));  // top: the leader and the two after
  EXPECT_EQ(around(2), (std::vector<int>{1, 2, 3}));  // middle: one above, one below
  EXPECT_EQ(around(4), (std::vector<int>{3, 4, 5}));  // bottom: the two above and the player last

  // A player with no value this week is told so: their own row with 0, after everyone.
  std::string fresh = NewPlayer("newcomer");
  auto none = Do("GetLeaderboardAroundPlayer", {{"StatisticName", "weekly_record"}, {"MaxResultsCount", 3}}, fresh).data()["Leaderboard"];
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0]["StatValue"], 0);
  EXPECT_EQ(none[0]["Position"], 6);
}

TEST_P(Backend, UserDataKeepsKeysAndRemovesThem) {
  std::string t = NewPlayer("data");
  ASSERT_EQ(Do("UpdateUserData", {{"Data", {{"CavemanHat", "hat_leaf"}, {"EquippedDino", "Tricera"}}}}, t).status, 200);
  ASSERT_EQ(Do("UpdateUserData", {{"Data", {{"EquippedDino", "Para"}}}, {"KeysToRemove", {"CavemanHat"}}}, t).status, 200);
  auto all = Do("GetUserData", Json::object(), t).data();
  EXPECT_EQ(all["Data"].size(), 1u);
  EXPECT_EQ(all["Data"]["EquippedDino"]["Value"], "Para");
  EXPECT_EQ(all["DataVersion"], 2);
}

TEST_P(Backend, LinkingCustomAndDeviceIds) {
  std::string a = NewPlayer("remember-1"), b = NewPlayer("other-account");
  EXPECT_EQ(Do("LinkCustomID", {{"CustomId", "remember-2"}}, a).status, 200);
  EXPECT_EQ(Do("LinkCustomID", {{"CustomId", "remember-2"}}, b).error(), "LinkedAccountAlreadyClaimed");
  EXPECT_EQ(Do("LinkCustomID", {{"CustomId", "remember-2"}, {"ForceLink", true}}, b).status, 200);
  auto aId = Do("GetAccountInfo", Json::object(), a).data()["AccountInfo"]["PlayFabId"];
  auto bId = Do("GetAccountInfo", Json::object(), b).data()["AccountInfo"]["PlayFabId"];
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", "remember-2"}}).data()["PlayFabId"], bId);
  EXPECT_EQ(Do("LoginWithCustomID", {{"CustomId", "remember-1"}}).data()["PlayFabId"], aId);  // the previous id stays linked

  EXPECT_EQ(Do("LinkAndroidDeviceID", {{"AndroidDeviceId", "device-9"}}, a).status, 200);
  EXPECT_EQ(Do("LoginWithAndroidDeviceID", {{"AndroidDeviceId", "device-9"}}).data()["PlayFabId"], aId);
  EXPECT_EQ(Do("UnlinkAndroidDeviceID", {{"AndroidDeviceId", "device-9"}}, b).error(), "AccountNotLinked");
  EXPECT_EQ(Do("UnlinkAndroidDeviceID", {{"AndroidDeviceId", "device-9"}}, a).status, 200);
  EXPECT_EQ(Do("LoginWithAndroidDeviceID", {{"AndroidDeviceId", "device-9"}}).error(), "AccountNotFound");
}

TEST_P(Backend, AddUsernamePasswordToADeviceAccount) {
  std::string t = NewPlayer("device-account");
  EXPECT_EQ(Do("AddUsernamePassword", {{"Username", "Caveman12345"}, {"Email", "cave@example.com"}, {"Password", "password8"}}, t).data()["Username"], "caveman12345");
  EXPECT_EQ(Do("AddUsernamePassword", {{"Username", "another"}, {"Email", "x@example.com"}, {"Password", "password8"}}, t).error(), "AccountAlreadyLinked");
  EXPECT_EQ(Do("LoginWithEmailAddress", {{"Email", "cave@example.com"}, {"Password", "password8"}}).status, 200);
}

TEST_P(Backend, PlatformSignInIsVerified) {
  std::string good = backend::MakePlatformProof("google", "g-123", "test-platform-key");
  std::string forged = backend::MakePlatformProof("google", "g-123", "guessed-key");
  auto r = Do("LoginWithGoogleAccount", {{"ServerAuthCode", good}, {"CreateAccount", true}});
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(Do("LoginWithGoogleAccount", {{"ServerAuthCode", forged}, {"CreateAccount", true}}).error(), "InvalidGoogleToken");
  EXPECT_EQ(Do("LoginWithGoogleAccount", {{"ServerAuthCode", "g-123"}, {"CreateAccount", true}}).error(), "InvalidGoogleToken");
  std::string gc = backend::MakePlatformProof("gamecenter", "G:42", "test-platform-key");
  EXPECT_EQ(Do("LoginWithGameCenter", {{"PlayerId", "G:42"}, {"Signature", gc}, {"CreateAccount", true}}).status, 200);
  EXPECT_EQ(Do("LoginWithGameCenter", {{"PlayerId", "G:43"}, {"Signature", gc}, {"CreateAccount", true}}).error(), "InvalidGameCenterAuthRequest");
  std::string t = r.data()["SessionTicket"];
  EXPECT_EQ(Do("GetAccountInfo", Json::object(), t).data()["AccountInfo"]["GoogleId"], "g-123");
}

TEST_P(Backend, RecoveryMailHoldsACodeNeverAPasswordAndTheCodeResetsIt) {
  ASSERT_EQ(Do("RegisterPlayFabUser", {{"Email", "lost@example.com"}, {"Password", "oldpassword"}, {"Username", "lost"}}).status, 200);
  std::string oldTicket = Do("LoginWithPlayFab", {{"Username", "lost"}, {"Password", "oldpassword"}}).data()["SessionTicket"];
  EXPECT_EQ(Do("SendAccountRecoveryEmail", {{"Email", "nobody"}}).error(), "InvalidEmailAddress");
  EXPECT_EQ(Do("SendAccountRecoveryEmail", {{"Email", "unknown@example.com"}}).status, 200);  // tells no one who has an account
  ASSERT_EQ(Do("SendAccountRecoveryEmail", {{"Email", "lost@example.com"}}).status, 200);

  std::vector<std::filesystem::path> mails;
  for (auto& f : std::filesystem::directory_iterator(dir.Path() + "/outbox")) mails.push_back(f.path());
  ASSERT_EQ(mails.size(), 1u);
  std::ifstream in(mails[0]);
  std::string mail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(mail.find("oldpassword"), std::string::npos);
  auto at = mail.find("recovery code (valid for one hour): ");
  ASSERT_NE(at, std::string::npos);
  std::string code = mail.substr(at + 36, 64);

  EXPECT_EQ(Do("ResetPassword", {{"Token", std::string(64, '0')}, {"Password", "newpassword"}}).error(), "InvalidRecoveryToken");
  ASSERT_EQ(Do("ResetPassword", {{"Token", code}, {"Password", "newpassword"}}).status, 200);
  EXPECT_EQ(Do("ResetPassword", {{"Token", code}, {"Password", "newpassword2"}}).error(), "InvalidRecoveryToken");  // once only
  EXPECT_EQ(Do("GetUserData", Json::object(), oldTicket).status, 401);  // old sessions end
  EXPECT_EQ(Do("LoginWithPlayFab", {{"Username", "lost"}, {"Password", "newpassword"}}).status, 200);
}

TEST_P(Backend, CatalogStoresNewsAndTime) {
  std::string t = NewPlayer("reader");
  auto cat = Do("GetCatalogItems", {{"CatalogVersion", "All_Items"}}, t).data()["Catalog"];
  auto pack = std::find_if(cat.begin(), cat.end(), [](const Json& i) { return i["ItemId"] == "amber180"; });
  ASSERT_NE(pack, cat.end());
  EXPECT_EQ((*pack)["Bundle"]["BundledVirtualCurrencies"]["AM"], 1440);
  auto store = Do("GetStoreItems", {{"CatalogVersion", "All_Items"}, {"StoreId", "rot_shop"}}, t).data()["Store"];
  ASSERT_FALSE(store.empty());
  EXPECT_EQ(store[0]["VirtualCurrencyPrices"]["AM"], 320);
  EXPECT_EQ(Do("GetStoreItems", {{"CatalogVersion", "All_Items"}, {"StoreId", "nope"}}, t).error(), "InvalidParams");

  std::string id, error;
  clock->Advance(1000);
  ASSERT_TRUE(service->PostNews("Season two", "New eggs!", id, error));
  auto news = Do("GetTitleNews", {{"Count", 10}}, t).data()["News"];
  ASSERT_EQ(news.size(), 2u);
  EXPECT_EQ(news[0]["Title"], "Season two");  // newest first
  EXPECT_EQ(Do("GetTitleNews", {{"Count", 1}}, t).data()["News"].size(), 1u);
  EXPECT_EQ(Do("GetTime", Json::object()).data()["Time"], clock->NowMs());
}

TEST(BackendStore, DatabaseUrlsNeverShowTheirPassword) {
  struct Case {
    const char* database;
    const char* shown;
  };
  for (auto c : std::vector<Case>{
           {"/var/lib/zidovezi/backend.db", "/var/lib/zidovezi/backend.db"},
           {"postgres://game:hunter2@db.example:5432/zidovezi", "postgres://game:***@db.example:5432/zidovezi"},
           {"postgresql://game@db/zidovezi?sslmode=require", "postgresql://game@db/zidovezi?sslmode=require"},
           {"postgresql://db/zidovezi?user=game&password=hunter2&sslmode=require", "postgresql://db/zidovezi?user=game&password=***&sslmode=require"},
           {"postgresql://game:hun@ter2@db/zidovezi", "postgresql://game:***@db/zidovezi"},
       })
    EXPECT_EQ(backend::RedactedDatabase(c.database), c.shown);

  // A server that cannot be reached: the reason names the database, but not its password, even
  // where the driver quotes what it could not read.
  for (std::string url : {"postgresql://game:hunter2@127.0.0.1:1/zidovezi?connect_timeout=2",
                          "postgresql://game:hunter2@127.0.0.1:1/zidovezi?sslmode=hunter2",
                          "postgresql://game:hunter2@127.0.0.1:1/zidovezi?password=hunter2&bogus=hunter2"}) {
    backend::ServiceOptions o;
    o.database = url;
    std::string error;
    EXPECT_FALSE(backend::BackendService::Open(o, error));
    EXPECT_NE(error.find("127.0.0.1"), std::string::npos) << error;
    EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
  }
}

// A damaged database file is refused at the start with the file named and what is wrong with it.
TEST(BackendStore, DamagedDatabaseFileIsNamedAndRefused) {
  TempDir dir;
  const std::string good = dir.Path() + "/backend.db";
  backend::ServiceOptions o;
  o.database = good;
  o.passwordCost = backend::PasswordCost::Minimum();
  std::string error;
  {
    auto service = backend::BackendService::Open(o, error);
    ASSERT_TRUE(service) << error;
    for (int i = 0; i < 50; ++i) {
      std::string id = std::to_string(i);
      id += "-player";
      service->HandleJson("LoginWithCustomID", {{"CustomId", id}, {"CreateAccount", true}}, {});
    }
  }
  std::filesystem::remove(good + "-wal");
  std::filesystem::remove(good + "-shm");
  const auto size = std::filesystem::file_size(good);
  ASSERT_GT(size, 8192u);
  {
    std::fstream f(good, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(4096);  // the first page (the schema) stays readable; the tables behind it are garbage
    std::string junk(size - 4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  const std::string garbage = dir.Path() + "/garbage.db";
  std::ofstream(garbage) << std::string(20000, 'x');
  for (const std::string& path : {good, garbage}) {
    o.database = path;
    error.clear();
    EXPECT_FALSE(backend::BackendService::Open(o, error)) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  }
}

TEST(Security, TicketsAndPasswordHashes) {
  ASSERT_TRUE(backend::InitCrypto());
  std::string a = backend::NewTicket(), b = backend::NewTicket();
  EXPECT_EQ(a.size(), 64u);
  EXPECT_NE(a, b);
  EXPECT_NE(backend::TicketHash(a), a);
  std::string h = backend::HashPassword("correct horse", backend::PasswordCost::Minimum());
  EXPECT_EQ(h.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(backend::VerifyPassword(h, "correct horse"));
  EXPECT_FALSE(backend::VerifyPassword(h, "correct horsE"));
}

TEST(TitleConfigFiles, ShippedConfigLoadsAndABrokenOneIsNamed) {
  std::string error;
  auto cfg = backend::LoadTitleConfig(backend::DefaultTitleFolder(), error);
  ASSERT_TRUE(cfg) << error;
  EXPECT_TRUE(cfg->Currency("EM") && cfg->Currency("AM"));
  for (auto* c : {"All_Items", "All_Dinosaurs", "Returner_Items"}) EXPECT_TRUE(cfg->catalogs.count(c)) << c;
  EXPECT_TRUE(cfg->Store("All_Items", "normal_shop") && cfg->Store("All_Items", "rot_shop"));
  for (auto* s : {"best_meters", "daily_record", "weekly_record", "monthly_record", "savedOfflineInventory", "DeletionFlag"})
    EXPECT_TRUE(cfg->Statistic(s)) << s;
  EXPECT_EQ(cfg->Statistic("weekly_record")->reset, backend::ResetPeriod::Weekly);
  for (auto* p : {"amber180", "amber500", "amber1100", "amber3000", "amber6500", "amber14000", "11amberToEmeralds100", "275amberToEmeralds2500"})
    EXPECT_TRUE(cfg->Item("All_Items", p)) << p;
  for (auto* d : {"DINO1", "DINO2", "DINO3", "DINO4"}) EXPECT_TRUE(cfg->Item("All_Dinosaurs", d)) << d;

  TempDir broken;
  for (auto& f : std::filesystem::directory_iterator(backend::DefaultTitleFolder()))
    std::filesystem::copy_file(f.path(), broken.Path() + "/" + f.path().filename().string());
  std::ofstream(broken.Path() + "/stores.json") << R"({"stores":[{"id":"x","catalog":"All_Items","items":[{"id":"ghost"}]}]})";
  EXPECT_FALSE(backend::LoadTitleConfig(broken.Path(), error));
  EXPECT_NE(error.find("stores.json"), std::string::npos);
  EXPECT_NE(error.find("stores[0].items[0].id"), std::string::npos);
}

}  // namespace
}  // namespace zv::test
