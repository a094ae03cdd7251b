// The race's end on one world with the offline room service (the local player is actor 1 and
// master): the bonus, when a race is decided, who must leave a full room, whom the end calls are
// taken from, the bonus paid from the final standings, and the return to the lobby; also the
// roulette's start for the leader and the replay of another racer's roulette.
#include <gtest/gtest.h>

#include "character/PlayerReferences.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Audio.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/multiplayer/OfflineRace.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using Standing = MultiplayerUI::Standing;
using RacerState = MultiplayerUI::RacerState;

TEST(RaceBonus, PlacesAndDistanceStepsGiveTheBonus) {
  struct Case {
    int rank, count;
    float metres;
    int bonus;
  } cases[] = {
      {0, 2, 160, 5},   // 3 for the distance, 1 each for 50 and 150 m
      {1, 2, 40, 0},    // below every step
      {1, 2, 50, 1},    // a step pays at least 1
      {0, 8, 400, 47},  // 32, and 5 for each of the three steps
      {7, 8, 49, 0},
      {0, 1, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MultiplayerUI::Bonus(c.rank, c.count, c.metres, 2), c.bonus)
        << "rank " << c.rank << " of " << c.count << " at " << c.metres << " m";
}

TEST(RaceEndRule, TheSurvivorMustPassEveryDeadPlayerByTheMargin) {
  struct Case {
    std::vector<Standing> standings;
    bool decided;
  } cases[] = {
      {{{40, false}, {40.8f, true}}, false},  // 102 m is not past 100 m by the margin yet
      {{{40, false}, {40.81f, true}}, true},
      {{{40, false}, {10, false}}, true},      // nobody alive
      {{{40, true}, {50, true}}, false},       // two still race
      {{{90, false}, {60, true}}, false},      // the survivor is behind a dead player
  };
  for (const Case& c : cases) EXPECT_EQ(MultiplayerUI::RaceDecided(c.standings, 0.8f), c.decided);
}

TEST(RaceEndRule, ARacerWhoseCharacterHasNotComeStillRacesSoALateStarterCannotWinAlone) {
  // This client started late: its own character runs, the other racer's has not arrived yet.
  const std::vector<RacerState> racers{{true, true, true, 5}, {false, false, true, 0}};
  EXPECT_FALSE(MultiplayerUI::RaceDecided(MultiplayerUI::RaceStandings(racers, true), 0.8f));
  // Long after the start, a racer who never came (a spectator now) no longer holds the race up.
  EXPECT_TRUE(MultiplayerUI::RaceDecided(MultiplayerUI::RaceStandings(racers, false), 0.8f));
  // One who left the room before coming does not either.
  const std::vector<RacerState> left{{true, true, true, 5}, {false, false, false, 0}};
  EXPECT_TRUE(MultiplayerUI::RaceDecided(MultiplayerUI::RaceStandings(left, true), 0.8f));
}

TEST(RoomTrim, OnlyTheExcessLeavesAndTheLatestSpectatorsFirst) {
  auto room = [](int n, std::vector<int> inactive = {}) {
    std::vector<RoomPlayer> out;
    for (int a = 1; a <= n; ++a) {
      RoomPlayer p;
      p.actorNumber = a;
      p.isInactive = std::find(inactive.begin(), inactive.end(), a) != inactive.end();
      out.push_back(p);
    }
    return out;
  };
  const std::vector<int> roster{1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(MultiplayerUI::ExcessPlayers(room(8), roster, 8, 1), std::vector<int>{});
  EXPECT_EQ(MultiplayerUI::ExcessPlayers(room(10), roster, 8, 1), (std::vector<int>{10, 9}));
  // The master stays, also as a spectator.
  EXPECT_EQ(MultiplayerUI::ExcessPlayers(room(10), roster, 8, 10), (std::vector<int>{9, 8}));
  // An inactive slot takes no place in the lobby.
  EXPECT_EQ(MultiplayerUI::ExcessPlayers(room(9, {3}), roster, 8, 1), std::vector<int>{});
  // Racers are never sent away.
  EXPECT_EQ(MultiplayerUI::ExcessPlayers(room(9), {1, 2, 3, 4, 5, 6, 7, 8, 9}, 8, 1), std::vector<int>{});
}

// "levelStart" as a race with the roster `roster` (the local player is actor 1), in a joined
// offline room; the profiles stand as the test sets them.
class RaceEndWorld {
 public:
  explicit RaceEndWorld(int expected, std::vector<int> roster) {
    World& w = tw.world();
    w.AddSystem<RoomService>(MakeOfflineCapableRoomService(w));
    test::EnterOfflineRace(tw, expected, std::move(roster));
    tw.StepFrames(2);
  }
  MainReferences* hub() {
    GameObject* o = tw.world().Find("References");
    return o ? o->GetComponent<MainReferences>() : nullptr;
  }
  MultiplayerUI& ui() { return *hub()->multiplayerUI; }
  InGameNetwork& ig() { return *hub()->IG; }
  double Now() { return tw.world().GetSystem<RoomService>()->ServerTime(); }
  void Call(const char* method, RoomValue::Array args, int sender) {
    ui().GetComponent<NetworkView>()->InvokeRpc(method, args, RpcInfo{sender, Now()});
  }
  int Bank() { return tw.world().store().GetInt(keys::emeraldTotal, 0); }
  std::string Scene() { return tw.world().ActiveSceneName(); }
  test::TestWorld tw;
};

TEST(RaceEnd, GameOverIsTakenOnlyFromTheRacerItNamesAndPaysTheBonusOfTheFinalStandingsOnce) {
  RaceEndWorld r(2, {1, 2});
  r.ig().ThisID = 1;
  auto& profiles = r.hub()->playerProfiles;
  ASSERT_EQ(profiles.size(), 2u);
  profiles[0].Meters = 60;  // 150 m, and the winner's own call names 160 m
  profiles[1].Meters = 16;  // 40 m
  const int bank = r.Bank();

  r.Call("GameOver", {64.f, int32_t(1)}, 2);  // actor 2 speaks for player 1
  for (int bad : {0, 3, -1, 1 << 30}) r.Call("GameOver", {64.f, int32_t(bad)}, 1);
  EXPECT_EQ(r.ui().WinnerID, 0);
  EXPECT_FALSE(r.ui().GameEnded);
  EXPECT_EQ(r.Bank(), bank);

  r.Call("GameOver", {64.f, int32_t(1)}, 1);
  EXPECT_EQ(r.ui().WinnerID, 1);
  EXPECT_TRUE(r.ui().GameEnded);
  EXPECT_FLOAT_EQ(profiles[0].Meters, 64);
  // No frame ran since: the bonus is the final standings' own, first of two at 160 m.
  EXPECT_EQ(r.ui().MyCurrentBonus, 5);
  EXPECT_EQ(r.Bank(), bank + 5);
  r.Call("GameOver", {64.f, int32_t(1)}, 1);
  r.Call("GameOverDiedBefore", {}, 1);
  r.tw.StepFrames(3);
  EXPECT_EQ(r.Bank(), bank + 5) << "the bonus is paid once";
}

TEST(RaceEnd, StartNextGameIsTakenOnlyFromTheMasterAndTheMasterMovesEveryoneToTheLobby) {
  RaceEndWorld r(2, {1, 2});
  r.tw.StepFrames(2);
  const double t = r.Now() + MultiplayerUI::kReturnSeconds;
  r.Call("StartNextGame", {t, true}, 2);
  EXPECT_FALSE(r.ui().ReturnRunning);
  r.Call("StartNextGame", {t, false}, 1);  // also when no racer is left
  EXPECT_TRUE(r.ui().ReturnRunning);
  EXPECT_EQ(r.ui().TimeToStartG, t);
  ASSERT_TRUE(r.ui().ReturnText);
  r.tw.StepFrames(1);
  EXPECT_EQ(r.ui().ReturnText->text, "Back to Lobby in 8");
  ASSERT_TRUE(r.tw.StepUntil([&] { return t - r.Now() < 2.3; }));
  EXPECT_EQ(r.Scene(), "levelStart");
  EXPECT_EQ(r.ui().ReturnText->text, "Back to Lobby in 2");
  ASSERT_TRUE(r.tw.StepUntil([&] { return r.Scene() == "Lobby"; }));
}

TEST(RaceEnd, AMasterWhoOnlyWatchesReturnsTheRoomWhenNoRacerIsLeft) {
  // The two racers of the roster are gone: the watching master still ends the race.
  RaceEndWorld r(0, {2, 3});
  ASSERT_TRUE(r.ig().JustSpectator);
  r.ig().GetComponent<NetworkView>()->InvokeRpc("StartGame", {r.Now() - 2}, RpcInfo{1, r.Now()});
  ASSERT_TRUE(r.tw.StepUntil([&] { return r.ui().NextGameStarted; }));
  EXPECT_EQ(r.ui().ActivePlayers, 0);
  ASSERT_TRUE(r.tw.StepUntil([&] { return r.Scene() == "Lobby"; }));
}

TEST(RaceRoulette, TheLeaderStartsAtTheEmeraldsAThirdOfTheTimeMoreThanOthers) {
  RaceEndWorld r(2, {1, 2});
  r.ig().ThisID = 1;
  auto& profiles = r.hub()->playerProfiles;
  ASSERT_EQ(profiles.size(), 2u);
  auto share = [&](float mine, float theirs) {
    profiles[0].Meters = mine;
    profiles[1].Meters = theirs;
    const int draws = 2700;
    int emeralds = 0;
    for (int i = 0; i < draws; ++i) {
      const int start = r.ui().RandomItemFound();
      EXPECT_TRUE(start >= 0 && start < MultiplayerUI::kItemCount);
      emeralds += start == 3;
      r.ui().ItemReset();
    }
    return double(emeralds) / draws;
  };
  EXPECT_NEAR(share(50, 10), 11.0 / 27, 0.04) << "1/3 + 2/3 of 1/9 for the leader";
  EXPECT_NEAR(share(10, 50), 1.0 / 9, 0.03) << "a uniform start behind";
}

TEST(RaceRoulette, AnotherPlayersRouletteIsReplayedWithItsSoundsWhenWatched) {
  RaceEndWorld r(2, {1, 2});
  r.ig().ThisID = 1;
  MainReferences& hub = *r.hub();
  ASSERT_TRUE(hub.FindAudioManager()) << "the run plays the roulette's sounds";
  ASSERT_TRUE(hub.CMCamera);
  // The other racer's character, followed by the camera.
  auto* rival = r.tw->CreateObject("Rival")->AddComponent<PlayerReferences>();
  hub.playerProfiles[1].playerReferences = rival;
  Audio& audio = Audio::Of(r.tw.world());
  const auto pops = [&] { return std::pair(audio.PlayCount("popSound"), audio.PlayCount("itemrouletteSound")); };
  const auto before = pops();
  hub.CMCamera->SetFollow(hub.LocalPlayer.Get());
  r.ui().DistantItemFound(2, 0);
  EXPECT_EQ(pops(), before) << "nobody watches player 2";
  hub.CMCamera->SetFollow(&rival->gameObject());
  r.ui().DistantItemFound(2, 0);
  EXPECT_EQ(pops(), std::pair(before.first + 1, before.second + 1));

  // The race has no bubble: each start walks 12 of the 8 items left.
  r.tw.RunFor(2.5, true);
  const int won[MultiplayerUI::kItemCount] = {4, 5, 6, 7, 0, 1, 2, 3, 3};
  EXPECT_TRUE(r.ui().ItemRemoved[8]);
  for (int start = 0; start < MultiplayerUI::kItemCount; ++start) {
    r.ui().DistantItemFound(2, uint8_t(start));
    std::vector<int> shown;
    ASSERT_TRUE(r.tw.StepUntil([&] {
      const int now = r.ui().IsItemActiveOnPlayer[1];
      if (shown.empty() || shown.back() != now) shown.push_back(now);
      return shown.size() == 13;
    }, 400));
    r.tw.RunFor(0.3, true);
    EXPECT_EQ(r.ui().IsItemActiveOnPlayer[1], won[start]) << "start " << start;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 8), start == 8 ? 1 : 0) << "the bubble is only a start";
  }
}

}  // namespace
}  // namespace zv
