// Comets, flytraps, moving platforms and the zone in a headless run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Audio.h"
#include "world/PhysicsLayers.h"
#include "tests/hazards/HazardFixture.h"
#include "world/CameraColliderAdjust.h"
#include "world/CometDanger.h"
#include "world/FlytrapActive.h"
#include "world/HazardRegistry.h"
#include "world/ZoneMove.h"
#include "world/comet.h"
#include "world/movingPlatform.h"

namespace zv {
namespace {

// Three ways a comet can meet the character, each in a fresh run: unprotected he dies, while a
// protecting item or a held bubble is spent in his place. The comet explodes in all three, so the
// cases differ only in the death and in what is used up.
TEST(Comet, AHitKillsUnlessAnItemProtectsOrABubbleIsHeld) {
  struct Case {
    const char* what;
    int protectingItem;
    int heldItem;
    bool dies;
  };
  for (const Case& c : {Case{"nothing", -1, -1, true}, Case{"protecting item", 3, -1, false},
                        Case{"bubble held", -1, PlayerReferences::kBubble, false}}) {
    test::RunWorld run;
    ASSERT_TRUE(test::StartCalmRun(run));
    MainReferences& hub = *run.hub();
    HazardRegistry& registry = HazardRegistry::Of(run.world());
    // `ended` starts at -1, the same value the cases without a protecting item carry. One
    // comparison at the end therefore checks that item 3 was ended in its case and that nothing
    // was ended in the other two.
    int protecting = c.protectingItem, ended = -1;
    registry.ProtectingItemActive = [&](PlayerReferences&) { return protecting; };
    registry.ItemInstantEnd = [&](PlayerReferences&, int item) {
      ended = item;
      // The item is good for one hit: once it has ended, a further question in the same pass finds
      // no protection.
      protecting = -1;
    };
    hub.multiplayerUI->CurrentItem = c.heldItem;

    GameObject* rock = run.world().Instantiate("comet", run.pm()->transform().position() + Vector3(0, 0.4f, 0));
    ASSERT_NE(rock, nullptr);
    // The comet is destroyed during the steps below, so the raw pointer must not be used after
    // them. The Ref can still be asked and tests false once its object is gone.
    Ref<GameObject> cometRef = rock;
    run.tw().StepFrames(20);
    EXPECT_EQ(run.pm()->isAlive, !c.dies) << c.what;
    EXPECT_EQ(run.pm()->DeathReason, c.dies ? PlayerMovement::kComet : 0) << c.what;
    EXPECT_EQ(ended, c.protectingItem) << c.what;
    EXPECT_FALSE(cometRef) << c.what << ": the comet explodes and is gone";
    EXPECT_NE(run.world().Find("Explosion"), nullptr) << c.what << ": its explosion stays behind a moment";
    // A shake logs one line of draws beginning with "x: ", so counting those lines counts the
    // shakes. With position 0, rfind matches at the start of a line and nowhere else.
    int shakes = 0;
    for (const LogLine& l : run.world().log().Captured())
      if (l.text.rfind("x: ", 0) == 0) ++shakes;
    EXPECT_EQ(shakes, 2) << c.what << ": the camera shakes on the hit and again as the comet goes";
    if (c.heldItem == PlayerReferences::kBubble) {
      EXPECT_EQ(hub.multiplayerUI->CurrentItem, -1) << "the bubble is used";
    }
  }
}

// The shake draws x, y, z in [-a, a] with a = 7 - distance, logs them, and swings the camera up to
// 1.05 times them (t climbs in steps of 0.15 past 1). Over a few seeds the largest draw comes close
// to a, so a wrong strength shows whichever seed runs.
TEST(Comet, ShakesTheCameraWithSevenMinusItsDistanceWhenItGoesNearby) {
  // Distance 3 gives a strength of 7 - 3 = 4 and is run with six seeds. Distance 8 lies past the
  // reach, where no shake may start, so one seed is enough.
  struct Case {
    float distance;
    uint64_t seed;
  };
  float largestDraw = 0;
  for (Case c : {Case{3, 1}, Case{3, 2}, Case{3, 3}, Case{3, 4}, Case{3, 5}, Case{3, 6}, Case{8, 1}}) {
    test::RunWorld run(c.seed);
    ASSERT_TRUE(test::StartCalmRun(run));
    MainReferences& hub = *run.hub();
    // The comet is put straight above the object the camera follows, which makes c.distance the
    // whole distance between the two and not just one part of it.
    const Vector3 at = hub.CMCamera->followed()->transform().position();
    GameObject* rock = run.world().Instantiate("comet", at + Vector3(0, c.distance, 0));
    // With its death on collision switched off the comet lasts until the Destroy below, so it goes
    // at a known moment and from a known distance.
    rock->GetComponent<comet>()->DiesOnCollision = false;
    rock->GetComponent<CometDanger>()->SetEnabled(false);  // stays where it was put, out of view or not
    run.tw().StepFrames(1);
    // The draws are looked for only in lines logged after this point, so those of an earlier shake
    // cannot be mistaken for this one's.
    const size_t before = run.world().log().Captured().size();
    run.world().Destroy(rock);
    float strongest = 0;
    bool shook = false;
    // The peak falls on a frame somewhere within the swing, so the largest angle on any axis is
    // gathered frame by frame. Thirty frames outlast the swing: the x rotation must be back at 0
    // after them.
    for (int i = 0; i < 30; ++i) {
      run.tw().StepFrames(1);
      shook = shook || hub.IsRoutineRunning("Shake");
      const Vector3 r = hub.CMCamera->localRotation();
      strongest = std::max({strongest, std::fabs(r.x), std::fabs(r.y), std::fabs(r.z)});
    }
    if (c.distance >= comet::kShakeReach) {
      EXPECT_FALSE(shook) << "too far to feel";
      continue;
    }
    EXPECT_TRUE(shook) << "seed " << c.seed;
    std::vector<float> draws;
    const auto lines = run.world().log().Captured();
    for (size_t i = before; i < lines.size(); ++i) {
      float x = 0, y = 0, z = 0;
      // sscanf returns 3 only when all three numbers were read, so other log lines leave `draws`
      // as it was.
      if (std::sscanf(lines[i].text.c_str(), "x: %f y: %f z: %f", &x, &y, &z) == 3) draws = {x, y, z};
    }
    ASSERT_EQ(draws.size(), 3u) << "the shake logs its draws";
    const float drawn = std::max({std::fabs(draws[0]), std::fabs(draws[1]), std::fabs(draws[2])});
    EXPECT_LE(drawn, comet::kShakeReach - c.distance) << "seed " << c.seed;
    // Seven steps of 0.15 make 1.05, the first value past 1, so the swing overshoots its draw by a
    // twentieth: a largest draw of 3.2 turns the camera to 3.36.
    EXPECT_NEAR(strongest, 1.05f * drawn, 1e-3f) << "seed " << c.seed;
    EXPECT_FLOAT_EQ(hub.CMCamera->localRotation().x, 0.f) << "and settles back";
    largestDraw = std::max(largestDraw, drawn);
  }
  // The bound is 0.75 * (7 - 3) = 3, and one of the 18 numbers drawn at distance 3 must exceed it.
  // A shake of half the strength, drawing within 2, would meet the upper bound in the loop but
  // fail here.
  EXPECT_GT(largestDraw, 0.75f * (comet::kShakeReach - 3));
}

TEST(Comet, OneComingFromOutsideTheViewIsWarnedOfAtTheEdgeAndMovedThere) {
  test::RunWorld run;
  ASSERT_TRUE(test::StartCalmRun(run));
  MainReferences& hub = *run.hub();
  GameObject* area = run.world().Find("CameraCollider");
  ASSERT_NE(area, nullptr);
  // The x scale is the field of view over 40: 40 gives 1, and 60 would give 1.5.
  EXPECT_FLOAT_EQ(area->transform().localScale().x, hub.CMCamera->fieldOfView / 40);

  const Vector3 player = run.pm()->transform().position();
  // 14 to the right and 12 up is about 18.4 units from the character. One frame later the comet
  // must be nearer than that, measured without depth.
  const Vector3 from = player + Vector3(14, 12, 0);
  GameObject* rock = run.world().Instantiate("comet", from);
  run.tw().StepFrames(1);
  const Vector3 now = rock->transform().position();
  EXPECT_LT(Vector2::Distance(now.XY(), player.XY()), Vector2::Distance(from.XY(), player.XY()));
  EXPECT_TRUE(rock->GetComponent<SpriteRenderer>()->enabled());
  GameObject* sign = run.world().Find("Canvas/DangerSign");
  ASSERT_NE(sign, nullptr) << "the warning sits on the screen's canvas";
  EXPECT_TRUE(sign->activeInHierarchy());
  run.tw().RunFor(1.1);
  EXPECT_EQ(run.world().Find("Canvas/DangerSign"), nullptr) << "gone after a second";
}

// A hazard that meets a character whose death already plays changes nothing: the first cause
// decides the waits, the sounds and the message.
TEST(Hazards, ASecondHazardDuringADeathKeepsTheFirstCause) {
  struct Case {
    uint8_t first;  // 0: none
    const char* second;
    uint8_t expected;
  };
  // The first two cases have no earlier death and show that a comet and a cactus do kill by
  // themselves. Without them the zone cases would also pass if the second hazard had no effect at
  // all.
  for (const Case& c : {Case{0, "comet", PlayerMovement::kComet}, Case{0, "cactus", PlayerMovement::kCactus},
                        Case{PlayerMovement::kZone, "comet", PlayerMovement::kZone},
                        Case{PlayerMovement::kZone, "cactus", PlayerMovement::kZone}}) {
    test::RunWorld run;
    ASSERT_TRUE(test::StartCalmRun(run));
    PlayerMovement& pm = *run.pm();
    // The first death is started before the second hazard exists, so that hazard is sure to meet a
    // character already dying.
    if (c.first) pm.StartStopKill(c.first);
    const Vector3 at = pm.transform().position();
    // The string_view compares the text; == between two const char* would compare addresses.
    if (std::string_view(c.second) == "comet") {
      ASSERT_NE(run.world().Instantiate("comet", at + Vector3(0, 0.4f, 0)), nullptr);
    } else {
      // A bare object with this tag, the hazards layer and a box of 1 by 1 around the character is
      // cactus enough to kill him.
      GameObject* cactus = run.world().CreateObject("Cactus");
      cactus->SetTag("Cactus");
      cactus->SetLayer(layers::Hazards);
      cactus->transform().SetPosition(at);
      cactus->AddComponent<BoxCollider2D>()->SetSize({1, 1});
    }
    run.Frames(30);
    EXPECT_EQ(pm.DeathReason, c.expected) << int(c.first) << " then " << c.second;
    EXPECT_TRUE(run.hub()->deathGUI->activeSelf()) << int(c.first) << " then " << c.second;
    EXPECT_EQ(Audio::Of(run.world()).PlayCount("dieSound"), 1u) << int(c.first) << " then " << c.second;
  }
}

// The trap is carried to the character and away again to make the touches. At first a protecting
// item keeps him alive through the snap; once the trap is free again the protection is taken away,
// and the same touch kills.
TEST(Flytrap, TouchedTwiceWithinItsSnapItSendsOneEventAndItsJawsKill) {
  test::RunWorld run;
  ASSERT_TRUE(test::StartCalmRun(run));
  HazardRegistry& registry = HazardRegistry::Of(run.world());
  int ends = 0;
  bool protect = true;
  registry.ProtectingItemActive = [&](PlayerReferences&) { return protect ? 2 : -1; };
  // Unlike in the comet test the item stays active after it is ended, so the shut jaws may end it
  // more than once. That is why the check below asks for at least one end.
  registry.ItemInstantEnd = [&](PlayerReferences&, int) { ++ends; };
  int snaps = 0;
  run.world().GetSystem<RoomService>()->AddEventListener(run.hub(), [&](const RoomEvent& e) {
    if (e.code == net::FlytrapSnap::Code) ++snaps;
  });
  const Vector3 at = run.pm()->transform().position();
  GameObject* trap = test::Flytrap(run.world(), at + Vector3(5, 5, 0));
  auto* fly = trap->GetComponent<FlytrapActive>();
  // A trap's ID is its index in the registry's list, so the one just added has the last index.
  EXPECT_EQ(fly->ID, int(registry.AllFlytraps.size()) - 1);
  // Three frames at a distance end the old contact, so moving the trap back makes a new one. The
  // half second after that is long enough for the jaws to shut on him.
  auto touch = [&] {
    trap->transform().SetPosition(at + Vector3(5, 5, 0));
    run.tw().StepFrames(3);
    trap->transform().SetPosition(at);
    run.tw().RunFor(0.5);
  };
  touch();
  EXPECT_EQ(snaps, 1);
  EXPECT_GE(ends, 1) << "the shut jaws cost the protecting item";
  EXPECT_TRUE(run.pm()->isAlive);
  touch();
  EXPECT_EQ(snaps, 1) << "still snapping: no second event";

  // The snap has to run out first: while `busy` is set a touch sends no event, as the second touch
  // has just shown.
  run.tw().RunFor(2.5, true);
  EXPECT_FALSE(fly->busy);
  protect = false;
  touch();
  EXPECT_EQ(snaps, 2);
  EXPECT_EQ(run.pm()->DeathReason, PlayerMovement::kFlytrap);
}

TEST(MovingPlatform, GoesToAndFroFromTimeAndStandsAtPointAWithTimeStopped) {
  test::TestWorld tw;
  GameObject* part = test::TestPart(tw.world());
  part->transform().SetPosition({10, 2, 0});
  GameObject* platform = tw->CreateObject("MovingPlatform", &part->transform());
  platform->AddComponent<BoxCollider2D>()->SetSize({2, 0.3f});
  // The ends are relative to the part at (10, 2), so the way runs from (10, 2) to (14, 3). The
  // period is the time for one way, which puts the platform at (12, 2.5) after 1 s and at x = 14
  // after 2 s.
  MovingPlatformDef def;
  def.from = {0, 0};
  def.to = {4, 1};
  def.period = 2;
  DressMovingPlatform(tw.world(), *platform, def);
  auto* mover = platform->GetComponent<movingPlatform>();
  EXPECT_EQ(platform->tag(), "LevelPart_moving");
  EXPECT_EQ(HazardRegistry::Of(tw.world()).ParentMovingPlatforms.back().Get(), mover);

  tw.RunFor(1);  // one second of a two-second way: half-way
  EXPECT_NEAR(platform->transform().position().x, 12, 0.05f);
  EXPECT_NEAR(platform->transform().position().y, 2.5f, 0.05f);
  tw.RunFor(1);
  EXPECT_NEAR(platform->transform().position().x, 14, 0.05f);
  tw.RunFor(1);
  EXPECT_NEAR(platform->transform().position().x, 12, 0.05f) << "and back";

  // The platform is near x = 12 here. FixedUpdate is called directly, so no step of the world is
  // needed to see it go back to point A.
  tw->time().timeScale = 0;
  mover->FixedUpdate();
  EXPECT_EQ(platform->transform().position(), mover->PointAPos);
  EXPECT_EQ(mover->PointAPos, Vector3(10, 2, 0));
}

TEST(Zone, SetsOffSlowlyWithASinglePlayerRunAndCatchesADinosaurStandingStill) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  ZoneMove& zone = *run.hub()->zoneScript;
  run.tw().RunFor(0.5, true);
  EXPECT_FALSE(zone.DontMove);
  run.tw().RunFor(1.5);
  const float x0 = zone.transform().position().x;
  run.tw().RunFor(1);
  // With a MoveSpeed of 4 the full speed would be 6 units a second, and the zone would have to
  // cover between 1.8 and 3 units in the measured second. Starting at full speed fails the upper
  // bound, hardly moving the lower one.
  const float fullSpeed = 1.5f * zone.MoveSpeed;
  const float firstSecond = zone.transform().position().x - x0;
  EXPECT_GT(firstSecond, 0.3f * fullSpeed);
  EXPECT_LT(firstSecond, 0.5f * fullSpeed) << "an easy start";
  EXPECT_FLOAT_EQ(zone.transform().position().z, 0);
  // A dinosaur standing still is caught, though not in the first seconds after "go".
  const double start = run.world().time().time;
  // An ASSERT, because the time check below means nothing if the wait gave up after its 1800
  // steps.
  ASSERT_TRUE(run.tw().StepUntil([&] { return run.pm()->DeathReason != 0; }, 1800));
  EXPECT_EQ(run.pm()->DeathReason, PlayerMovement::kZone);
  EXPECT_GT(run.world().time().time - start, 4.0);
}

// The zone's travel: the speed share grows from the start share to 1 over the ramp, then stays.
TEST(Zone, TheEasyStartRampsTheSpeedUpToFull) {
  // EasedTime turns run time into the seconds at full speed that cover the same way. Within the
  // ramp that is start * t + (1 - start) * t * t / (2 * ramp): at t = 10 it is 3.5 + 1.625 =
  // 5.125, at t = 20 it is 13.5. From there it grows one for one, so the zone stays 6.5 s behind.
  // A ramp of 0 gives t back unchanged.
  struct Case {
    float t, startSpeed, ramp, expected;
  } cases[] = {
      {-1, 0.35f, 20, -1},  // before the run: as it was
      {0, 0.35f, 20, 0},
      {10, 0.35f, 20, 3.5f + 0.65f * 100 / 40},
      {20, 0.35f, 20, 7 + 6.5f},
      {30, 0.35f, 20, 13.5f + 10},  // full speed after the ramp
      {12, 1, 20, 12},              // no easy start
      {12, 0.35f, 0, 12},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(ZoneMove::EasedTime(c.t, c.startSpeed, c.ramp), c.expected, 1e-4f) << "t = " << c.t;
}

}  // namespace
}  // namespace zv
