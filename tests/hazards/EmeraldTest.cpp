// Emeralds in a headless run: pickup, value, respawn one kind lower, and the master's kinds.
#include <gtest/gtest.h>

#include <vector>

#include "core/ScoreManager.h"
#include "tests/hazards/HazardFixture.h"
#include "world/Emerald.h"
#include "world/EmeraldSpawner.h"
#include "world/LevelGeneratorN.h"
#include "world/ZoneMove.h"

namespace zv {
namespace {

TEST(Emerald, AGoldOneGivesFiftyAndComesBackRedTenSecondsLater) {
  test::RunWorld run;
  ASSERT_TRUE(test::StartCalmRun(run));
  MainReferences& hub = *run.hub();
  const Vector3 at = run.pm()->transform().position();
  // Placed four units above the runner, out of reach, so the test decides when the pickup happens
  // by moving the emerald down.
  GameObject* spawner = test::EmeraldRow(run.world(), at + Vector3(0, 4, 0), 1);
  Emerald* em = spawner->GetComponentInChildren<Emerald>();
  ASSERT_NE(em, nullptr);
  EXPECT_EQ(em->emeraldSpawner.Get(), spawner->GetComponent<EmeraldSpawner>());
  em->SetEmeraldRareness(3);
  EXPECT_EQ(em->coinValue, 50);
  run.tw().RunFor(1.3);
  ASSERT_TRUE(em->SR->enabled()) << "shown once the run is on";

  // The score is compared with this starting value, so whatever the run counted earlier does not
  // matter. Fifty coins add 50 * 8 = 400.
  const int before = hub.scoreManager->emeraldRun;
  em->transform().SetPosition(at + Vector3(0, 0.35f, 0));
  ASSERT_TRUE(run.tw().StepUntil([&] { return em->Done; }, 10));
  const double takenAt = run.world().time().time;
  EXPECT_EQ(hub.scoreManager->emeraldRun - before, 50 * 8) << "the run counts eighths";
  EXPECT_FALSE(em->SR->enabled());
  EXPECT_FALSE(em->Col->enabled());
  EXPECT_EQ(em->PlusText->text, "+50");
  EXPECT_EQ(em->PlusTextOutline->text, "+50");
  EXPECT_TRUE(em->PlusText->gameObject().activeInHierarchy());
  EXPECT_TRUE(em->ParticlesGold->activeSelf());
  EXPECT_FALSE(em->Particles->activeSelf());

  // Standing in it takes it once only.
  run.tw().RunFor(1);
  EXPECT_EQ(hub.scoreManager->emeraldRun - before, 50 * 8);
  // Moved out of reach before it respawns; left at the runner it would be taken again at once and
  // Done would not be seen going back to false.
  em->transform().SetPosition(at + Vector3(0, 4, 0));

  // The two waits bracket the respawn between 9.9 and 10.1 seconds of game time after the pickup.
  // Kind 3 then returns as kind 2, worth 5 instead of 50.
  run.tw().StepUntil([&] { return run.world().time().time >= takenAt + 9.9; });
  EXPECT_TRUE(em->Done) << "still away just before ten seconds";
  run.tw().StepUntil([&] { return run.world().time().time >= takenAt + 10.1; });
  EXPECT_FALSE(em->Done);
  EXPECT_EQ(em->CurrentRarenessN, 2);
  EXPECT_EQ(em->coinValue, 5);
  EXPECT_EQ(em->anm->GetInteger("ID"), 2);
  EXPECT_FALSE(em->PlusText->gameObject().activeInHierarchy());

  // Taken again it is worth 5.
  em->transform().SetPosition(at + Vector3(0, 0.35f, 0));
  ASSERT_TRUE(run.tw().StepUntil([&] { return em->Done; }, 20));
  // Both pickups together: 50 + 5 = 55 coins, or 440 eighths.
  EXPECT_EQ(hub.scoreManager->emeraldRun - before, 55 * 8);
}

// A row taken in quick succession reads as one rising "+N" that fades, not "+1+1+1".
TEST(Emerald, ARowTakenQuicklyShowsOneSummedLabelThatFades) {
  test::RunWorld run;
  ASSERT_TRUE(test::StartCalmRun(run));
  const Vector3 at = run.pm()->transform().position();
  GameObject* row = test::EmeraldRow(run.world(), at + Vector3(0, 4, 0), 3);
  std::vector<Emerald*> ems = row->GetComponentsInChildren<Emerald>();
  ASSERT_EQ(ems.size(), 3u);
  run.tw().RunFor(1.3);
  // Kind 0 is worth 1, so three pickups must sum to exactly 3.
  for (Emerald* em : ems) em->SetEmeraldRareness(0);
  for (Emerald* em : ems) {
    em->transform().SetPosition(at + Vector3(0, 0.35f, 0));
    ASSERT_TRUE(run.tw().StepUntil([&] { return em->Done; }, 10));
    // Each emerald leaves the runner again before the next one comes in, and the 0.1 second gap is
    // short enough for the pickups to count as one series. The sum moves along to the latest
    // emerald, and the labels of the earlier ones are switched off.
    em->transform().SetPosition(at + Vector3(0, 4, 0));
    run.tw().RunFor(0.1);
  }
  EXPECT_EQ(ems[2]->PlusText->text, "+3");
  EXPECT_EQ(ems[2]->labelSum(), 3);
  EXPECT_TRUE(ems[2]->PlusText->gameObject().activeInHierarchy());
  EXPECT_FALSE(ems[0]->PlusText->gameObject().activeInHierarchy());
  EXPECT_FALSE(ems[1]->PlusText->gameObject().activeInHierarchy());
  run.tw().RunFor(1);
  EXPECT_FALSE(ems[2]->PlusText->gameObject().activeInHierarchy()) << "faded out";
  // One taken after the label has gone starts its own count.
  ems[0]->StartRespawn(0);
  // Gives the respawn begun just above time to finish, so that the emerald can be taken a second
  // time. Its label then starts from 1, not from the old sum of 3.
  run.tw().StepFrames(2);
  ems[0]->transform().SetPosition(at + Vector3(0, 0.35f, 0));
  ASSERT_TRUE(run.tw().StepUntil([&] { return ems[0]->Done; }, 10));
  EXPECT_EQ(ems[0]->PlusText->text, "+1");
}

TEST(Emerald, KindsGoDownToPlainAndStayThere) {
  test::RunWorld run;
  ASSERT_TRUE(test::StartCalmRun(run));
  GameObject* row = test::EmeraldRow(run.world(), {0, 6, 0}, 1);
  Emerald* em = row->GetComponentInChildren<Emerald>();
  em->SetEmeraldRareness(2);  // as the generator draws it
  // The master's kinds come back first (event 26 loops back offline) and would set it again.
  ASSERT_TRUE(run.tw().StepUntil([&] { return row->GetComponent<EmeraldSpawner>()->EmeraldsReceived; }, 120));
  // Kind 1 drops to 0, and kind 0 has nothing below it and stays. Both therefore end as the plain
  // kind worth 1.
  for (int kind : {1, 0}) {
    em->SetEmeraldRareness(kind);
    em->StartRespawn(run.world().GetSystem<RoomService>()->ServerTime());
    run.tw().StepFrames(2);
    EXPECT_EQ(em->CurrentRarenessN, 0);
    EXPECT_EQ(em->coinValue, 1);
  }
  // Kind 4 means no emerald here: its value is -1 and the object is switched off, so it cannot add
  // to the score.
  em->SetEmeraldRareness(4);
  EXPECT_EQ(em->coinValue, -1);
  EXPECT_FALSE(em->gameObject().activeSelf()) << "kind 4 is not placed";
}

TEST(EmeraldSpawner, TheGeneratedLevelNumbersItsEmeraldsAndHidesRowsThatDrewNoSpawn) {
  test::RunWorld run(5, false, false);
  ASSERT_TRUE(test::StartCalmRun(run));
  run.tw().RunFor(2, true);
  LevelGeneratorN& gen = *run.hub()->LevelGenerator;
  // An empty level would let the loops below pass without checking anything. The three counters
  // serve the same purpose at the end.
  ASSERT_FALSE(gen.AllEmeraldSpawner.empty());
  for (size_t i = 0; i < gen.AllEmeralds.size(); ++i) {
    ASSERT_TRUE(gen.AllEmeralds[i]);
    // The ID has to equal the index in the generator's list, as must SpawnerID for the rows,
    // because EmeraldsReceived is looked up by that same index.
    EXPECT_EQ(gen.AllEmeralds[i]->ID, int(i));
    EXPECT_TRUE(gen.AllEmeralds[i]->RarenessSet);
  }
  int hidden = 0, shown = 0, sent = 0;
  for (size_t s = 0; s < gen.AllEmeraldSpawner.size(); ++s) {
    auto* spawner = gen.AllEmeraldSpawner[s]->GetComponent<EmeraldSpawner>();
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->SpawnerID, int(s));
    for (auto& e : spawner->EmeraldScript) {
      ASSERT_TRUE(e);
      // A row that drew no spawn must have each of its emeralds at kind 4 and inactive. An emerald
      // of kind 4 in a row that does spawn is counted neither as hidden nor as shown.
      if (!spawner->ShouldSpawn) {
        EXPECT_EQ(e->CurrentRarenessN, 4);
        EXPECT_FALSE(e->gameObject().activeSelf());
        ++hidden;
      } else if (e->CurrentRarenessN != 4) {
        ++shown;
      }
    }
    // The parts the runner has reached have sent their kinds and had them back.
    if (spawner->EmeraldsSent) {
      ++sent;
      EXPECT_TRUE(spawner->EmeraldsReceived);
      EXPECT_TRUE(gen.EmeraldsReceived[s]);
    }
  }
  EXPECT_GT(hidden, 0);
  EXPECT_GT(shown, 0);
  EXPECT_GT(sent, 0);
}

}  // namespace
}  // namespace zv
