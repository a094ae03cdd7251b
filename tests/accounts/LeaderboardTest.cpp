// The weekly board with the own place, the tabbed boards and the countdown to the weekly reset,
// on the embedded backend with seeded players.
#include "backend/LeaderboardMenu.h"
#include "backend/LeaderboardSystem.h"
#include "backend/leaderboard.h"
#include "tests/accounts/AccountsFixture.h"

namespace zv::test {
namespace {

// Runs the leaderboard screens against the fixture's backend and compares what their rows and
// texts show. Seed creates accounts with records and signs them out, SignInAs picks the account
// whose view is tested, Menu builds the scene objects the menu writes into, and Shown turns the
// rows into strings that can be compared. The tests keep that order, because the own place depends
// on who is signed in when the board asks. Answers arrive while the world runs, so results are
// read after Settle has seen its condition.
class Boards : public AccountsFixture {
 protected:
  // A player (with a display name unless it is empty) and these records, signed out again.
  void Seed(const std::string& id, const std::string& name, std::map<std::string, int> records) {
    bool done = false;
    backend->LoginWithCustomID({id, true, {}}, [&](const LoginResult&) { done = true; },
                               [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    // Both callbacks set the flag, so a refused login ends the wait at once and is reported with
    // the backend's own error text.
    ASSERT_TRUE(Settle([&] { return done; }));
    clock->Advance(60000);  // long enough for any run below
    // An empty name skips this request, which leaves the account without a display name; the
    // boards show it as "<Unknown Player>".
    if (!name.empty()) Call([&](auto ok, auto fail) { backend->UpdateUserTitleDisplayName({name}, ok, fail); });
    UpdatePlayerStatisticsRequest r;
    for (auto& [stat, value] : records) r.Statistics.push_back({stat, value});
    // An empty map sends nothing, so such an account exists but has no place on a board.
    if (!r.Statistics.empty()) Call([&](auto ok, auto fail) { backend->UpdatePlayerStatistics(r, ok, fail); });
    // The records stay in the backend; signing out lets the next Seed or SignInAs start with
    // another account.
    backend->ForgetAllCredentials();
  }
  // Hands f a success and a failure callback and waits for either one. The success callback takes
  // a value of any type, so one helper serves requests with different results.
  template <class F>
  void Call(F&& f) {
    bool done = false;
    f([&](const auto&) { done = true; }, [&](const BackendError& e) { ADD_FAILURE() << e.GenerateErrorReport(); done = true; });
    ASSERT_TRUE(Settle([&] { return done; }));
  }
  // Signs in as `name` on the backend itself, bypassing the authentication service.
  std::string SignInAs(const std::string& name) {
    bool done = false;
    backend->LoginWithCustomID({name, true, {}}, [&](const LoginResult&) { done = true; }, [&](const BackendError&) { done = true; });
    // EXPECT and not ASSERT, since ASSERT returns without a value and this method has to return
    // the id.
    EXPECT_TRUE(Settle([&] { return done; }));
    return backend->PlayFabId();
  }

  // Builds a new board with all its slots filled and leaves it inactive. The test activates it
  // once the right account is signed in, so the menu finds its rows and texts in place when it
  // starts.
  LeaderboardMenu& Menu() {
    World& w = tw.world();
    GameObject* o = w.CreateObject("Board");
    o->SetActive(false);
    auto* m = o->AddComponent<LeaderboardMenu>();
    auto row = [&](const std::string& n) {
      leaderboardObject r;
      GameObject* ro = w.CreateObject(n, &o->transform());
      r.row = ro;
      r.ThisImage = ro->AddComponent<Image>();
      r.PlaceText = w.CreateObject("Place", &ro->transform())->AddComponent<Text>();
      r.PlayerName = w.CreateObject("Name", &ro->transform())->AddComponent<Text>();
      r.MetersReached = w.CreateObject("Metres", &ro->transform())->AddComponent<Text>();
      return r;
    };
    for (int i = 0; i < 20; ++i) m->leaderboardPlayer.push_back(row("Row" + std::to_string(i)));
    for (int i = 0; i < 3; ++i) m->leaderboardPlayerAround.push_back(row("Around" + std::to_string(i)));
    // The five parts start hidden, so one that is visible later was put up by the menu.
    for (auto* slot : {&m->VisibleHeader, &m->Loading, &m->NewHighScore, &m->YouAreFirstPlace, &m->NextResetText})
    {
      *slot = w.CreateObject("Part", &o->transform());
      (*slot)->SetActive(false);
    }
    m->NextResetText->AddComponent<Text>();
    return *m;
  }
  // Hidden rows are skipped, so the length of the result is the number of places on show.
  static std::vector<std::string> Shown(const std::vector<leaderboardObject>& rows) {
    std::vector<std::string> out;
    for (auto& r : rows)
      if (r.row->activeSelf()) out.push_back(r.PlaceText->text + " " + r.PlayerName->text + " " + r.MetersReached->text);
    return out;
  }
};

TEST_F(Boards, TheWeeklyBoardShowsTheTopAndTheOwnPlaceFoundByTheSignedInAccount) {
  // The records run from 100 for runner0 to 340 for runner24 in steps of 10. With the two players
  // below them there are 27 accounts for 20 rows, so the top list has to be cut.
  for (int i = 0; i < 25; ++i) Seed("runner" + std::to_string(i), "runner" + std::to_string(i), {{"weekly_record", 100 + 10 * i}});
  Seed("bold", "<b>bold</b>", {{"weekly_record", 1000}});
  Seed("noname", "", {{"weekly_record", 345}});  // never chose a name
  // Signed in on the backend directly: the authentication service knows no id.
  const std::string me = SignInAs("runner10");
  ASSERT_FALSE(me.empty());
  LeaderboardMenu& m = Menu();
  m.gameObject().SetActive(true);
  ASSERT_TRUE(Settle([&] { return m.VisibleHeader->activeSelf() && m.IsRoutineRunning("Countdown"); }));
  auto top = Shown(m.leaderboardPlayer);
  // Fatal, because the lines below index into the list.
  ASSERT_EQ(top.size(), 20u);
  EXPECT_EQ(top[0], "1. <b>bold</b> 1000m");
  EXPECT_FALSE(m.leaderboardPlayer[0].PlayerName->richText) << "a name is never read as markup";
  EXPECT_EQ(top[1], "2. <Unknown Player> 345m");
  EXPECT_EQ(top[2], "3. runner24 340m");
  // Two accounts and runner24 down to runner11, 14 runners, are ahead of runner10, so its place is
  // 2 + 14 + 1 = 17, with one neighbour on each side.
  EXPECT_EQ(Shown(m.leaderboardPlayerAround),
            (std::vector<std::string>{"16. runner11 210m", "17. runner10 200m", "18. runner9 190m"}));
  EXPECT_EQ(m.leaderboardPlayerAround[1].ThisImage->color, m.SelectedGreenColor);
  EXPECT_NE(m.leaderboardPlayerAround[0].ThisImage->color, m.SelectedGreenColor);
  EXPECT_FALSE(m.YouAreFirstPlace->activeSelf());
  EXPECT_FALSE(m.NewHighScore->activeSelf());
}

TEST_F(Boards, TheOwnPlaceAtTheEdgesOfTheBoardAndWithoutAResult) {
  Seed("leader", "", {{"weekly_record", 300}});
  Seed("middle", "middle", {{"weekly_record", 200}});
  Seed("last", "last", {{"weekly_record", 100}});
  Seed("idle", "idle", {});
  // `first` expects the first-place sign, and `prompt` expects the high-score prompt in place of a
  // countdown.
  struct Case {
    std::string who;
    std::vector<std::string> around;
    bool first, prompt;
  };
  // The last player has nobody below and gets two rows. The leader has nobody above, so the three
  // rows start at the own place. The idle player has no record and gets none.
  for (const Case& c : {Case{"last", {"2. middle 200m", "3. last 100m"}, false, false},
                        Case{"leader", {"1. <Unknown Player> 300m", "2. middle 200m", "3. last 100m"}, true, false},
                        Case{"idle", {}, false, true}}) {
    backend->ForgetAllCredentials();
    SignInAs(c.who);
    LeaderboardMenu& m = Menu();
    m.gameObject().SetActive(true);
    // Accepts either outcome, since the idle player's board starts no countdown; the checks below
    // decide whether it was the right one.
    ASSERT_TRUE(Settle([&] { return m.NewHighScore->activeSelf() || m.IsRoutineRunning("Countdown"); })) << c.who;
    EXPECT_EQ(Shown(m.leaderboardPlayerAround), c.around) << c.who;
    EXPECT_EQ(m.YouAreFirstPlace->activeSelf(), c.first) << c.who;
    EXPECT_EQ(m.NewHighScore->activeSelf(), c.prompt) << c.who;
    EXPECT_EQ(m.IsRoutineRunning("Countdown"), !c.prompt) << c.who;
    // Stops this board before the next case builds its own in the same world.
    m.gameObject().SetActive(false);
  }
}

// The countdown runs on the backend's clock: the device's own clock (here years away from the
// backend's) plays no part.
TEST_F(Boards, TheCountdownFollowsTheBackendsClock) {
  Seed("clocked", "clocked", {{"weekly_record", 50}});
  SignInAs("clocked");
  LeaderboardMenu& m = Menu();
  m.gameObject().SetActive(true);
  ASSERT_TRUE(Settle([&] { return m.IsRoutineRunning("Countdown"); }));
  EXPECT_EQ(m.startTimeG, clock->NowMs());
  EXPECT_EQ(m.endTimeG, leaderboard::Of(tw.world()).NextReset);
  EXPECT_GT(m.endTimeG, m.startTimeG);
  // Taken before time moves on, so the expected text below is worked out from the starting
  // distance.
  const int64_t left = m.endTimeG - m.startTimeG;
  tw.RunFor(3, true);
  const std::string shown = m.NextResetText->GetComponent<Text>()->text;
  // With 90065000 ms left this gives 90061 s, shown as "1d 01:01:01". The integer division drops a
  // part of a second.
  const int64_t s = (left - 4000) / 1000;  // three seconds gone, and the one second ahead the count looks
  char expect[48];
  std::snprintf(expect, sizeof expect, "%lldd %02lld:%02lld:%02lld", (long long)(s / 86400), (long long)(s / 3600 % 24),
                (long long)(s / 60 % 60), (long long)(s % 60));
  EXPECT_EQ(shown, expect);
}

// Each answer fills the tab that asked for it, also when the player switched tabs before it came.
TEST_F(Boards, EachTabbedBoardIsFilledByItsOwnAnswer) {
  // One player is on both boards and the other on the monthly one alone, so an answer put into the
  // wrong tab changes the number of rows.
  Seed("dayrunner", "dayrunner", {{"daily_record", 120}, {"monthly_record", 130}});
  Seed("monthrunner", "monthrunner", {{"monthly_record", 500}});
  SignInAs("dayrunner");
  World& w = tw.world();
  // Registered before the loop below instantiates it by name.
  w.RegisterTemplate("LeaderboardEntry", [](World& tw2) {
    GameObject* o = tw2.CreateObject("LeaderboardEntry");
    auto* e = o->AddComponent<LeaderboardEntry>();
    e->reachedPlace = tw2.CreateObject("Place", &o->transform())->AddComponent<Text>();
    e->playerName = tw2.CreateObject("Name", &o->transform())->AddComponent<Text>();
    e->recordValue = tw2.CreateObject("Value", &o->transform())->AddComponent<Text>();
    return o;
  });
  auto* sys = w.CreateObject("Tabs")->AddComponent<LeaderboardSystem>();
  for (size_t i = 0; i < 4; ++i) {
    sys->allLeaderboardContentHolder[i] = w.CreateObject("Holder" + std::to_string(i));
    sys->allplayerRecords[i] = w.Instantiate("LeaderboardEntry")->GetComponent<LeaderboardEntry>();
  }
  sys->GetLeaderboard("daily_record");
  // Sent without waiting for the daily answer, so both requests are under way together.
  sys->GetLeaderboard("monthly_record");
  auto rows = [&](size_t i) {
    std::vector<std::string> out;
    for (Transform* c : sys->allLeaderboardContentHolder[i]->transform().children()) {
      auto* e = c->gameObject().GetComponent<LeaderboardEntry>();
      out.push_back(e->reachedPlace->text + " " + e->playerName->text + " " + e->recordValue->text);
    }
    return out;
  };
  // The own monthly record is waited for as well, because it is checked below along with the rows.
  ASSERT_TRUE(Settle([&] { return !rows(0).empty() && !rows(2).empty() && !sys->allplayerRecords[2]->recordValue->text.empty(); }));
  EXPECT_EQ(rows(0), (std::vector<std::string>{"1. dayrunner 120m"}));
  EXPECT_EQ(rows(2), (std::vector<std::string>{"1. monthrunner 500m", "2. dayrunner 130m"}));
  EXPECT_EQ(sys->allplayerRecords[0]->recordValue->text, "120m");
  EXPECT_EQ(sys->allplayerRecords[2]->reachedPlace->text, "2.");
  // The current record belongs to the tab asked for last, the monthly one at index 2, although the
  // daily answer was filled in too.
  EXPECT_EQ(sys->playerRecord.Get(), sys->allplayerRecords[2].Get());
}

}  // namespace
}  // namespace zv::test
