#include <gtest/gtest.h>

#include <map>

#include "character/ItemTuning.h"
#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "tests/character/RunWorld.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

TEST(DeathMarker, NeighbourRuleMovesTheNewMarkerAway) {
  struct Case {
    Vector3 at;
    Vector3 other;
    float expectedY;
  };
  const Case cases[] = {
      {{10, 1, 0}, {12, 2, 0}, -1},   // close and lower: 2 down
      {{10, 2, 0}, {12, 1, 0}, 4},    // close and higher: 2 up
      {{10, 1, 0}, {16, 2, 0}, 1},    // 5 or more away: stays
      {{10, 4.5f, 0}, {11, 1, 0}, 4.5f},  // 3 or more higher in absolute height: stays
      {{10, 1, 0}, {10, 1, 0}, 1},    // same height: stays
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(PlayerReferences::PlaceMarker(c.at, {c.other}, 5, 2).y, c.expectedY)
        << c.at.y << " next to " << c.other.y;
  // A leaving player's marker uses radius 3 and steps of 1.
  EXPECT_FLOAT_EQ(PlayerReferences::PlaceMarker({10, 1, 0}, {{12, 2, 0}}, 3, 1).y, 0);
}

TEST(ItemTuningFile, ShippedFileLoadsAndBrokenFieldsAreNamed) {
  std::string error;
  auto table = ItemTuning::Load(ItemTuning::DefaultPath(), error);
  ASSERT_TRUE(table) << error;
  EXPECT_EQ((*table)[0].ItemName, "carrot");
  EXPECT_GT((*table)[0].PowerFactor, 1);  // the carrot must be faster
  EXPECT_TRUE((*table)[8].ProtectComets);

  const std::string nine = R"({"ItemName":"x","Duration":5,"PowerFactor":1})";
  auto items = [&](const std::string& first) {
    std::string s = "{\"items\":[" + first;
    for (int i = 1; i < 9; ++i) s += "," + nine;
    return s + "]}";
  };
  EXPECT_FALSE(ItemTuning::Parse(items(R"({"ItemName":"x","Duration":"long","PowerFactor":1})"), "items.json", error));
  EXPECT_NE(error.find("items.json: items[0].Duration"), std::string::npos) << error;
  EXPECT_FALSE(ItemTuning::Parse(items(R"({"Duration":5,"PowerFactor":1})"), "items.json", error));
  EXPECT_NE(error.find("items[0].ItemName"), std::string::npos) << error;
  EXPECT_FALSE(ItemTuning::Parse(R"({"items":[]})", "items.json", error));
  EXPECT_NE(error.find("items.json: items"), std::string::npos) << error;
  EXPECT_FALSE(ItemTuning::Parse("{", "items.json", error));
  EXPECT_TRUE(ItemTuning::Parse(items(nine), "items.json", error)) << error;
}

TEST(Roulette, SinglePlayerGivesTheSixItemsEvenly) {
  test::TestWorld tw(7);
  auto* ui = tw->CreateObject("MultiplayerUI")->AddComponent<MultiplayerUI>();
  std::map<int, int> counts;
  const int draws = 300;
  for (int i = 0; i < draws; ++i) {
    ASSERT_GE(ui->RandomItemFound(), 0);
    EXPECT_EQ(ui->RandomItemFound(), -1);  // one roulette at a time
    ASSERT_TRUE(tw.StepUntil([&] { return ui->CurrentItem >= 0; }, 200));
    ++counts[ui->CurrentItem];
    ui->ItemReset();
  }
  ASSERT_EQ(counts.size(), 6u);
  for (int item : {0, 1, 2, 3, 5, 7}) {
    EXPECT_GT(counts[item], draws / 6 - 25) << item;
    EXPECT_LT(counts[item], draws / 6 + 25) << item;
  }
}

TEST(Items, CarrotEndingDuringUmbrellaKeepsTheRaisedJump) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  PlayerMovement& pm = *run.pm();
  const float base = pm.JumpForceStart;
  refs.AllCollectableItems[PlayerReferences::kCarrot].Duration = 1;
  refs.AllCollectableItems[PlayerReferences::kUmbrella].Duration = 3;
  refs.StartHeldItem(PlayerReferences::kUmbrella);
  refs.StartHeldItem(PlayerReferences::kCarrot);
  EXPECT_GT(pm.runSpeed, pm.runSpeedBase);
  run.tw().RunFor(1.5);
  EXPECT_FALSE(refs.IsItemOn(PlayerReferences::kCarrot));
  EXPECT_FLOAT_EQ(pm.runSpeed, pm.runSpeedBase);
  EXPECT_TRUE(refs.IsItemOn(PlayerReferences::kUmbrella));
  EXPECT_FLOAT_EQ(pm.m_JumpForce, base * 1.05f);
  run.tw().RunFor(2.5);
  EXPECT_FALSE(refs.IsItemOn(PlayerReferences::kUmbrella));
  EXPECT_FLOAT_EQ(pm.m_JumpForce, base);
}

TEST(Items, BubbleOfFiveSecondsIsSolidThreeThenBlinksTwo) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  refs.AllCollectableItems[PlayerReferences::kBubble].Duration = 5;
  // The character stands still, so nothing but the bubble's clock runs.
  run.pm()->DontAllowInput = true;
  if (run.hub()->Zone) run.hub()->Zone->SetActive(false);
  refs.StartUseBubble();
  bool hiddenEarly = false, hiddenLate = false;
  double t = 0;
  while (t < 4.9) {
    run.Frames(1);
    t += 1.0 / 60;
    const bool shown = refs.Bubble && refs.Bubble->activeSelf();
    if (!shown && t < 2.95) hiddenEarly = true;
    if (!shown && t > 3.05) hiddenLate = true;
    EXPECT_TRUE(refs.IsItemOn(PlayerReferences::kBubble)) << t;
  }
  EXPECT_FALSE(hiddenEarly);
  EXPECT_TRUE(hiddenLate);
  const double start = run.world().time().time;
  EXPECT_TRUE(run.tw().StepUntil([&] { return !refs.IsItemOn(PlayerReferences::kBubble); }, 600)) << refs.BubblesUsed << " alive " << run.pm()->isAlive << " scale " << run.world().time().timeScale << " y " << refs.transform().position().y;
  EXPECT_LT(run.world().time().time - start, 0.4) << "the bubble ended late";
  EXPECT_EQ(refs.BubblesUsed, 1);
  EXPECT_FALSE(refs.IsItemOn(PlayerReferences::kBubble)) << run.world().time().timeScale;
  EXPECT_FALSE(refs.Bubble->activeSelf());
}

TEST(Dinosaurs, FirstEquipIsSilentAndEachDinosaurHasItsOwnParts) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  ASSERT_EQ(refs.AllDinos.size(), 5u);
  EXPECT_TRUE(refs.GameLoadedDino);
  EXPECT_EQ(refs.CurrentDinoID, 0);
  for (int id = 1; id < 5; ++id) {
    refs.EquipDino(id);
    EXPECT_EQ(refs.CurrentDinoID, id);
    EXPECT_EQ(refs.CurrentDino.Get(), refs.AllDinos[size_t(id)].Get());
    EXPECT_TRUE(refs.AllNormalCollider[size_t(id)]->enabled());
    EXPECT_FALSE(refs.AllNormalCollider[0]->enabled());
    EXPECT_EQ(refs.AnmDinoCurrent.Get(), refs.AllDinos[size_t(id)]->GetComponent<Animator>());
  }
}

}  // namespace
}  // namespace zv
