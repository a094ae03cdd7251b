// The race's match interface on one world: the icons of active items with their timers, the
// roulette's start index for the leader and the replay of another player's roulette.
#include <gtest/gtest.h>

#include <map>

#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/SetStatusImage.h"
#include "platform/Audio.h"
#include "platform/RoomService.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// A bare world with one status row and no race scene around it. State and IconShown dereference
// the slot, so call them only while Slot(id) is non-null; a slot becomes null when its time runs
// out or it is switched to zero.
struct StatusRow {
  test::TestWorld tw;
  SetStatusImage* status = nullptr;
  StatusRow() {
    status = tw->CreateObject("SetStatusImage")->AddComponent<SetStatusImage>();
    status->SlotTemplate = BuildStatusSlot;
  }
  GameObject* Slot(int id) { return status->Slots[size_t(id)].Get(); }
  std::string State(int id) { return Slot(id)->GetComponent<Animator>()->GetCurrentStateInfo().name; }
  bool IconShown(int slotId, int icon) {
    Transform* t = Slot(slotId)->transform().Find(SetStatusImage::IconName(icon));
    return t && t->gameObject().activeSelf();
  }
};

TEST(StatusImages, ASlotShowsItsIconBlinksForTheLastTwoSecondsAndThenGoes) {
  StatusRow row;
  row.status->SwitchImageStatus(2, 5);
  ASSERT_TRUE(row.Slot(2));
  EXPECT_TRUE(row.IconShown(2, 2));
  EXPECT_FALSE(row.IconShown(2, 0));
  row.status->SwitchImageStatus(4, 5);
  row.tw.StepFrames(1);
  // Each icon has its own place in the row.
  EXPECT_NE(row.Slot(2)->GetComponent<RectTransform>()->anchoredPosition.x,
            row.Slot(4)->GetComponent<RectTransform>()->anchoredPosition.x);

  // The switch above was for 5 seconds, so blinking is due 3 seconds in: at about 2.8 the slot is
  // still idle, at 3.2 it blinks, and at 5.2 it is gone.
  row.tw.RunFor(2.8);
  EXPECT_EQ(row.State(2), "Idle");
  row.tw.RunFor(0.4);
  EXPECT_EQ(row.State(2), "Switch");
  row.tw.RunFor(2);
  EXPECT_FALSE(row.Slot(2)) << "the slot goes when its time is up";
  EXPECT_FALSE(row.Slot(4));
}

TEST(StatusImages, ANewerSwitchKeepsTheSlotAndZeroHidesAtOnce) {
  StatusRow row;
  row.status->SwitchImageStatus(7, 4);
  GameObject* first = row.Slot(7);
  row.tw.RunFor(3);
  ASSERT_EQ(row.State(7), "Switch");
  row.status->SwitchImageStatus(7, 4);  // the bubble taken again
  EXPECT_EQ(row.Slot(7), first);
  EXPECT_EQ(row.State(7), "Idle") << "a renewed item stops blinking";
  // About 4.5 seconds after the first switch, whose 4 seconds are over, the renewed one still has
  // 2.5 left. A leftover timer from the first would remove the slot here, or start it blinking too
  // early.
  row.tw.RunFor(1.5);  // past the first switch's end
  ASSERT_EQ(row.Slot(7), first);
  EXPECT_EQ(row.State(7), "Idle");
  row.tw.RunFor(3);
  EXPECT_FALSE(row.Slot(7));

  row.status->SwitchImageStatus(0, 10);
  row.tw.StepFrames(1);
  row.status->SwitchImageStatus(0, 0);  // the carrot ended early
  EXPECT_FALSE(row.Slot(0));
  row.status->SwitchImageStatus(0, 3);  // and a new one comes before the old timer runs out
  row.tw.RunFor(3.5);
  EXPECT_FALSE(row.Slot(0));
  // Runs past the tenth second of the cancelled 10-second switch, so that its old timer would show
  // itself if it could still act on the slot.
  row.tw.RunFor(7);
  EXPECT_FALSE(row.Slot(0));
}

TEST(StatusImages, OutOfRangeIdsAreIgnored) {
  StatusRow row;
  // The two ids just outside the valid range, one at each end; the loop after it checks that
  // neither switch landed in a real slot.
  for (int id : {-1, SetStatusImage::kIds}) row.status->SwitchImageStatus(id, 5);
  for (int id = 0; id < SetStatusImage::kIds; ++id) EXPECT_FALSE(row.Slot(id));
}

// "levelStart" as a race of two in a joined offline room; the local player is actor 1.
struct RaceUiWorld {
  // The order matters: the room is joined, the scenes are registered, and the multiplayer flag and
  // the LoadGame roster are in place before levelStart loads, so the scene comes up as a race of
  // two.
  RaceUiWorld() {
    World& w = tw.world();
    w.AddSystem<RoomService>(MakeOfflineCapableRoomService(w));
    RoomService& rooms = *w.GetSystem<RoomService>();
    rooms.SetOfflineMode(true);
    rooms.JoinOrCreateRoom("R", RoomOptions{});
    tw.StepFrames(1);
    RegisterMenuScenes(w);
    LevelStartOptions options;
    options.flatTestGround = true;
    RegisterGameScenes(w, options);
    LoadingManager::Get(w).IsMultiplayer = true;
    auto* load = w.CreateObject("LoadGame")->AddComponent<LoadGame>();
    load->ExpectedPlayers = 2;
    load->Roster = {1, 2};
    w.LoadSceneNow("levelStart");
    tw.StepFrames(2);
    // Set by hand because these tests do not run the race's start; it matches actor 1's first
    // place in the roster.
    hub()->IG->ThisID = 1;
  }
  MainReferences* hub() {
    GameObject* o = tw.world().Find("References");
    return o ? o->GetComponent<MainReferences>() : nullptr;
  }
  MultiplayerUI& ui() { return *hub()->multiplayerUI; }
  test::TestWorld tw{11};
};

TEST(RaceRoulette, TheLeaderStartsAtTheEmeraldsAThirdOfTheTimeMoreThanOthers) {
  RaceUiWorld r;
  auto& profiles = r.hub()->playerProfiles;
  ASSERT_EQ(profiles.size(), 2u);
  // Gives both racers their distance, then returns the fraction of draws that start at item 3. The
  // local player is profile 0, so the larger first argument makes it the leader.
  auto share = [&](float mine, float theirs) {
    profiles[0].Meters = mine;
    profiles[1].Meters = theirs;
    const int draws = 2700;
    int emeralds = 0;
    for (int i = 0; i < draws; ++i) {
      const int start = r.ui().RandomItemFound();
      EXPECT_TRUE(start >= 0 && start < MultiplayerUI::kItemCount);
      emeralds += start == 3;
      // Ends the roulette just drawn, so that every draw begins from the same state.
      r.ui().ItemReset();
    }
    return double(emeralds) / draws;
  };
  // Of 2700 draws about 1100 are expected here and about 300 in the trailing case; both tolerances
  // are more than four standard deviations wide.
  EXPECT_NEAR(share(50, 10), 11.0 / 27, 0.04) << "1/3 + 2/3 of 1/9 for the leader";
  EXPECT_NEAR(share(10, 50), 1.0 / 9, 0.03) << "a uniform start behind";
}

TEST(RaceRoulette, AnotherPlayersRouletteIsReplayedWithItsSoundsWhenWatched) {
  RaceUiWorld r;
  MainReferences& hub = *r.hub();
  ASSERT_TRUE(hub.FindAudioManager()) << "the run plays the roulette's sounds";
  ASSERT_TRUE(hub.CMCamera);
  // The other racer's character, followed by the camera.
  auto* rival = r.tw->CreateObject("Rival")->AddComponent<PlayerReferences>();
  // Player numbers start at 1 and the arrays at 0, so player 2 is index 1 here and in
  // IsItemActiveOnPlayer below.
  hub.playerProfiles[1].playerReferences = rival;
  Audio& audio = Audio::Of(r.tw.world());
  const auto pops = [&] { return std::pair(audio.PlayCount("popSound"), audio.PlayCount("itemrouletteSound")); };
  const auto before = pops();
  // The sounds depend on whom the camera follows: the same call is silent while it follows the
  // local player and plays each sound once when it follows the rival.
  hub.CMCamera->SetFollow(hub.LocalPlayer.Get());
  r.ui().DistantItemFound(2, 0);
  EXPECT_EQ(pops(), before) << "nobody watches player 2";
  hub.CMCamera->SetFollow(&rival->gameObject());
  r.ui().DistantItemFound(2, 0);
  EXPECT_EQ(pops(), std::pair(before.first + 1, before.second + 1));

  // The race has no bubble: each start walks 12 of the 8 items left.
  r.tw.RunFor(2.5, true);
  // Indexed by start, the item each walk ends on. With items 0 to 7 left, start 5 gives (5 + 12) %
  // 8 = 1. Start 8 spends its first step reaching 0, and the other 11 lead to 3.
  const int won[MultiplayerUI::kItemCount] = {4, 5, 6, 7, 0, 1, 2, 3, 3};
  EXPECT_TRUE(r.ui().ItemRemoved[8]);
  for (int start = 0; start < MultiplayerUI::kItemCount; ++start) {
    r.ui().DistantItemFound(2, uint8_t(start));
    std::vector<int> shown;
    // Records the shown item whenever it changes; neighbouring steps always differ, so 13 entries
    // are the start plus 12 steps.
    ASSERT_TRUE(r.tw.StepUntil([&] {
      const int now = r.ui().IsItemActiveOnPlayer[1];
      if (shown.empty() || shown.back() != now) shown.push_back(now);
      return shown.size() == 13;
    }, 400));
    // Some extra time after the last step shows that the walk has really stopped on the won item.
    r.tw.RunFor(0.3, true);
    EXPECT_EQ(r.ui().IsItemActiveOnPlayer[1], won[start]) << "start " << start;
    EXPECT_EQ(std::count(shown.begin(), shown.end(), 8), start == 8 ? 1 : 0) << "the bubble is only a start";
  }
}

}  // namespace
}  // namespace zv
