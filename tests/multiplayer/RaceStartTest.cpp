// The race's start and movement replication on one world with the offline room service (the local
// player is actor 1 and master): the start call's acceptance, the kinds of start by lateness,
// the state buffer and the send loop's restart cap.
#include <gtest/gtest.h>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "world/HazardRegistry.h"
#include "world/HazardsAssembly.h"
#include "world/movingPlatform.h"
#include "multiplayer/NetworkMessages.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "multiplayer/race/NetworkSync.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/multiplayer/OfflineRace.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// The offline room service, also taking what a server would relay from other players.
// What this client sends to the others is kept in `raised`.
class FedRooms : public RoomServiceBase {
 public:
  using RoomServiceBase::RoomServiceBase;
  void Feed(const RoomEvent& e) { DispatchIncoming(e); }
  bool RaiseEvent(uint8_t code, const RoomValue& content, const RaiseEventOptions& options,
                  const SendOptions& sendOptions) override {
    raised.push_back(RoomEvent{code, content, LocalPlayer().actorNumber});
    return RoomServiceBase::RaiseEvent(code, content, options, sendOptions);
  }
  // Set, the offline room passes for a room on a server (what is sent goes nowhere).
  bool OfflineMode() const override { return !online && RoomServiceBase::OfflineMode(); }
  std::vector<RoomEvent> raised;
  bool online = false;
};

// "levelStart" as a race of `expected` players announced by MatchStart, in a joined offline room.
class RaceWorld {
 public:
  explicit RaceWorld(int expected, std::vector<int> roster = {1}) {
    World& w = tw.world();
    auto owned = std::make_unique<FedRooms>(w);
    fed = owned.get();
    w.AddSystem<RoomService>(std::move(owned));
    test::EnterOfflineRace(tw, expected, std::move(roster));
  }
  InGameNetwork* ig() {
    GameObject* o = tw.world().Find("Network");
    return o ? o->GetComponent<InGameNetwork>() : nullptr;
  }
  double Now() { return tw.world().GetSystem<RoomService>()->ServerTime(); }
  void CallStartGame(double t, int sender) {
    ig()->GetComponent<NetworkView>()->InvokeRpc("StartGame", {t}, RpcInfo{sender, Now()});
  }
  // Another player's character, as its creator's client announces it.
  PlayerReferences* RemoteCharacter(int actor, int thisId) {
    net::CharacterCreationData data;
    data.thisID = thisId;
    InstantiateCall call{"Player", {1.f + float(actor), 0.5f, 0}, 0, 0, actor * kViewIdsPerActor + 1, 1, Now(),
                         data.ToData()};
    fed->Feed(RoomEvent{kInstantiateEventCode, call.ToValue(), actor});
    tw.StepFrames(2);
    NetworkView* view = fed->FindView(actor * kViewIdsPerActor + 1);
    return view ? view->GetComponent<PlayerReferences>() : nullptr;
  }
  // The race started with the own character (ThisID 1) on the ground.
  PlayerReferences* Started() {
    CallStartGame(Now() + 0.2, 1);
    if (!tw.StepUntil([&] { return ig()->GameStarted && ig()->SpawnedCharacter; }, 300)) return nullptr;
    tw.StepFrames(2);
    return ig()->SpawnedCharacter->GetComponent<PlayerReferences>();
  }
  void Cast(PlayerReferences& by, uint8_t code) {
    by.GetComponent<NetworkView>()->InvokeRpc("UseItem", net::UseItem{code}.ToArgs(),
                                              RpcInfo{by.GetComponent<NetworkView>()->OwnerActorNr(), Now()});
  }
  test::TestWorld tw;
  FedRooms* fed = nullptr;
};

TEST(RaceStart, TheMasterStartsWithALeadWhenAllArrivedAndTheCountdownEndsInTheRace) {
  RaceWorld r(1);
  ASSERT_TRUE(r.ig());
  EXPECT_TRUE(r.ig()->IsMultiplayer);
  EXPECT_FALSE(r.ig()->JustSpectator);
  ASSERT_TRUE(r.tw.StepUntil([&] { return r.ig()->stop; }, 600));
  const double lead = r.ig()->GameStartTimeR - r.Now();
  EXPECT_NEAR(lead, InGameNetwork::kMasterLead, 0.1);
  EXPECT_EQ(r.ig()->StartedAs, InGameNetwork::StartKind::Normal);
  EXPECT_TRUE(r.ig()->WaitForPlayers->activeSelf());
  EXPECT_FALSE(r.ig()->GameStarted);
  ASSERT_TRUE(r.ig()->mr);
  EXPECT_FALSE(r.ig()->mr->TapToPlayText->activeSelf()) << "the race starts by itself";
  EXPECT_FALSE(r.ig()->mr->TapToPlayPanel->activeSelf());
  // The countdown shows when three seconds are left and counts them down, outline and all; the
  // race starts at the start time.
  ASSERT_TRUE(r.tw.StepUntil([&] { return r.ig()->GameStartAnm->activeSelf(); }, 600));
  EXPECT_NEAR(r.ig()->GameStartTimeR - r.Now(), 3, 0.05);
  EXPECT_FALSE(r.ig()->WaitForPlayers->activeSelf());
  Transform* outline = r.ig()->CountdownText->transform().Find("Outline");
  ASSERT_TRUE(outline);
  std::vector<std::string> shown;
  ASSERT_TRUE(r.tw.StepUntil([&] {
    const std::string& digit = outline->gameObject().GetComponent<Text>()->text;
    EXPECT_EQ(digit, r.ig()->CountdownText->text);
    if (shown.empty() || shown.back() != digit) shown.push_back(digit);
    return r.ig()->GameStarted;
  }, 600));
  EXPECT_EQ(shown, (std::vector<std::string>{"3", "2", "1"}));
  EXPECT_GE(r.Now(), r.ig()->GameStartTimeR);
  EXPECT_EQ(r.ig()->ThisID, 1);
  EXPECT_TRUE(r.ig()->SpawnedCharacter);
  EXPECT_EQ(r.ig()->PlayingPlayerIDs, std::vector<int>{1});
}

TEST(RaceStart, StartGameIsTakenOnceAndOnlyFromTheMaster) {
  RaceWorld r(2);  // the second player never comes: nobody sends a start here
  r.tw.StepFrames(5);
  const double t = r.Now() + 5;
  r.CallStartGame(t, 2);  // actor 2 is not the master
  EXPECT_FALSE(r.ig()->stop);
  EXPECT_EQ(r.ig()->GameStartTimeR, 0);
  r.CallStartGame(t, 1);
  EXPECT_TRUE(r.ig()->stop);
  EXPECT_EQ(r.ig()->GameStartTimeR, t);
  // A second call (a departed master's, still on its way) cannot move the start.
  r.CallStartGame(t + 3, 1);
  EXPECT_EQ(r.ig()->GameStartTimeR, t);
}

TEST(RaceStart, TheStartKindFollowsHowLateTheCallArrives) {
  struct Case {
    double ahead;
    InGameNetwork::StartKind kind;
    bool started, spectator;
  } cases[] = {
      {5, InGameNetwork::StartKind::Normal, false, false},
      {1.5, InGameNetwork::StartKind::Fast, false, false},
      {-0.5, InGameNetwork::StartKind::Go, true, false},
      {-1.5, InGameNetwork::StartKind::Spectator, true, true},
  };
  for (const Case& c : cases) {
    RaceWorld r(2);
    r.tw.StepFrames(5);
    r.CallStartGame(r.Now() + c.ahead, 1);
    EXPECT_EQ(r.ig()->StartedAs, c.kind) << c.ahead;
    EXPECT_EQ(r.ig()->GameStarted, c.started) << c.ahead;
    EXPECT_EQ(r.ig()->JustSpectator, c.spectator) << c.ahead;
    r.tw.StepFrames(30);
    EXPECT_EQ(bool(r.ig()->SpawnedCharacter), !c.spectator) << c.ahead;
  }
}

TEST(RaceStart, AClientWithoutMatchStartWatchesAndKeepsTheProfilePlaces) {
  RaceWorld r(0);
  EXPECT_TRUE(r.ig()->JustSpectator);
  r.CallStartGame(r.Now() + 4, 1);
  r.tw.StepFrames(60);
  EXPECT_FALSE(r.ig()->SpawnedCharacter);
  EXPECT_EQ(r.ig()->mr->playerProfiles.size(), 1u);  // the room's count, not shortened
}

TEST(RaceStart, TheIdComesFromTheRosterFrozenAtMatchStart) {
  // Actor 1 sits second in the roster (actor 0 is not a real actor, but stands for one who left).
  RaceWorld r(2, {0, 1});
  r.CallStartGame(r.Now() + 0.5, 1);
  ASSERT_TRUE(r.tw.StepUntil([&] { return bool(r.ig()->SpawnedCharacter); }, 120));
  EXPECT_EQ(r.ig()->ThisID, 2);
}

bool Shown(const Ref<GameObject>& effect) { return effect && effect->activeSelf(); }

TEST(RaceItems, AnotherPlayersLightningDarkensTheOthersAndEachCasterIsCleanedUpForItself) {
  RaceWorld r(3, {1, 2, 3});
  PlayerReferences* me = r.Started();
  ASSERT_TRUE(me);
  PlayerReferences* two = r.RemoteCharacter(2, 2);
  PlayerReferences* three = r.RemoteCharacter(3, 3);
  ASSERT_TRUE(two && three);
  ASSERT_EQ(two->ThisID, 2);
  const auto lightning = size_t(PlayerReferences::kLightning);

  // Player 2 strikes: everybody else is hit, this screen darkens around the followed character.
  r.Cast(*two, 13);
  r.tw.StepFrames(2);
  EXPECT_TRUE(r.ig()->VignetteActive);
  EXPECT_TRUE(Shown(me->LightningEffect));
  EXPECT_TRUE(Shown(three->LightningEffect));
  EXPECT_FALSE(Shown(two->LightningEffect));
  EXPECT_TRUE(Shown(me->Darkening));
  EXPECT_FALSE(Shown(two->Darkening));
  EXPECT_TRUE(two->AllCollectableItems[lightning].ItemActive);

  // A second later player 3 strikes: player 2's cast is cut short, player 3's runs its time.
  r.tw.RunFor(1);
  r.Cast(*three, 13);
  r.tw.StepFrames(2);
  EXPECT_TRUE(Shown(two->LightningEffect));
  r.tw.RunFor(two->AllCollectableItems[lightning].Duration + 0.2);
  EXPECT_FALSE(r.ig()->VignetteActive);
  EXPECT_FALSE(Shown(me->Darkening));
  EXPECT_FALSE(Shown(me->LightningEffect));
  EXPECT_FALSE(Shown(two->LightningEffect));
  EXPECT_FALSE(three->AllCollectableItems[lightning].ItemActive);
  // What player 2's cut cast left on player 3 goes with player 2's own safeguard.
  r.tw.RunFor(InGameNetwork::kItemSafeguardSeconds);
  EXPECT_FALSE(Shown(three->LightningEffect));
  EXPECT_FALSE(two->AllCollectableItems[lightning].ItemActive);

  // The own lightning hits the others and leaves this screen light.
  r.Cast(*me, 13);
  r.tw.StepFrames(2);
  EXPECT_FALSE(r.ig()->VignetteActive);
  EXPECT_TRUE(Shown(two->LightningEffect) && Shown(three->LightningEffect));
  EXPECT_FALSE(Shown(me->LightningEffect));
  EXPECT_TRUE(me->AllCollectableItems[lightning].ItemActive);
}

TEST(RaceItems, AnotherPlayersInvertSwapsTheControlsAfterItsLeadAndGivesThemBack) {
  RaceWorld r(2, {1, 2});
  PlayerReferences* me = r.Started();
  ASSERT_TRUE(me);
  PlayerReferences* two = r.RemoteCharacter(2, 2);
  ASSERT_TRUE(two);
  auto* move = me->GetComponent<PlayerMovement>();
  ASSERT_TRUE(move);
  const double seconds = two->AllCollectableItems[size_t(PlayerReferences::kInvert)].Duration;

  r.Cast(*two, 15);
  r.tw.StepFrames(2);
  EXPECT_TRUE(Shown(me->InvertEffect));
  EXPECT_FALSE(Shown(two->InvertEffect));
  EXPECT_FALSE(move->InverteControls);
  r.tw.RunFor(InGameNetwork::kInvertLead);
  EXPECT_TRUE(move->InverteControls);
  r.tw.RunFor(seconds - InGameNetwork::kInvertLead);
  EXPECT_FALSE(move->InverteControls);
  EXPECT_FALSE(Shown(me->InvertEffect));

  // The own invert never swaps the own controls.
  r.Cast(*me, 15);
  r.tw.RunFor(2);
  EXPECT_TRUE(Shown(two->InvertEffect));
  EXPECT_FALSE(move->InverteControls);
}

TEST(RaceMovement, StepsOnAndOffAMovingPlatformGoOutAtOnceWithThePlatformsNumber) {
  RaceWorld r(1);
  PlayerReferences* me = r.Started();
  ASSERT_TRUE(me);
  World& w = r.tw.world();
  std::vector<movingPlatform*> platforms;
  {
    World::Construction scope(w);
    GameObject* part = w.CreateObject("TestPart");
    for (float x : {0.f, 8.f}) {
      GameObject* o = w.CreateObject("MovingPlatform", &part->transform());
      o->AddComponent<BoxCollider2D>()->SetSize({3, 0.3f});
      MovingPlatformDef def;
      def.from = {x, 0};
      def.to = {x + 4, 0};
      DressMovingPlatform(w, *o, def);
      platforms.push_back(o->GetComponent<movingPlatform>());
    }
  }
  r.fed->online = true;  // the send loop talks to the others only online
  r.tw.StepFrames(1);
  const auto& numbered = HazardRegistry::Of(w).ParentMovingPlatforms;
  ASSERT_GE(numbered.size(), 2u);
  const int second = int(numbered.size()) - 1;
  ASSERT_EQ(numbered[size_t(second)].Get(), platforms[1]);

  auto platformChanges = [&] {
    std::vector<int> out;
    for (const RoomEvent& e : r.fed->raised)
      if (e.code == net::MovementInput::Code)
        if (auto m = net::MovementInput::FromPayload(e.content); m && m->platformChange != 0) out.push_back(m->platformChange);
    r.fed->raised.clear();
    return out;
  };
  Contact2D touch;
  touch.gameObject = &me->gameObject();
  touch.rootObject = &me->gameObject();
  touch.rigidbody = me->rigid.Get();
  platformChanges();
  platforms[1]->OnCollisionEnter2D(touch);
  r.tw.StepFrames(1);
  EXPECT_EQ(me->transform().parent(), &platforms[1]->transform());
  EXPECT_EQ(platformChanges(), std::vector<int>{second + 2});
  platforms[1]->OnCollisionExit2D(touch);
  r.tw.StepFrames(1);
  EXPECT_EQ(me->transform().parent(), nullptr);
  EXPECT_EQ(platformChanges(), std::vector<int>{1});
}

TEST(RaceMovement, ACopyFarFromItsOwnersFirstStateGoesThereAtOnce) {
  RaceWorld r(3, {1, 2, 3});
  ASSERT_TRUE(r.Started());
  PlayerReferences* near = r.RemoteCharacter(2, 2);
  PlayerReferences* far = r.RemoteCharacter(3, 3);
  ASSERT_TRUE(near && far);
  auto state = [&](int actor, float x) {
    net::MovementState m;
    m.time = r.Now();
    m.velocityX = 2.5f;
    m.localX = x;
    m.localY = 0.5f;
    m.input = net::InputToByte(1);
    m.facingRight = true;
    r.fed->Feed(RoomEvent{net::MovementState::Code, m.ToPayload(), actor});
  };
  // Just after the start, next to its copy: the start ramp goes on as before.
  const float nearX = near->transform().position().x;
  state(2, nearX + 1);
  EXPECT_TRUE(near->GetComponent<NetworkSync>()->WaitUntilStart);
  EXPECT_NEAR(near->transform().position().x, nearX, 0.01f);
  // A copy made long after the start (a late joiner's) does not run from the start line.
  state(3, 40);
  EXPECT_FALSE(far->GetComponent<NetworkSync>()->WaitUntilStart);
  EXPECT_NEAR(far->transform().position().x, 40, 0.1f);
}

TEST(ProxyBuffer, RefusesStatesOlderThanTheNewestAndKeepsTimeOrder) {
  ProxyBuffer b;
  EXPECT_TRUE(b.Push({1.0, {1, 0, 0}, {}}));
  EXPECT_TRUE(b.Push({2.0, {2, 0, 0}, {}}));
  EXPECT_FALSE(b.Push({1.5, {9, 0, 0}, {}}));  // a late resend
  ASSERT_EQ(b.Count(), 2u);
  EXPECT_EQ(b[0].time, 2.0);
  EXPECT_EQ(b[1].time, 1.0);
  for (int i = 0; i < 30; ++i) b.Push({3.0 + i, {}, {}});
  EXPECT_EQ(b.Count(), ProxyBuffer::kCapacity);
  for (size_t i = 1; i < b.Count(); ++i) EXPECT_GT(b[i - 1].time, b[i].time);
}

TEST(ProxyBuffer, InterpolatesBetweenStatesAndExtrapolatesAtMostTheLimit) {
  ProxyBuffer b;
  EXPECT_FALSE(b.Sample(0, 0.5));
  b.Push({1.0, {0, 0, 1}, {}});
  b.Push({2.0, {10, 4, 1}, {2, 0, 0}});
  struct Case {
    double t;
    std::optional<float> x;
  } cases[] = {{0.5, 0.f}, {1.25, 2.5f}, {2.0, 10.f}, {2.4, 10.8f}, {2.5, 11.f}, {2.6, std::nullopt}};
  for (const Case& c : cases) {
    auto p = b.Sample(c.t, 0.5);
    ASSERT_EQ(p.has_value(), c.x.has_value()) << c.t;
    if (p) {
      EXPECT_NEAR(p->x, *c.x, 1e-4) << c.t;
    }
  }
}

TEST(NetworkPlayerSend, TheLoopRestartsOnTheByteThatTravelsAtMostAtTheSendRate) {
  test::TestWorld tw;
  auto* np = tw.world().CreateObject("P")->AddComponent<NetworkPlayer>();
  tw.StepFrames(12);  // the first start after 0.1 s
  const int first = np->SendLoopStarts;
  // A stick wobbling within one tenth: no new input.
  for (int i = 0; i < 60; ++i) {
    np->Move(i % 2 ? 0.51f : 0.58f, false, false);
    tw.StepFrames(1);
  }
  EXPECT_EQ(np->SendLoopStarts, first + 1);
  // A stick crossing a tenth every frame for a second at 60 frames a second: capped at the rate.
  const int before = np->SendLoopStarts;
  for (int i = 0; i < 60; ++i) {
    np->Move(i % 2 ? 0.5f : 0.7f, false, false);
    tw.StepFrames(1);
  }
  const int restarts = np->SendLoopStarts - before;
  EXPECT_LE(restarts, np->SendRate + 1);
  EXPECT_GE(restarts, 20);
}

}  // namespace
}  // namespace zv
