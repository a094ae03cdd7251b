/*
 * Checks the character's items, deaths, dinosaurs and item slot, mostly in a headless run that is
 * started, put into a known state, stepped for some frames and then read. PlayerReferences holds
 * which items are on, PlayerMovement shows their effect on speed and jump, and MultiplayerUI holds
 * the item in hand, which item boxes fill through its roulette. StartRun has to succeed before the
 * hub or the character is used, so it is asserted first. Durations are shortened or lengthened
 * before an item starts, so that its end falls where a test wants it. Messages from other players
 * are handed straight to OnRoomEvent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "character/CollectableEgg.h"
#include "character/CreateRandomItem.h"
#include "core/DeviceKeys.h"
#include "character/ItemFeatures.h"
#include "character/ItemTuning.h"
#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/SetStatusImage.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "multiplayer/NetworkMessages.h"
#include "platform/Audio.h"
#include "tests/character/RunWorld.h"
#include "tests/hazards/HazardFixture.h"
#include "character/impulse.h"
#include "tests/testkit/TestWorld.h"
#include "world/HazardsAssembly.h"
#include "world/ZoneMove.h"

namespace zv {
namespace {

// A new marker near another one moves further away from it in height: the lower one goes down by
// the step, the higher one up. The last two arguments are the radius and the step, so with 5 and 2
// a marker at y = 1 beside one at y = 2 ends at -1.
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

// The argument true takes in switched-off objects, so a hidden second marker would be counted as
// well.
std::vector<PlayerDeathReferencese*> Markers(World& w) { return w.FindObjectsOfType<PlayerDeathReferencese>(true); }

// The name, its outline copy and the underline take the player's colour.
void ExpectMarkerOf(PlayerDeathReferencese& m, const std::string& name, Color colour) {
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  ASSERT_TRUE(m.PlayerName);
  Text* outline = nullptr;
  // The search also returns the name's own Text, which is skipped; the other one found is the
  // outline.
  for (Text* t : m.PlayerName->gameObject().GetComponentsInChildren<Text>(true))
    if (t != m.PlayerName.Get()) outline = t;
  ASSERT_NE(outline, nullptr) << "the name has an outline copy";
  for (Text* t : {m.PlayerName.Get(), outline}) {
    EXPECT_EQ(t->text, name) << t->gameObject().name();
    EXPECT_EQ(t->color, colour) << t->gameObject().name();
  }
  ASSERT_TRUE(m.underline);
  EXPECT_EQ(m.underline->color, colour);
  // The name is drawn a couple of units wide over the flag, not across the screen.
  Canvas* canvas = m.gameObject().GetComponentInChildren<Canvas>(true);
  ASSERT_NE(canvas, nullptr);
  // worldSize is in the canvas's own units, and the scale over all its parents brings it into the
  // world: 200 units at a scale of 0.01 are 2 wide, within the limit of 3.
  EXPECT_LE(canvas->worldSize.x * canvas->transform().lossyScale().x, 3.f);
}

// The death: one marker at once, the character deactivated after 0.55 s of real time, and once the
// fade has ended (DeadExecuted) the character leaving the race places no second marker.
TEST(DeathMarker, ADeathFadesTheCharacterAndLeavesOneMarkerInThePlayersColour) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MainReferences& hub = *run.hub();
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  // IDs count from 1 and the colour and profile lists from 0, hence the ThisID - 1 below. An ID of
  // 0 would turn into a huge index once cast to size_t.
  ASSERT_GE(refs.ThisID, 1);
  // The marker takes its height from this last grounded position, here 1.5, and its x from the
  // distance passed to DieAnm, 4, plus DeathMarkX.
  refs.LastPositionOnHighscoreWhenGrounded = {0, 1.5f, 0};
  const Color colour = hub.AllPlayerColors[size_t(refs.ThisID - 1)];
  run.pm()->DieAnm(PlayerMovement::kZone, 4.f);

  auto markers = Markers(run.world());
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->transform().position(), Vector3(4.f + refs.DeathMarkX, 1.5f, 0));
  ExpectMarkerOf(*markers[0], refs.gameObject().name(), colour);
  // The profile keeps hold of the marker. Markers placed later are moved away from those the
  // profiles hold, as the test of the leaving racer shows.
  EXPECT_EQ(hub.playerProfiles[size_t(refs.ThisID - 1)].DeathPrefab.Get(), &markers[0]->gameObject());
  EXPECT_FALSE(hub.playerProfiles[size_t(refs.ThisID - 1)].Alive);

  // The two looks, at 0.45 s and at 0.65 s, stand on either side of the 0.55 s after which the
  // character is switched off.
  run.tw().RunFor(0.45, true);
  EXPECT_TRUE(refs.gameObject().activeSelf()) << "still fading";
  EXPECT_FALSE(refs.DeadExecuted);
  run.tw().RunFor(0.2, true);
  EXPECT_FALSE(refs.gameObject().activeSelf()) << "switched off after 0.55 s";
  EXPECT_TRUE(refs.DeadExecuted) << "the fade ends before the object goes";
  EXPECT_FLOAT_EQ(refs.transform().position().x, 4.f);
  // The dead character is no longer attached to anything, so a platform he died on could not carry
  // him along.
  EXPECT_EQ(refs.transform().parent(), nullptr);

  // The test of the leaving racer sets the same flag and does get a marker. With it set here too,
  // a count that stays at 1 is owed to the death already handled and not to the kind of run.
  hub.IG->IsMultiplayer = true;
  run.world().Destroy(&refs.gameObject());
  run.Frames(2);
  EXPECT_EQ(Markers(run.world()).size(), 1u) << "a handled death leaves no leave marker";
}

// A racer who leaves before his death was handled leaves a marker at his distance, moved 1 away
// from a close neighbour's.
TEST(DeathMarker, ALeavingRacerLeavesAMarkerAtHisDistance) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MainReferences& hub = *run.hub();
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  hub.IG->IsMultiplayer = true;
  PlayerProfile& mine = hub.playerProfiles[size_t(refs.ThisID - 1)];
  // The distance run sets the marker's x, 6 + 0.4 = 6.4. Its height starts at the grounded 1 and
  // drops to 0, because the neighbour at (7, 2) is close and higher.
  mine.Meters = 6;
  refs.LastPositionOnHighscoreWhenGrounded = {0, 1, 0};
  PlayerProfile other;
  other.DeathPrefab = run.world().CreateObject("EarlierMarker");
  other.DeathPrefab->transform().SetPosition({7, 2, 0});
  // Adding a profile may move the list in memory, so `mine` must not be used after this line; the
  // last check indexes the list anew.
  hub.playerProfiles.push_back(other);

  // Name and colour are copied before the Destroy, since `refs` refers to an object that is gone
  // by the time the marker is checked.
  const std::string name = refs.gameObject().name();
  const Color colour = hub.AllPlayerColors[size_t(refs.ThisID - 1)];
  run.world().Destroy(&refs.gameObject());
  run.Frames(1);
  auto markers = Markers(run.world());
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0]->transform().position(), Vector3(6.f + 0.4f, 0, 0)) << "1 down from the higher neighbour";
  ExpectMarkerOf(*markers[0], name, colour);
  EXPECT_FALSE(hub.playerProfiles[0].Alive);
}

TEST(ItemTuningFile, ShippedFileLoadsAndBrokenFieldsAreNamed) {
  std::string error;
  auto table = ItemTuning::Load(ItemTuning::DefaultPath(), error);
  ASSERT_TRUE(table) << error;
  // The position in the file is the item's number: entry 0 is the carrot, so reordering the file
  // would hand the items each other's values.
  EXPECT_EQ((*table)[0].ItemName, "carrot");
  EXPECT_GT((*table)[0].PowerFactor, 1);  // the carrot must be faster
  EXPECT_TRUE((*table)[8].ProtectComets);

  // One complete, valid entry, used to fill up the list around the entry under test.
  const std::string nine = R"({"ItemName":"x","Duration":5,"PowerFactor":1})";
  // Builds a file of nine entries with `first` in front and eight good ones behind it, so a
  // complaint can only be about entry 0.
  auto items = [&](const std::string& first) {
    std::string s = "{\"items\":[" + first;
    for (int i = 1; i < 9; ++i) s += "," + nine;
    return s + "]}";
  };
  // One entry has a field of the wrong kind and the next lacks a field. Both are refused with an
  // error that names the entry and the field. Searching for a part of the text leaves the rest of
  // the message free to change.
  EXPECT_FALSE(ItemTuning::Parse(items(R"({"ItemName":"x","Duration":"long","PowerFactor":1})"), "items.json", error));
  EXPECT_NE(error.find("items.json: items[0].Duration"), std::string::npos) << error;
  EXPECT_FALSE(ItemTuning::Parse(items(R"({"Duration":5,"PowerFactor":1})"), "items.json", error));
  EXPECT_NE(error.find("items[0].ItemName"), std::string::npos) << error;
  EXPECT_FALSE(ItemTuning::Parse(R"({"items":[]})", "items.json", error));
  EXPECT_NE(error.find("items.json: items"), std::string::npos) << error;
  // Text that is not even complete JSON is refused like a wrong field; what the error says is left
  // open here.
  EXPECT_FALSE(ItemTuning::Parse("{", "items.json", error));
  // The same builder with a good first entry is accepted, so the refusals above come from the
  // broken entry and not from the way the text is put together.
  EXPECT_TRUE(ItemTuning::Parse(items(nine), "items.json", error)) << error;
}

TEST(Roulette, SinglePlayerGivesTheSixItemsEvenly) {
  // The fixed seed makes the draws the same from run to run, so the bounds at the end cannot fail
  // by chance.
  test::TestWorld tw(7);
  auto* ui = tw->CreateObject("MultiplayerUI")->AddComponent<MultiplayerUI>();
  std::map<int, int> counts;
  const int draws = 300;
  for (int i = 0; i < draws; ++i) {
    // The first call starts the roulette and returns 0 or more; the second, made while it still
    // turns, must return -1 and start nothing.
    ASSERT_GE(ui->RandomItemFound(), 0);
    EXPECT_EQ(ui->RandomItemFound(), -1);  // one roulette at a time
    ASSERT_TRUE(tw.StepUntil([&] { return ui->CurrentItem >= 0; }, 200));
    ++counts[ui->CurrentItem];
    // Empties the hand, so that the next pass begins like the first and waits for a newly drawn
    // item.
    ui->ItemReset();
  }
  // The size is checked before the loop, because counts[item] adds an entry of 0 for an item that
  // never came up.
  ASSERT_EQ(counts.size(), 6u);
  for (int item : {0, 1, 2, 3, 5, 7}) {
    // 300 draws over six items make 50 each, so the counts have to lie between 26 and 74.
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
  // The carrot ends after 1 s, in the middle of the umbrella's 3 s. The looks at 1.5 s and 4 s
  // then see the umbrella alone and after that neither.
  refs.AllCollectableItems[PlayerReferences::kCarrot].Duration = 1;
  refs.AllCollectableItems[PlayerReferences::kUmbrella].Duration = 3;
  refs.StartHeldItem(PlayerReferences::kUmbrella);
  refs.StartHeldItem(PlayerReferences::kCarrot);
  EXPECT_GT(pm.runSpeed, pm.runSpeedBase);
  run.tw().RunFor(1.5);
  EXPECT_FALSE(refs.IsItemOn(PlayerReferences::kCarrot));
  EXPECT_FLOAT_EQ(pm.runSpeed, pm.runSpeedBase);
  EXPECT_TRUE(refs.IsItemOn(PlayerReferences::kUmbrella));
  // The umbrella raises the jump by 5 percent. A carrot that put everything back at its end,
  // instead of just its own speed, would leave the plain jump force here.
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
  // The zone would reach a character standing still, and his death would cut the bubble short.
  if (run.hub()->Zone) run.hub()->Zone->SetActive(false);
  refs.StartUseBubble();
  bool hiddenEarly = false, hiddenLate = false;
  double t = 0;
  // The loop stops 0.1 s before the bubble's end, so the item has to be on in all its frames. The
  // limits 2.95 and 3.05 leave 0.05 s on either side of the change at 3 s, where a frame may fall
  // either way.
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
  // The clock stands at about 4.9 s here, so the bubble may last until about 5.3 s at most.
  const double start = run.world().time().time;
  EXPECT_TRUE(run.tw().StepUntil([&] { return !refs.IsItemOn(PlayerReferences::kBubble); }, 600)) << refs.BubblesUsed << " alive " << run.pm()->isAlive << " scale " << run.world().time().timeScale << " y " << refs.transform().position().y;
  EXPECT_LT(run.world().time().time - start, 0.4) << "the bubble ended late";
  EXPECT_EQ(refs.BubblesUsed, 1);
  EXPECT_FALSE(refs.IsItemOn(PlayerReferences::kBubble)) << run.world().time().timeScale;
  EXPECT_FALSE(refs.Bubble->activeSelf());
}

// The bubble carries the character up while the jump input is held: Space on desktop, the jump
// button on phones, for as long as it is held (not only the first second of a held jump).
TEST(Items, TheBubbleFloatsWhileTheJumpInputIsHeld) {
  struct Case {
    const char* what;
    bool phone;
    bool hold;
  };
  for (const Case& c : {Case{"Space held", false, true}, Case{"jump button held", true, true},
                        Case{"nothing held", false, false}}) {
    // The second argument makes the run a phone's, where the jump comes from a button and not from
    // a key.
    test::RunWorld run(1, c.phone);
    ASSERT_TRUE(test::StartCalmRun(run));
    PlayerMovement& pm = *run.pm();
    PlayerReferences& refs = *pm.GetComponent<PlayerReferences>();
    // Ten seconds keep the bubble on through the 3 s looked at, so its end cannot be taken for a
    // loss of lift.
    refs.AllCollectableItems[PlayerReferences::kBubble].Duration = 10;
    refs.StartUseBubble();
    run.Frames(1);
    if (c.hold) {
      // Neither the button nor the key is let go again, so the jump input stays held to the end of
      // the case.
      if (c.phone) pm.JumpStartN();
      else run.input().Press(KeyCode::Space);
    }
    run.tw().RunFor(2.5);  // well past the held ground jump
    // The height is taken after 2.5 s and compared half a second later. That shows a character
    // still rising, not one who rose once and stayed there.
    const float y = refs.transform().position().y;
    run.tw().RunFor(0.5);
    EXPECT_TRUE(refs.IsItemOn(PlayerReferences::kBubble)) << c.what;
    if (c.hold) {
      // The lift comes from a gravity scale below 0; with nothing held the scale stays positive
      // and he sinks.
      EXPECT_LT(run.body()->gravityScale(), 0.f) << c.what;
      EXPECT_GE(run.body()->velocity().y, 0.f) << c.what;
      EXPECT_GT(refs.transform().position().y, y) << c.what << ": still rising";
    } else {
      EXPECT_GT(run.body()->gravityScale(), 0.f) << c.what;
    }
  }
}

// An item ended at once (a protecting item taking a hit) leaves nothing of its effect behind; an
// item without an instant end is left running.
TEST(Items, AnInstantEndLeavesNothingOfTheItemBehind) {
  using R = PlayerReferences;
  for (int item : {R::kCarrot, R::kBalloons, R::kUmbrella, R::kDoubleJump, R::kBubble}) {
    test::RunWorld run;
    ASSERT_TRUE(run.StartRun());
    PlayerMovement& pm = *run.pm();
    R& refs = *pm.GetComponent<R>();
    refs.StartHeldItem(item);
    // The item gets a few frames to take effect, so that there is something to undo.
    run.Frames(3);
    ASSERT_TRUE(refs.IsItemOn(item)) << item;
    refs.ItemInstantEnd(item);
    run.Frames(2);
    EXPECT_FALSE(refs.IsItemOn(item)) << item;
    // All the values are checked for all five items, although an item changes just some of them.
    // An end that puts back the wrong value, or forgets one, shows whichever item it belongs to.
    EXPECT_FLOAT_EQ(pm.m_JumpForce, pm.JumpForceStart) << item;
    EXPECT_FLOAT_EQ(pm.runSpeed, pm.runSpeedBase) << item;
    EXPECT_FALSE(pm.MayDoubleJump) << item;
    EXPECT_FLOAT_EQ(run.body()->gravityScale(), refs.StandardGravity) << item;
    if (item == R::kBubble) {
      EXPECT_FALSE(refs.Bubble->activeSelf());
    }
    // A routine started with the item could still be waiting when the item is ended. Another
    // second gives it the chance to wake up and do harm.
    run.tw().RunFor(1);
    EXPECT_FALSE(refs.IsItemOn(item)) << item << ": its routine does not bring it back";
  }
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  R& refs = *run.pm()->GetComponent<R>();
  refs.StartHeldItem(R::kCarrot);
  run.Frames(2);
  refs.ItemInstantEnd(R::kLightning);
  EXPECT_TRUE(refs.IsItemOn(R::kCarrot)) << "another id ends nothing";
}

// Falling with the umbrella is limited to 1 unit per second, with umbrella and balloons to 0.35,
// with the balloons alone to 2.5.
TEST(Items, UmbrellaAndBalloonsLimitTheFall) {
  using R = PlayerReferences;
  struct Case {
    const char* what;
    std::vector<int> items;
    float limit;
  };
  for (const Case& c : {Case{"umbrella", {R::kUmbrella}, -1.f}, Case{"umbrella and balloons", {R::kUmbrella, R::kBalloons}, -0.35f},
                        Case{"balloons", {R::kBalloons}, -2.5f}, Case{"nothing", {}, 0}}) {
    test::RunWorld run;
    ASSERT_TRUE(run.StartRun());
    R& refs = *run.pm()->GetComponent<R>();
    run.pm()->DontAllowInput = true;
    // Holds the zone back, so it cannot reach the character while he hangs in the air.
    if (run.hub()->zoneScript) run.hub()->zoneScript->ToggleMoveOn();
    for (int item : c.items) refs.StartHeldItem(item);
    run.Frames(2);
    // From a height of 30 the ground is out of reach: 20 frames at 6 units a second are about 2
    // units of fall.
    refs.transform().SetPosition({refs.transform().position().x, 30, 0});
    // Falling speeds are negative, so the fastest is the smallest value and the slowest the
    // largest. The start of -100 lies below any speed reached here, and the first frame replaces
    // it.
    float fastest = 0, slowest = -100;
    for (int i = 0; i < 20; ++i) {
      // The fall is set back to 6 a second before each frame, so the limit has to act afresh every
      // time and not just once.
      run.body()->SetVelocity({0, -6});
      run.Frames(1);
      const float vy = run.body()->velocity().y;
      fastest = std::min(fastest, vy);
      slowest = std::max(slowest, vy);
    }
    if (c.items.empty()) {
      // Gravity adds to the -6 when nothing is on, which proves that the limits in the other cases
      // come from the items.
      EXPECT_LT(fastest, -6.f) << "no limit without an item";
      continue;
    }
    EXPECT_NEAR(fastest, c.limit, 1e-4f) << c.what;
    EXPECT_NEAR(slowest, c.limit, 1e-4f) << c.what << ": held at the limit, not slowed beyond it";
  }
}

TEST(Dinosaurs, FirstEquipIsSilentAndEachDinosaurHasItsOwnParts) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  ASSERT_EQ(refs.AllDinos.size(), 5u);
  EXPECT_TRUE(refs.GameLoadedDino);
  EXPECT_EQ(refs.CurrentDinoID, 0);
  Audio& audio = Audio::Of(run.world());
  EXPECT_EQ(audio.PlayCount("popSound"), 0u) << "the dinosaur of the set-up comes silently";
  // Dinosaur 0 is already on, so the changes begin with 1. With one pop for each change and none
  // for the set-up, the number of pops equals the ID.
  for (int id = 1; id < 5; ++id) {
    refs.EquipDino(id);
    EXPECT_EQ(audio.PlayCount("popSound"), size_t(id)) << "each change pops";
    EXPECT_EQ(refs.CurrentDinoID, id);
    EXPECT_EQ(refs.CurrentDino.Get(), refs.AllDinos[size_t(id)].Get());
    // A change has to swap the collider along with the picture: the new dinosaur's is on, and that
    // of the first is off.
    EXPECT_TRUE(refs.AllNormalCollider[size_t(id)]->enabled());
    EXPECT_FALSE(refs.AllNormalCollider[0]->enabled());
    EXPECT_EQ(refs.AnmDinoCurrent.Get(), refs.AllDinos[size_t(id)]->GetComponent<Animator>());
  }
}

TEST(CharacterSetup, ASinglePlayerRunShowsNoNamePlate) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  EXPECT_EQ(refs.gameObject().name(), "Player");
  ASSERT_TRUE(refs.PlayerCanvas && refs.PlayerCanvas->transform().childCount() > 0);
  // activeInHierarchy also counts the parents, so the plate may be hidden at any level above. The
  // texts are filled in all the same, as the checks below show.
  EXPECT_FALSE(refs.PlayerCanvas->transform().GetChild(0)->gameObject().activeInHierarchy());
  ASSERT_TRUE(refs.PlayerName && refs.PlayerNameOutline);
  EXPECT_FALSE(refs.PlayerName->gameObject().activeInHierarchy());
  EXPECT_EQ(refs.PlayerName->text, "Player");
  EXPECT_EQ(refs.PlayerNameOutline->text, "Player");
}

// In a race the sign shows over a character whose connection looks bad: a high ping, resent
// commands, or (on another player's character) no movement for more than 0.9 s.
TEST(CharacterSetup, TheNoConnectionSignShowsOverABadConnectionOnceTheMatchRuns) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MainReferences& hub = *run.hub();
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  ASSERT_TRUE(refs.NoConnection && refs.networkPlayer);
  NetworkPlayer& np = *refs.networkPlayer;
  hub.IG->IsMultiplayer = true;
  struct Case {
    const char* what;
    bool started, mine;
    int ping, resent;
    double silentFor;
    bool shown;
  };
  // The cases share one run, but each sets all the inputs, so nothing carries over. The last has
  // every sign of a bad connection at once and still shows nothing, because the match has not
  // started.
  for (const Case& c : {Case{"all well", true, false, 100, 0, 0.2, false},
                        Case{"another's character silent 1 s", true, false, 100, 0, 1.0, true},
                        Case{"the own character is never silent", true, true, 100, 0, 1.0, false},
                        Case{"a high ping", true, true, 151, 0, 0, true},
                        Case{"resent commands", true, true, 100, 1, 0, true},
                        Case{"before the match starts", false, false, 200, 3, 5, false}}) {
    hub.IG->GameStarted = c.started;
    refs.IsMine = c.mine;
    np.PingR = c.ping;
    np.ResentCommands = c.resent;
    // Silence is measured from the last movement to the server's present time, so the last
    // movement is set back by the wanted seconds. The frame that follows adds only a sixtieth of a
    // second, too little to bring 0.2 s near the limit of 0.9 s.
    np.LastMovementReceived = run.world().GetSystem<RoomService>()->ServerTime() - c.silentFor;
    run.Frames(1);
    EXPECT_EQ(refs.NoConnection->activeSelf(), c.shown) << c.what;
  }
}

TEST(ItemHud, SlotShowsTheTurningRouletteThenTheItemAndLeftShiftUsesIt) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MultiplayerUI& ui = *run.hub()->multiplayerUI;
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  ASSERT_TRUE(ui.RouletteDisplay && ui.RouletteImage);
  EXPECT_FALSE(ui.RouletteDisplay->activeSelf());
  ASSERT_GE(ui.RandomItemFound(), 0);
  std::set<std::string> icons;
  // The set keeps one entry for each different picture, however often the roulette comes round to
  // it.
  while (ui.rotating) {
    run.Frames(1);
    EXPECT_TRUE(ui.RouletteDisplay->activeSelf());
    icons.insert(ui.RouletteImage->sprite.path);
  }
  EXPECT_EQ(icons.size(), 6u) << "it cycles through every item of the run";
  const int won = ui.CurrentItem;
  ASSERT_GE(won, 0);
  run.Frames(1);
  // AllItems is indexed by item number, so the picture left standing must be that of the item won.
  EXPECT_EQ(ui.RouletteImage->sprite.path, ui.AllItems[size_t(won)].path);
  EXPECT_FALSE(ui.UseButton->activeSelf()) << "no use button on desktop";

  ui.CurrentItem = PlayerReferences::kUmbrella;  // a timed item, for the status icon
  run.Tap(KeyCode::LeftShift);
  run.Frames(1);
  EXPECT_TRUE(refs.IsItemOn(PlayerReferences::kUmbrella));
  EXPECT_FALSE(ui.isHoldingItem());
  EXPECT_FALSE(ui.RouletteDisplay->activeSelf());
  ASSERT_TRUE(run.hub()->setStatusImage);
  // The umbrella's status is shown in slot 2 of the status row.
  GameObject* status = run.hub()->setStatusImage->Slots[2].Get();
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->activeSelf());
  ASSERT_TRUE(status->transform().Find("Seconds"));
  // The seconds left are rounded up. A duration of 8 s still reads 8 with 7.97 s left, so the
  // frames run since the start do not change the expected number.
  const int seconds = int(std::ceil(refs.AllCollectableItems[PlayerReferences::kUmbrella].Duration));
  EXPECT_EQ(status->transform().Find("Seconds")->gameObject().GetComponent<Text>()->text, std::to_string(seconds));
}

TEST(ItemHud, PhonesGetAUseButtonForTheHeldItem) {
  test::RunWorld run(1, true);
  ASSERT_TRUE(run.StartRun());
  MultiplayerUI& ui = *run.hub()->multiplayerUI;
  PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
  run.Frames(1);
  EXPECT_FALSE(ui.UseButton->activeSelf());
  ui.CurrentItem = PlayerReferences::kBalloons;
  // The button follows CurrentItem when the next frame runs, so a frame goes by after each change
  // before it is looked at.
  run.Frames(1);
  ASSERT_TRUE(ui.UseButton->activeSelf());
  EXPECT_EQ(ui.UseButtonImage->sprite.path, ui.AllItems[PlayerReferences::kBalloons].path);
  PointerEventData click;
  // The click is handed to the button itself, so no pointer has to be moved over it.
  ui.UseButton->GetComponent<Button>()->OnPointerClick(click);
  EXPECT_TRUE(refs.IsItemOn(PlayerReferences::kBalloons));
  run.Frames(1);
  EXPECT_FALSE(ui.UseButton->activeSelf());
}

// An item box shown at `at`, as the level parts dress theirs.
CreateRandomItem* ShownBox(test::RunWorld& run, Vector3 at) {
  GameObject* box = nullptr;
  {
    // The box is put together inside this scope, which closes before the first frame runs, so that
    // frame meets a finished box.
    World::Construction scope(run.world());
    box = run.world().CreateObject("ItemBox", &test::TestPart(run.world())->transform());
    box->transform().SetPosition(at);
    BuildItemBox(run.world(), *box);
  }
  run.Frames(1);  // its start draws a kind; a box that comes with the level pack is shown
  auto* item = box->GetComponent<CreateRandomItem>();
  item->SpawnFromExternal(1);
  return item;
}

TEST(ItemBoxes, AHolderPassesThroughAndAnEmptyHandTakesTheBox) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MultiplayerUI& ui = *run.hub()->multiplayerUI;
  // Without input the character stays where the boxes are put.
  run.pm()->DontAllowInput = true;
  ui.CurrentItem = PlayerReferences::kUmbrella;
  CreateRandomItem* passed = ShownBox(run, run.pm()->transform().position());
  run.Frames(10);
  EXPECT_FALSE(passed->Collected);
  EXPECT_TRUE(passed->Bubble->activeSelf()) << "the box stays for the next player";
  EXPECT_EQ(ui.CurrentItem, PlayerReferences::kUmbrella) << "the held item is kept";

  ui.ItemReset();
  // The new box is 0.1 beside the character, so both boxes are now within his reach. Taking this
  // one sets the roulette turning, which already counts as holding an item, and the earlier box
  // stays.
  CreateRandomItem* taken = ShownBox(run, run.pm()->transform().position() + Vector3{0.1f, 0, 0});
  run.Frames(5);
  EXPECT_TRUE(taken->Collected);
  EXPECT_FALSE(taken->Bubble->activeSelf());
  EXPECT_TRUE(ui.isHoldingItem()) << "the roulette turns";
  EXPECT_FALSE(passed->Collected) << "only one box per item";
}

// Another player took this box: it hides, takes the respawn time from the event, turns the taker's
// roulette (not the own one) and comes back at that time; an event for another box changes nothing.
TEST(ItemBoxes, AnotherPlayersTakingHidesTheBoxUntilItsRespawn) {
  test::RunWorld run;
  ASSERT_TRUE(test::StartCalmRun(run));  // the wait is long: the zone stays back
  run.pm()->DontAllowInput = true;
  MultiplayerUI& ui = *run.hub()->multiplayerUI;
  // At 20 to the right and 5 up the box is out of his reach, so nothing but the events can take
  // it.
  CreateRandomItem* box = ShownBox(run, run.pm()->transform().position() + Vector3{20, 5, 0});
  ASSERT_GE(box->PlaceInItemList, 0);
  ASSERT_GE(ui.IsItemActiveOnPlayer.size(), 2u);
  // Respawn times are in server time, which the players of a room share, not in the time of this
  // world.
  const double now = run.world().GetSystem<RoomService>()->ServerTime();

  // The event carries the box's place in the list, the respawn time, the taker and the item his
  // roulette starts from. This one names the next place and must be ignored.
  net::ItemBoxTaken other{box->PlaceInItemList + 1, now + 10, 2, 3};
  box->OnRoomEvent(RoomEvent{net::ItemBoxTaken::Code, other.ToPayload(), 2});
  EXPECT_FALSE(box->Collected) << "another box's event";

  net::ItemBoxTaken taken{box->PlaceInItemList, now + 10, 2, 3};
  box->OnRoomEvent(RoomEvent{net::ItemBoxTaken::Code, taken.ToPayload(), 2});
  EXPECT_TRUE(box->Collected);
  EXPECT_FALSE(box->Bubble->activeSelf());
  EXPECT_DOUBLE_EQ(box->NextRespawn, now + 10);
  // Players count from 1 and this list from 0, so player 2 is found at index 1.
  EXPECT_EQ(ui.IsItemActiveOnPlayer[1], 3) << "the taker's roulette starts where the event says";
  EXPECT_FALSE(ui.isHoldingItem()) << "the own player got nothing";

  // 9.5 s and then 10.5 s after the taking lie on either side of the respawn at 10 s.
  run.tw().RunFor(9.5);
  EXPECT_TRUE(box->Collected);
  run.tw().RunFor(1);
  EXPECT_FALSE(box->Collected) << "back at the respawn time";
  EXPECT_TRUE(box->Bubble->activeSelf());
}

TEST(Impulse, BombLandingOnAMovingPlatformRidesItAndExplodesThere) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  run.pm()->DontAllowInput = true;
  World& w = run.world();
  const Vector3 me = run.pm()->transform().position();
  GameObject* platform = nullptr;
  {
    World::Construction scope(w);
    GameObject* part = test::TestPart(w);
    part->transform().SetPosition({me.x + 6, me.y + 2, 0});
    platform = w.CreateObject("MovingPlatform", &part->transform());
    platform->AddComponent<BoxCollider2D>()->SetSize({3, 0.3f});
    MovingPlatformDef def;
    def.from = {0, 0};
    def.to = {4, 0};
    def.period = 3;
    DressMovingPlatform(w, *platform, def);
  }
  run.Frames(1);
  // The bomb starts 1.2 above the platform and falls onto it.
  GameObject* bombObj = w.Instantiate("Impulse", platform->transform().position() + Vector3{0, 1.2f, 0});
  ASSERT_TRUE(bombObj);
  auto* bomb = bombObj->GetComponent<impulse>();
  // The hub, the owner and IsMine are set by hand before the world is stepped, so the bomb has
  // them when it lands.
  bomb->mr = run.hub();
  bomb->ImpulseOwner = run.pm()->GetComponent<PlayerReferences>();
  bomb->IsMine = true;
  // Exploded is set at the landing already, before anything is seen to go off; the moment it does
  // is told by the sprite being hidden below.
  ASSERT_TRUE(run.tw().StepUntil([&] { return bomb->Exploded; }, 180)) << "it lands";
  EXPECT_EQ(bombObj->transform().parent(), &platform->transform());
  // Riding along means that this sideways offset stays the same while the platform moves.
  const float offset = bombObj->transform().position().x - platform->transform().position().x;
  const float platformAtLanding = platform->transform().position().x;
  Ref<SpriteRenderer> sprite = bomb->sprite;
  ASSERT_TRUE(run.tw().StepUntil([&] { return !sprite->enabled(); }, 120)) << "it goes off";
  // If the platform had stood still, an unchanged offset would prove nothing.
  EXPECT_GT(std::abs(platform->transform().position().x - platformAtLanding), 0.1f) << "the platform moved meanwhile";
  EXPECT_NEAR(bombObj->transform().position().x - platform->transform().position().x, offset, 0.01f);
  // Its middle over the platform's top (half height 0.15), not fallen through nor bounced off.
  const float above = bombObj->transform().position().y - platform->transform().position().y;
  EXPECT_GT(above, 0.15f);
  EXPECT_LT(above, 0.4f);
}

// Two clients build the same level part with two moving platforms; the owner's bomb lands on the
// second one and its explosion event must put the other client's copy on that same platform.
TEST(Impulse, TwoClientsAgreeOnTheMovingPlatformABombLandedOn) {
  // A whole run of its own with the same level part in it. The two clients have different seeds
  // and share no state; the explosion event is all that passes from one to the other.
  struct Client {
    test::RunWorld run;
    std::vector<GameObject*> platforms;
    explicit Client(uint64_t seed) : run(seed) {}
    bool Build() {
      if (!run.StartRun()) return false;
      run.pm()->DontAllowInput = true;
      World& w = run.world();
      const Vector3 me = run.pm()->transform().position();
      World::Construction scope(w);
      GameObject* part = test::TestPart(w);
      part->transform().SetPosition({me.x + 6, me.y + 2, 0});
      // The platforms go from 0 to 4 and from 8 to 12 and are 3 wide. The first reaches 5.5 at
      // most and the second begins at 6.5 at least, so a bomb dropped over one cannot touch the
      // other.
      for (float x : {0.f, 8.f}) {
        GameObject* platform = w.CreateObject("MovingPlatform", &part->transform());
        platform->transform().SetLocalPosition({x, 0, 0});
        platform->AddComponent<BoxCollider2D>()->SetSize({3, 0.3f});
        MovingPlatformDef def;
        def.from = {x, 0};
        def.to = {x + 4, 0};
        def.period = 3;
        DressMovingPlatform(w, *platform, def);
        platforms.push_back(platform);
      }
      run.Frames(1);
      return true;
    }
    impulse* Bomb(Vector3 at, bool mine) {
      GameObject* o = run.world().Instantiate("Impulse", at);
      auto* bomb = o ? o->GetComponent<impulse>() : nullptr;
      if (!bomb) return nullptr;
      bomb->mr = run.hub();
      bomb->ImpulseOwner = run.pm()->GetComponent<PlayerReferences>();
      bomb->IsMine = mine;
      return bomb;
    }
  };
  Client owner(1), other(2);
  ASSERT_TRUE(owner.Build());
  ASSERT_TRUE(other.Build());

  // Empty until the owner's bomb reports its landing. The event is copied, since it is used after
  // the listener has returned.
  std::optional<RoomEvent> sent;
  owner.run.world().GetSystem<RoomService>()->AddEventListener(owner.run.hub(), [&](const RoomEvent& e) {
    if (e.code == net::ImpulseExplode::Code) sent = e;
  });
  // The second platform is chosen because a client that simply took the first one would be found
  // out.
  impulse* bomb = owner.Bomb(owner.platforms[1]->transform().position() + Vector3{0, 1.2f, 0}, true);
  ASSERT_NE(bomb, nullptr);
  ASSERT_TRUE(owner.run.tw().StepUntil([&] { return sent.has_value(); }, 180)) << "it lands and says so";
  EXPECT_EQ(bomb->transform().parent(), &owner.platforms[1]->transform());

  // The copy starts high above the wrong platform, so ending up on the second one can only be the
  // work of the event.
  impulse* copy = other.Bomb(other.platforms[0]->transform().position() + Vector3{0, 5, 0}, false);
  ASSERT_NE(copy, nullptr);
  copy->OnRoomEvent(*sent);
  EXPECT_EQ(copy->transform().parent(), &other.platforms[1]->transform()) << "the same platform on both clients";
  // Positions are compared relative to the platforms: the worlds have run for different times, so
  // their platforms need not stand at the same place.
  EXPECT_NEAR(copy->transform().localPosition().x, bomb->transform().localPosition().x, 1e-4f);
}


// An egg in an egg spot goes into the pockets when the device copy of the incubator inventory has
// room; with all six slots taken it says so once and stays in the level.
TEST(EggSpots, AnEggIsCollectedIntoThePocketsOnlyWhileTheInventoryHasRoom) {
  struct Case {
    int takenSlots;
    const char* message;
    int pockets;
    bool eggStays;
  };
  for (const Case& c : {Case{6, "Full incubator!", 0, true}, Case{5, "Egg collected!", 1, false}}) {
    test::RunWorld run;
    ASSERT_TRUE(run.StartRun());
    KeyValueStore& store = run.world().store();
    // Slots count from 1, and "none" marks an empty one. With six taken there is no room, with
    // five the last slot is free.
    for (int k = 1; k <= 6; ++k) store.SetString(keys::IncubatorInventory(k), k <= c.takenSlots ? "Grassland Egg" : "none");
    run.pm()->DontAllowInput = true;
    GameObject* spot = nullptr;
    {
      World::Construction scope(run.world());
      spot = run.world().CreateObject("EggSpot", &test::TestPart(run.world())->transform());
      spot->transform().SetPosition(run.pm()->transform().position() + Vector3{0.1f, 0, 0});
      BuildEggSpot(run.world(), *spot);
    }
    run.Frames(1);
    spot->GetComponent<CreateRandomItem>()->SpawnFromExternal(100);
    run.Frames(20);
    // A collected egg is switched off but still there, so the search has to take in inactive
    // objects.
    auto* egg = spot->GetComponentInChildren<CollectableEgg>(true);
    ASSERT_TRUE(egg) << c.takenSlots;
    const auto& said = run.hub()->multiplayerUI->Messages;
    // The egg lies within reach for 20 frames, and yet the message may be there just once, not
    // once a frame.
    EXPECT_EQ(std::count(said.begin(), said.end(), std::string(c.message)), 1) << c.takenSlots;
    // The default of 0 stands for a key never written, as when the egg was refused.
    EXPECT_EQ(store.GetInt(keys::EGGS_IN_POCKETS, 0), c.pockets) << c.takenSlots;
    EXPECT_EQ(egg->gameObject().activeSelf(), c.eggStays) << c.takenSlots;
  }
}

}  // namespace
}  // namespace zv
