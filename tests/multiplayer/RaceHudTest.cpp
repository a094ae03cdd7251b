// What a racer sees on the race's screen: name plates of racers side by side stay apart, and the
// wait for the others shows no hint of the run and no start screen, the dead racer no bare emerald
// icon, and a German game races in German.
#include <gtest/gtest.h>

#include <cmath>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "multiplayer/lobby/ZidoveziLobby.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Application.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/multiplayer/OfflineRace.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using PlateBox = MultiplayerUI::PlateBox;

// Treats x and y as the centre of a box: two boxes overlap when their centres are closer than half
// their summed sizes on both axes. Plates at (3, 1.2) and (3.5, 1.25), each 1.8 by 0.48, overlap,
// since 0.5 < 1.8 and 0.05 < 0.48. The comparison is strict, so edges that just touch do not
// count.
bool Overlap(const PlateBox& a, const PlateBox& b) {
  return std::abs(a.x - b.x) < (a.width + b.width) / 2 && std::abs(a.y - b.y) < (a.height + b.height) / 2;
}

TEST(NamePlates, RacersSideBySideGetPlatesThatDoNotOverlap) {
  struct Case {
    const char* what;
    std::vector<PlateBox> plates;
  } cases[] = {
      {"four racers on the start line", {{0, 1.2f, 1.8f, 0.48f}, {0, 1.2f, 1.8f, 0.48f}, {0, 1.2f, 1.8f, 0.48f}, {0, 1.2f, 1.8f, 0.48f}}},
      {"two racers a little apart", {{3, 1.2f, 1.8f, 0.48f}, {3.5f, 1.25f, 1.8f, 0.48f}}},
      {"a jumper's plate comes down on a runner's", {{5, 1.5f, 1.8f, 0.48f}, {5.2f, 1.2f, 1.8f, 0.48f}}},
      {"a chain: each plate would land on the one raised before it",
       {{0, 1.2f, 1.8f, 0.48f}, {1.2f, 1.2f, 1.8f, 0.48f}, {0.6f, 1.3f, 1.8f, 0.48f}, {0.3f, 1.6f, 1.8f, 0.48f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<float> lifts = MultiplayerUI::StackPlates(c.plates, 0.04f);
    ASSERT_EQ(lifts.size(), c.plates.size());
    // The lifts are applied to a copy, as StackPlates returns how far each plate rises, in the
    // order of its input, and not the raised plates themselves.
    std::vector<PlateBox> shown = c.plates;
    for (size_t i = 0; i < shown.size(); ++i) {
      EXPECT_GE(lifts[i], 0) << "plates only go up, never into their character";
      shown[i].y += lifts[i];
    }
    // Each pair is compared once. The chain case needs this: a plate raised clear of one neighbour
    // may land on another that is not next to it in the list.
    for (size_t i = 0; i < shown.size(); ++i)
      for (size_t j = i + 1; j < shown.size(); ++j) EXPECT_FALSE(Overlap(shown[i], shown[j])) << i << " and " << j;
    // The smallest lift must be exactly 0. Without this, a result that clears the overlaps by
    // raising the whole group would pass too.
    float lowest = lifts[0];
    for (float l : lifts) lowest = std::min(lowest, l);
    EXPECT_EQ(lowest, 0) << "the lowest plate keeps its place";
  }
}

// The first two plates are 2 apart with a width of 1.8, so they clear each other sideways. The
// third lies within 1.8 of both in x but 1.8 above them, well over the height of 0.48. No pair
// overlaps, so no lift may differ from 0.
TEST(NamePlates, PlatesApartStayWhereTheirCharactersCarryThem) {
  const std::vector<PlateBox> plates = {{0, 1.2f, 1.8f, 0.48f}, {2, 1.2f, 1.8f, 0.48f}, {1, 3, 1.8f, 0.48f}};
  for (float lift : MultiplayerUI::StackPlates(plates, 0.04f)) EXPECT_EQ(lift, 0);
}

TEST(RaceScreen, ShowsNoHintWhileWaitingNoTapScreenNoBankAndNoBareEmeraldIcon) {
  test::TestWorld tw;
  World& w = tw.world();
  w.AddSystem<RoomService>(MakeOfflineCapableRoomService(w));
  w.store().SetInt(keys::emeraldTotal, 0);  // a new player: every hint is due
  test::EnterOfflineRace(tw, 1, {1});
  GameObject* refs = w.Find("References");
  ASSERT_TRUE(refs);
  MainReferences* hub = refs->GetComponent<MainReferences>();
  ASSERT_TRUE(hub && hub->IG);
  InGameNetwork& ig = *hub->IG;
  // An unset reference counts as not shown, and an object under an inactive parent does too, since
  // activeInHierarchy looks at the parents as well.
  auto shown = [](const Ref<GameObject>& o) { return o && o->activeInHierarchy(); };
  // The counts are taken while the world steps, because a hint or panel that flashes up and goes
  // again would not show in the state at the end.
  int waitingFrames = 0, hintsWhileWaiting = 0, tapFrames = 0, bankFrames = 0;
  tw.StepFrames(1);
  ASSERT_TRUE(tw.StepUntil([&] {
    if (shown(ig.WaitForPlayers)) {
      ++waitingFrames;
      if (shown(hub->Slidetext) || shown(hub->Taptext) || shown(hub->JumpHoldText)) ++hintsWhileWaiting;
    }
    if (shown(hub->TapToPlayText) || shown(hub->TapToPlayPanel)) ++tapFrames;
    if (hub->emeraldTotalText && hub->emeraldTotalText->gameObject().activeInHierarchy()) ++bankFrames;
    return ig.GameStarted;
  }));
  // Without a single waiting frame, the check for no hints during the wait would hold without
  // having tested anything.
  EXPECT_GT(waitingFrames, 0);
  EXPECT_EQ(hintsWhileWaiting, 0);
  EXPECT_EQ(tapFrames, 0) << "a race starts on its agreed time, never on a tap";
  EXPECT_EQ(bankFrames, 0) << "a race shows no bank, also not while it waits";
  EXPECT_TRUE(shown(hub->Slidetext) && shown(hub->Taptext)) << "the racer is told how to run once the wait is over";

  // Dead, the racer watches: the run's emerald count goes with its icon, none stands there bare.
  ASSERT_TRUE(shown(hub->EmeraldInGameTextParent));
  MultiplayerUI& ui = *hub->multiplayerUI;
  ui.GameEnd();
  // Death is waited for, not read straight after GameEnd, so the icon is looked at once the racer
  // counts as dead.
  ASSERT_TRUE(tw.StepUntil([&] { return ui.dead; }));
  EXPECT_FALSE(shown(hub->EmeraldInGameTextParent));
}

TEST(RaceScreen, AGermanGameShowsTheWaitingTheResultsTheReturnAndTheLobbyInGerman) {
  test::TestWorld tw;
  World& w = tw.world();
  // The language is set before the race scene loads, so the texts are already German when the
  // scene's objects fill them in.
  w.app().SetSystemLanguage("German");
  w.AddSystem<RoomService>(MakeOfflineCapableRoomService(w));
  test::EnterOfflineRace(tw, 1, {1});
  tw.StepFrames(2);
  MainReferences* hub = w.Find("References")->GetComponent<MainReferences>();
  MultiplayerUI& ui = *hub->multiplayerUI;
  ASSERT_TRUE(ui.EndTitle && ui.ReturnText);
  EXPECT_EQ(ui.EndTitle->text, "Ergebnisse");
  InGameNetwork& race = *hub->IG;
  ASSERT_TRUE(race.WaitingText && race.PlayersJoinedText);
  EXPECT_EQ(race.WaitingText->text, "Warte auf Spieler...");
  // The race is entered with one expected player, who is the local one, hence 1/1.
  EXPECT_TRUE(tw.StepUntil([&] { return race.PlayersJoinedText->text == "1/1 Spieler da"; }))
      << race.PlayersJoinedText->text;

  RoomService& rooms = *w.GetSystem<RoomService>();
  const double t = rooms.ServerTime() + MultiplayerUI::kReturnSeconds;
  // The call is made in the name of actor 1, the master of the offline room, since StartNextGame
  // is taken from the master alone. The time is on the room's server clock, the one the countdown
  // is measured against.
  ui.GetComponent<NetworkView>()->InvokeRpc("StartNextGame", {t, true}, RpcInfo{1, rooms.ServerTime()});
  tw.StepFrames(1);
  EXPECT_EQ(ui.ReturnText->text, "Zurück zur Lobby in 8");

  ASSERT_TRUE(tw.StepUntil([&] { return w.ActiveSceneName() == "Lobby"; }));
  GameObject* logic = w.Find(ZidoveziLobby::kObjectName);
  ASSERT_TRUE(logic);
  ZidoveziLobby& lobby = *logic->GetComponent<ZidoveziLobby>();
  ASSERT_TRUE(lobby.visibilityText && lobby.playButton && lobby.roomCodeText);
  ASSERT_TRUE(rooms.CurrentRoom());
  // The expected text follows the room's own visibility, so the test holds for a public and for a
  // private room.
  EXPECT_EQ(lobby.visibilityText->text,
            rooms.CurrentRoom()->isVisible ? "Öffentliches Spiel:\nPreise an" : "Privates Spiel:\nPreise aus");
  EXPECT_EQ(lobby.playButton->gameObject().GetComponentInChildren<Text>()->text, "LOS");
  EXPECT_TRUE(lobby.roomCodeText->text.starts_with("Code: "));
  EXPECT_TRUE(tw.StepUntil([&] { return lobby.CurrentMessage() == "Du bist der Gastgeber!\nDRÜCKE LOS!"; }));
}

}  // namespace
}  // namespace zv
