// The movement controller on the real character in the run scene, with scripted keyboard input.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "commerce/AdStart.h"
#include "platform/Audio.h"
#include "core/DeviceKeys.h"
#include "core/ScoreManager.h"
#include "core/SliderJoystick.h"
#include "core/CountdownTimer.h"
#include "economy/IncubatorManager.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "tests/character/RunWorld.h"
#include "world/LevelGeneratorN.h"
#include "world/PhysicsLayers.h"

namespace zv {
namespace {

using test::RunWorld;

// Frames from a tap of Space until the character stands again, on a fresh run.
int FramesToLanding(int maxFrames = 120) {
  RunWorld run;
  // Callers get -1 when the run never starts; the check that the jump lasts more than 15 frames
  // catches that too.
  if (!run.StartRun()) return -1;
  run.Tap(KeyCode::Space);
  // Starts at 1 because Tap has already stepped one frame. A character that never lands gives
  // maxFrames.
  int f = 1;
  while (!run.pm()->m_Grounded && f < maxFrames) {
    run.Frames(1);
    ++f;
  }
  return f;
}

// Presses Space `before` frames ahead of the landing of a first jump and reports whether the
// character jumped again right after landing.
bool JumpsAgainWhenPressedBeforeLanding(int before) {
  // Measured in a world of its own with the same default seed, so the run below should land on the
  // same frame.
  const int landing = FramesToLanding();
  RunWorld run;
  EXPECT_TRUE(run.StartRun());
  run.Tap(KeyCode::Space);
  // The first Tap took one frame. With a landing at frame 40 and `before` at 6, this steps 33
  // more, so 34 have passed and 6 are left.
  run.Frames(landing - 1 - before);
  run.Tap(KeyCode::Space);
  // Until a little after the landing: a second jump shows as a fresh upward speed.
  for (int i = 0; i < before + 6; ++i) {
    // The second Tap also took a frame, so at i = before - 1 the expected landing frame is
    // reached. Earlier frames are ignored, because upward speed there would still belong to the
    // first flight.
    if (run.pm()->m_Grounded == false && run.body()->velocity().y > 4 && i >= before - 1) return true;
    run.Frames(1);
  }
  return false;
}

TEST(PlayerMovementJump, BufferedPressFiresOnLandingOnlyWithinTheBuffer) {
  const int landing = FramesToLanding();
  ASSERT_GT(landing, 15) << "the jump is too short to test the buffer";
  // 0.1 s before landing is inside the 0.15 s buffer; 0.3 s before is not, and is dropped.
  EXPECT_TRUE(JumpsAgainWhenPressedBeforeLanding(6));
  EXPECT_FALSE(JumpsAgainWhenPressedBeforeLanding(18));
}

TEST(PlayerMovementJump, HeldJumpNeverDoubleJumpsButReleaseAndPressDoesOncePerFlight) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerMovement& pm = *run.pm();
  // Allowed from the start, so that a held key wrongly read as a second press would show up as a
  // double jump.
  pm.MayDoubleJump = true;
  // A jump shows as the body thrown upward within one frame (a landing only stops the fall).
  int jumps = 0;
  float maxUp = 0;
  auto frame = [&] {
    float before = run.body()->velocity().y;
    run.Frames(1);
    float after = run.body()->velocity().y;
    // Both conditions are needed. A landing that takes the speed from -6 to 0 gains 6 but does not
    // end above 4; a climb slowing from 6 to 5.8 is above 4 but gains nothing.
    if (after > 4 && after - before > 3) ++jumps;
    maxUp = std::max(maxUp, after);
  };
  // Used in place of RunWorld's Tap so that the frame of the press also goes through the jump
  // counter.
  auto tap = [&] {
    run.input().Press(KeyCode::Space);
    frame();
    run.input().Release(KeyCode::Space);
  };

  // Held from take-off to landing: the ground jump only.
  run.input().Press(KeyCode::Space);
  // One frame has to pass before the loop, since the character still stands when the key goes down
  // and the loop would end at once.
  frame();
  for (int i = 0; i < 200 && !pm.m_Grounded; ++i) frame();
  ASSERT_TRUE(pm.m_Grounded);
  run.input().Release(KeyCode::Space);
  run.Frames(3);
  EXPECT_EQ(jumps, 1);
  EXPECT_FALSE(pm.DoubleJumpUsed);
  // A double jump throws the body up at about 7, as checked further down, so staying below 7 is a
  // second sign that none happened.
  EXPECT_LT(maxUp, 7.f);

  // Tap, tap again in the air once the buffer has closed, then once more in the same flight.
  jumps = 0;
  tap();
  // With the frame of the tap this makes 14 frames, about 0.23 s at 60 frames per second and so
  // past the 0.15 s buffer. The next press is then a new one in the air.
  for (int i = 0; i < 13; ++i) frame();
  ASSERT_FALSE(pm.m_Grounded);
  tap();
  EXPECT_TRUE(pm.DoubleJumpUsed);
  EXPECT_NEAR(run.body()->velocity().y, 7.f, 0.5f);
  for (int i = 0; i < 12; ++i) frame();
  // If the character had landed by now, the third tap would be an ordinary ground jump and the
  // count below would prove nothing.
  ASSERT_FALSE(pm.m_Grounded);
  tap();
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(jumps, 2) << "the ground jump and one double jump";
}

TEST(PlayerMovementJump, HoldingJumpRisesHigherAndDismissesTheHint) {
  // Each call builds its own world, so the hint stored as learnt by one run cannot leak into the
  // other. The results are copied out before that world goes away.
  auto apex = [](bool hold) {
    RunWorld run;
    EXPECT_TRUE(run.StartRun());
    run.input().Press(KeyCode::Space);
    // In the hold case the key stays down for all the frames measured; in the tap case it is up
    // again after one.
    if (!hold) {
      run.Frames(1);
      run.input().Release(KeyCode::Space);
    }
    float top = 0;
    for (int i = 0; i < 60; ++i) {
      run.Frames(1);
      top = std::max(top, run.pm()->transform().position().y);
    }
    int stored = run.world().store().GetInt(keys::DidJumpHold, 0);
    bool hintShown = run.hub()->JumpHoldText->activeSelf();
    return std::tuple{top, stored, hintShown};
  };
  auto [tapTop, tapStored, tapHint] = apex(false);
  auto [holdTop, holdStored, holdHint] = apex(true);
  EXPECT_GT(holdTop, tapTop + 0.2f);
  EXPECT_EQ(tapStored, 0);
  EXPECT_TRUE(tapHint);
  EXPECT_EQ(holdStored, 1);
  EXPECT_FALSE(holdHint);
}

// A player who only taps still sees the jump-hold hint go: it is help for the start of a run.
TEST(PlayerMovementJump, TheJumpHoldHintLeavesAfterAFewSecondsOfRunningAndComesBackNextRun) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  GameObject* hint = run.hub()->JumpHoldText.Get();
  ASSERT_TRUE(hint->activeSelf());
  // Together the two checks put the hint's end between 5 and 11 seconds after the start, without
  // fixing the exact moment.
  run.tw().RunFor(5);
  EXPECT_TRUE(hint->activeSelf()) << "still there a few seconds in";
  run.tw().RunFor(6);
  EXPECT_FALSE(hint->activeSelf());
  EXPECT_EQ(run.world().store().GetInt(keys::DidJumpHold, 0), 0) << "not learnt: the next run shows it again";
}

// The sound-effects setting silences every effect, also those played on the character's own source
// (the ground jump) and on the countdown's; the music plays on.
TEST(PlayerMovementJump, SoundEffectsOffSilenceTheJumpAndEveryOtherEffect) {
  // The pass with effects on is the control: it shows that the same steps do make sounds, so
  // silence in the other pass comes from the setting.
  for (bool on : {true, false}) {
    RunWorld run;
    KeyValueStore& store = run.world().store();
    // Stored before the first frame is stepped, so the run starts with these values.
    store.SetInt(keys::Music, 1);
    store.SetInt(keys::SoundEffekt, on ? 1 : 0);
    Audio& audio = Audio::Of(run.world());
    // `effects` collects every clip that has a voice outside the music group, `heard` only those
    // with a gain above zero. A silenced effect still has a voice, which is why the checks on
    // `effects` hold in both passes.
    std::set<std::string> effects, heard;
    auto listen = [&] {
      for (const AudioVoiceInfo& v : audio.Voices()) {
        if (v.group == kMusicGroup) continue;
        effects.insert(v.clip);
        if (v.gain > 0) heard.insert(v.clip);
      }
    };
    // Waits for the same state as StartRun, but frame by frame, so that short sounds during the
    // start are not missed.
    for (int i = 0; i < 600 && !(run.hub() && run.hub()->GameStarted && run.pm() && run.pm()->m_Grounded); ++i) {
      run.Frames(1);
      listen();
    }
    ASSERT_EQ(run.hub()->SoundEffectsEnabled, on);
    run.Tap(KeyCode::Space);
    listen();
    // The countdown as a continued run brings it back.
    auto* countdown = run.world().FindObjectOfType<CountdownTimer>(true);
    ASSERT_NE(countdown, nullptr);
    countdown->gameObject().SetActive(true);
    countdown->StartCountdown();
    // Six seconds at 60 frames per second, listening after each frame.
    for (int i = 0; i < 60 * 6; ++i) {
      run.Frames(1);
      listen();
    }
    EXPECT_TRUE(effects.count("jumpSound")) << "the ground jump sounds on the character's source";
    EXPECT_TRUE(effects.count("countdownSound")) << "the countdown counts down";
    if (on) {
      EXPECT_EQ(heard, effects);
    } else {
      // The streamed part is evaluated only when the check fails, so begin() is never dereferenced
      // on an empty set.
      EXPECT_TRUE(heard.empty()) << *heard.begin();
    }
  }
}

TEST(PlayerMovementInput, LeftAndRightTogetherGoLeftOrRightWhenInverted) {
  // Left wins when both keys are down, and inverting flips the result afterwards: both keys give
  // -1, or 1 when inverted.
  struct Case {
    bool left, right, inverted;
    float expected;
  };
  const Case cases[] = {
      {true, false, false, -1}, {false, true, false, 1}, {true, true, false, -1}, {false, false, false, 0},
      {true, false, true, 1},   {false, true, true, -1}, {true, true, true, 1},
  };
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  for (const Case& c : cases) {
    run.pm()->InverteControls = c.inverted;
    if (c.left) run.input().Press(KeyCode::A);
    // Left uses a letter key and right an arrow key, so both key sets are covered and can be
    // mixed.
    if (c.right) run.input().Press(KeyCode::RightArrow);
    run.Frames(1);
    EXPECT_EQ(run.pm()->movespeed, c.expected)
        << "left " << c.left << " right " << c.right << " inverted " << c.inverted;
    // Without the release and the extra frame, a key from this case would still count in the next
    // one.
    run.input().ReleaseAll();
    run.Frames(1);
  }
}

TEST(PlayerMovementInput, SliderJoystickRoundsToTenthsAndRaisesOddOnes) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MainReferences& hub = *run.hub();
  hub.IsMobile = true;
  hub.JoystickIsSlider = true;
  SliderJoystick* stick = hub.JoystickSlider();
  ASSERT_NE(stick, nullptr);

  stick->SetHorizontal(0.3f);
  run.Frames(1);
  EXPECT_EQ(run.pm()->movespeed, 1.f) << "0.3 runs right at full speed";
  // The log shows the rounded stick value: 0.3 is three tenths, which is odd and so goes up to
  // 0.4. The speed itself is still a full 1.
  EXPECT_TRUE(run.world().log().Contains("movement: 0.4"));
  stick->SetHorizontal(-0.04f);
  run.Frames(1);
  EXPECT_EQ(run.pm()->movespeed, 0.f) << "-0.04 rounds to 0 and stops";

  // Halves go to the even tenth, odd tenths go up one; negative values keep their odd tenth.
  EXPECT_FLOAT_EQ(PlayerMovement::SliderValue(0.25f, false), 0.2f);
  EXPECT_FLOAT_EQ(PlayerMovement::SliderValue(0.15f, false), 0.2f);
  EXPECT_FLOAT_EQ(PlayerMovement::SliderValue(0.5f, false), 0.6f);
  EXPECT_FLOAT_EQ(PlayerMovement::SliderValue(-0.3f, false), -0.3f);
  // Inverting comes last: 0.3 is raised to 0.4 and then negated. Negating first would give -0.3,
  // as negative values are not raised.
  EXPECT_FLOAT_EQ(PlayerMovement::SliderValue(0.3f, true), -0.4f);
}

TEST(PlayerMovementInput, OnIceTheSpeedDecaysByTheDivisorAndSnapsToZero) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerMovement& pm = *run.pm();
  pm.IsOnIce = true;
  run.input().Press(KeyCode::D);
  run.Frames(3);
  ASSERT_EQ(pm.movespeed, 1.f);
  run.input().Release(KeyCode::D);
  const float dt = float(run.tw().FrameTime());
  // Repeats the controller's formula for one frame. With a Slide of 1 at 60 frames per second the
  // divisor would be 1.33, and the speed would go 1, 0.75, 0.5625 and so on, reaching zero on
  // frame 17.
  const float divisor = pm.Slide * dt * 20 + 1;  // standing
  float expected = 1;
  int frames = 0;
  // The limit ends the loop even if the divisor were 1 and the speed never fell.
  while (expected != 0 && frames < 100) {
    run.Frames(1);
    ++frames;
    // The divisor above holds only for a standing character, so leaving the ground would make the
    // expected values meaningless.
    ASSERT_TRUE(pm.m_Grounded);
    expected /= divisor;
    if (std::fabs(expected) < 0.01f) expected = 0;
    ASSERT_NEAR(pm.movespeed, expected, 1e-5f) << "frame " << frames;
  }
  EXPECT_EQ(pm.movespeed, 0.f);
  EXPECT_GT(frames, 5) << "the speed slides out, it does not stop at once";
}

TEST(PlayerMovementInput, RunningMovesRightAtTheRunSpeedAndFacesTheWay) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  const float x0 = run.pm()->transform().position().x;
  run.input().Press(KeyCode::D);
  run.tw().RunFor(2);
  const float x1 = run.pm()->transform().position().x;
  // Two seconds should cover about 5 units. The tolerance allows 0.3 units over the whole
  // distance.
  EXPECT_NEAR((x1 - x0) / 2, 2.5f, 0.15f) << "full input runs 2.5 units per second";
  EXPECT_TRUE(run.pm()->m_FacingRight);
  run.input().Release(KeyCode::D);
  run.input().Press(KeyCode::A);
  run.Frames(3);
  EXPECT_FALSE(run.pm()->m_FacingRight);
  // Facing left is a mirrored x scale on the character. The plate is mirrored as well, and the two
  // cancel out.
  EXPECT_LT(run.pm()->transform().localScale().x, 0);
  auto& plate = run.pm()->GetComponent<PlayerReferences>()->PlayerCanvas->transform();
  EXPECT_LT(plate.localScale().x, 0) << "the name plate turns back so it stays readable";
  // ... and keeps its size: a plate at scale 1 is a hundred times too big and hides the race.
  EXPECT_FLOAT_EQ(std::abs(plate.localScale().x), 0.01f);
  EXPECT_FLOAT_EQ(plate.localScale().y, 0.01f);
}

TEST(PlayerMovementInput, RunsFromTheStartLandOntoTheFirstLevelPart) {
  RunWorld run(1, false, false);  // the generated level: the start land ends at x = 3
  // Right is held from the first moment, as an eager player (or the bot) does.
  ASSERT_TRUE(run.tw().StepUntil([&] { return run.hub() && run.hub()->GameStarted; }, 60));
  // Pressed as soon as the game starts; StartRun would first wait until the character stands.
  run.input().Press(KeyCode::RightArrow);
  run.tw().RunFor(2.5);
  // At 2.5 units per second this is about 6 units of running, and x = 4 is one unit past the
  // joint, so a character stuck there fails.
  EXPECT_GT(run.pm()->transform().position().x, 4.f) << "caught where the two pieces of ground meet";
}

TEST(PlayerMovementInput, CrouchSwitchesTheRiderColliderAndALowCeilingKeepsIt) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  PlayerMovement& pm = *run.pm();
  Collider2D* rider = pm.m_CrouchDisableCollider.Get();
  ASSERT_NE(rider, nullptr);
  std::vector<bool> events;
  pm.OnCrouchEvent.AddListener([&](bool on) { events.push_back(on); });

  run.input().Press(KeyCode::S);
  run.Frames(2);
  EXPECT_FALSE(rider->enabled());
  run.input().Release(KeyCode::S);
  run.Frames(2);
  EXPECT_TRUE(rider->enabled());
  // One event per change: the key was down for two frames but reported only once.
  EXPECT_EQ(events, (std::vector<bool>{true, false}));

  // A ceiling over the head keeps the character down without the key.
  GameObject* ceiling = run.world().CreateObject("Ceiling");
  ceiling->SetLayer(layers::Platforms);
  // The box is 0.2 high and centred 0.15 above the check point, so its lower edge is 0.05 above
  // it.
  ceiling->transform().SetPosition(pm.m_CeilingCheck->transform().position() + Vector3{0, 0.15f, 0});
  ceiling->AddComponent<BoxCollider2D>()->SetSize({2, 0.2f});
  run.Frames(2);
  EXPECT_FALSE(rider->enabled());
  run.world().Destroy(ceiling);
  run.Frames(2);
  EXPECT_TRUE(rider->enabled());
}

TEST(PlayerMovementDeath, AFallBelowMinusSixKillsOnceAndEndsTheRun) {
  RunWorld run(1, false, false);  // the generated level, whose comets the death stops
  ASSERT_TRUE(run.StartRun());
  MainReferences& hub = *run.hub();
  ASSERT_TRUE(hub.LevelGenerator);
  // Eight points make one emerald: 87 / 8 is 10 with a rest of 7. With the 5 already stored, the
  // total has to be 15.
  hub.scoreManager->emeraldRun = 10 * 8 + 7;  // ten whole emeralds and a fraction
  run.world().store().SetInt(keys::emeraldTotal, 5);
  // Behind the start land, where there is no ground.
  run.pm()->transform().SetPosition({-10, 1, 0});
  ASSERT_TRUE(run.tw().StepUntil([&] { return hub.deathGUI->activeSelf(); }, 300));
  // Extra frames after the death screen give a repeated death time to show: a second payout would
  // make the total 25, and the sounds and the run would be counted twice.
  run.Frames(30);

  PlayerMovement& pm = *run.pm();
  EXPECT_EQ(pm.DeathReason, PlayerMovement::kFall);
  EXPECT_FALSE(pm.isAlive);
  EXPECT_EQ(run.world().time().timeScale, 0);
  EXPECT_EQ(run.body()->bodyType(), RigidbodyType2D::Static);
  EXPECT_FALSE(hub.LevelGenerator->SpawnComets);
  EXPECT_FALSE(hub.Zone->activeSelf());
  EXPECT_EQ(run.world().store().GetInt(keys::emeraldTotal, 0), 15) << "paid once, whole emeralds";
  EXPECT_TRUE(run.world().log().Contains("ad not ready or 0 emeralds")) << "the death asks the ad buttons";
  EXPECT_EQ(run.world().Instance<IncubatorManager>()->RunsAdded, 1);
  Audio& audio = Audio::Of(run.world());
  EXPECT_EQ(audio.PlayCount("fallSound"), 1u);
  EXPECT_EQ(audio.PlayCount("dieSound"), 1u);
}

TEST(PlayerMovementDeath, PlayAgainReloadsTheRunAtNormalSpeed) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  // The flat test ground ends at kGroundEnd, so the character falls here.
  run.pm()->transform().SetPosition({kGroundEnd + 3, 1, 0});
  ASSERT_TRUE(run.tw().StepUntil([&] { return run.hub()->deathGUI->activeSelf(); }, 300));
  // Kept only to compare addresses. The reload replaces this object, so it must not be read
  // through the pointer afterwards.
  GameObject* old = &run.pm()->gameObject();
  run.hub()->deathContinue();
  // Checked before any further frame, since death left the time scale at 0 and the new run must
  // not start frozen.
  EXPECT_EQ(run.world().time().timeScale, 1);
  ASSERT_TRUE(run.tw().StepUntil([&] { return run.pm() && &run.pm()->gameObject() != old; }, 120));
  EXPECT_TRUE(run.StartRun());
  EXPECT_TRUE(run.pm()->isAlive);
  EXPECT_FALSE(run.hub()->deathGUI->activeSelf());
}

// A lava trigger under the character: death by lava unless a bubble protects it.
TEST(PlayerMovementDeath, LavaKillsUnlessABubbleIsHeldOrActive) {
  struct Case {
    const char* what;
    // Item 8 is the bubble and -1 means no item held.
    int heldItem;
    bool bubbleActive;
    bool dies;
  };
  for (const Case& c : {Case{"no bubble", -1, false, true}, Case{"bubble held", 8, false, false},
                        Case{"bubble active", -1, true, false}}) {
    RunWorld run;
    ASSERT_TRUE(run.StartRun());
    MainReferences& hub = *run.hub();
    PlayerReferences& refs = *run.pm()->GetComponent<PlayerReferences>();
    hub.multiplayerUI->CurrentItem = c.heldItem;
    refs.AllCollectableItems[PlayerReferences::kBubble].ItemActive = c.bubbleActive;
    GameObject* lava = run.world().CreateObject("Lava");
    lava->SetTag("Lava");
    lava->transform().SetPosition(run.pm()->transform().position());
    auto* box = lava->AddComponent<BoxCollider2D>();
    box->SetSize({2, 2});
    // As a trigger the box reports the overlap without pushing the character out of it.
    box->SetIsTrigger(true);
    run.Frames(40);
    EXPECT_EQ(run.pm()->isAlive, !c.dies) << c.what;
    if (c.dies) {
      EXPECT_EQ(run.pm()->DeathReason, PlayerMovement::kLava);
      EXPECT_TRUE(hub.IsInLava);
      EXPECT_EQ(run.pm()->gameObject().layer(), layers::DeadPlayer);
      EXPECT_EQ(refs.AllSprites[0]->sortingLayerName, "Background");
    } else {
      EXPECT_EQ(run.pm()->DeathReason, 0) << c.what;
    }
    if (c.heldItem == 8) {
      // Being saved by a held bubble costs it: the slot goes back to -1 and one use is counted.
      // The case with an active bubble has nothing in the slot to use up.
      EXPECT_EQ(hub.multiplayerUI->CurrentItem, -1) << "the held bubble is used up";
      EXPECT_EQ(refs.BubblesUsed, 1);
    }
  }
}

TEST(PlayerMovementDeath, TheDeathMessageTableHasBothTextsOfEachCause) {
  const std::string name = "Rex";
  const float at = 10.3f;  // 25.75 m, shown truncated as 25
  // The row for a cause is at cause - 1, since causes start at 1.
  const std::vector<std::set<std::string>> expected = {
      {"Rex forgot his Parachute (25m)", "Rex fell off a cliff (25m)"},
      {"Rex cought a Comet with his face (25m)", "Rex loves eating Comets (25m)"},
      {"Rex took a bath in Lava (25m)", "Rex dipped his toe into Lava (25m)"},
      {"Rex was to slow for the Zone (25m)", "Rex got devoured by the Zone (25m)"},
      {"Rex was poked by a Cactus (25m)", "Rex tried to hug a Cactus (25m)"},
      {"Rex turned into a Flytrap snack (25m)", "\"Rex tastes delicious\"- Flytrap(25m)"},
  };
  Random random(7);
  for (size_t cause = 1; cause <= expected.size(); ++cause) {
    std::set<std::string> seen;
    // Each call picks one of two texts at random. With 64 draws from a fixed seed both turn up and
    // the result repeats, and comparing whole sets also rejects any third text.
    for (int i = 0; i < 64; ++i) seen.insert(PlayerMovement::DeathMessage(uint8_t(cause), at, name, random));
    EXPECT_EQ(seen, expected[cause - 1]) << "cause " << cause;
  }
  // Causes outside 1 to 6 give an empty message and not an error; 0 and 7 are the values just past
  // each end.
  EXPECT_EQ(PlayerMovement::DeathMessage(0, at, name, random), "");
  EXPECT_EQ(PlayerMovement::DeathMessage(7, at, name, random), "");
}

TEST(PlayerMovementDeath, DieAnmMarksTheProfileAndShowsTheMessage) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  MainReferences& hub = *run.hub();
  PlayerMovement& pm = *run.pm();
  ASSERT_FALSE(hub.playerProfiles.empty());
  // Set to true first, so that the false below must come from DieAnm.
  hub.playerProfiles[0].Alive = true;
  pm.DieAnm(PlayerMovement::kZone, 4.0f);
  EXPECT_FALSE(hub.playerProfiles[0].Alive);
  EXPECT_FALSE(pm.isAlive);
  EXPECT_EQ(pm.DeathReason, PlayerMovement::kZone);
  ASSERT_EQ(hub.multiplayerUI->Messages.size(), 1u);
  const std::string& m = hub.multiplayerUI->Messages[0];
  // Position 4 times 2.5 gives the 10 m. The choice between the two texts is not controlled here,
  // so either is accepted.
  EXPECT_TRUE(m == "Player was to slow for the Zone (10m)" || m == "Player got devoured by the Zone (10m)") << m;
}

}  // namespace
}  // namespace zv
