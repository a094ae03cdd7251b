// The run's HUD controls and the background: countdown, pause, arrows, music, banner rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CountdownTimer.h"
#include "core/DeviceKeys.h"
#include "core/JoystickArrows.h"
#include "core/MainReferences.h"
#include "core/ButtonBehaviours.h"
#include "core/pause.h"
#include "frontend/MenuNavigation.h"
#include "platform/Audio.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "tests/character/RunWorld.h"
#include "tests/testkit/TestWorld.h"
#include "world/BackgroundLoop.h"

namespace zv {
namespace {

TEST(Countdown, FromThreeShowsTwoAndOneThenGoAndNeverThree) {
  test::TestWorld tw;
  World& w = tw.world();
  GameObject* obj = w.CreateObject("Countdown");
  obj->AddComponent<RectTransform>();
  GameObject* go = w.CreateObject("CountdownGO", &obj->transform());
  go->AddComponent<RectTransform>();
  auto* timer = obj->AddComponent<CountdownTimer>();
  timer->CountdownStartTime = 3;
  timer->CountdownGO = go;
  timer->CountdownNumber = go->AddComponent<Image>();
  timer->numbers = {Sprite::File("go"), Sprite::File("1"), Sprite::File("2"), Sprite::File("3")};
  go->SetActive(false);
  int gone = 0;
  timer->goEvent.AddListener([&] { ++gone; });

  // What shows at each half second: "" while the picture is hidden.
  std::vector<std::string> shown;
  tw.RunFor(0.1, true);  // samples off the second boundaries
  for (int half = 0; half < 10; ++half) {
    tw.RunFor(0.5, true);
    shown.push_back(go->activeSelf() ? timer->CountdownNumber->sprite.path : "");
  }
  const std::vector<std::string> expected = {"", "2", "2", "1", "1", "go", "go", "", "", ""};
  EXPECT_EQ(shown, expected) << "digits at 1 s and 2 s, go at 3 s, hidden 1 s later";
  EXPECT_EQ(gone, 1);
  EXPECT_FALSE(timer->timerIsRunning);
}

struct Arrows {
  test::TestWorld tw;
  MainReferences* hub;
  JoystickArrows *left, *right;
  PointerEventData e;
  Arrows() {
    hub = tw->CreateObject("References")->AddComponent<MainReferences>();
    auto make = [&](const char* name, bool isLeft) {
      GameObject* o = tw->CreateObject(name);
      auto* a = o->AddComponent<JoystickArrows>();
      a->mr = hub;
      a->IsLeftArrow = isLeft;
      return a;
    };
    left = make("LeftArrow", true);
    right = make("RightArrow", false);
    hub->LeftArrow = &left->gameObject();
    hub->RightArrow = &right->gameObject();
    tw.StepFrames(1);
  }
};

TEST(JoystickArrows, AFingerSlidingFromLeftToRightMovesRightAndLiftingReleasesBoth) {
  Arrows a;
  a.left->OnPointerDown(a.e);
  EXPECT_EQ(a.left->Force, -1);
  EXPECT_FLOAT_EQ(a.left->transform().localScale().x, 0.8f);
  a.right->OnPointerEnter(a.e);
  EXPECT_EQ(a.right->Force, 1);
  EXPECT_EQ(a.left->Force, 0);
  EXPECT_FLOAT_EQ(a.left->transform().localScale().x, 1);
  // The lift is reported to the arrow first touched; the other must not keep running.
  a.left->OnPointerUp(a.e);
  EXPECT_EQ(a.right->Force, 0);
  EXPECT_FLOAT_EQ(a.right->transform().localScale().x, 1);
}

TEST(JoystickArrows, AMouseHoveringWithoutAPressDoesNothing) {
  Arrows a;
  a.right->OnPointerEnter(a.e);
  EXPECT_EQ(a.right->Force, 0);
}

TEST(SpecialButtons, MusicOffIsSilentWhateverIsStoredAndOnRestoresTheStoredVolume) {
  test::TestWorld tw;
  tw->store().SetInt(keys::MusicVolume, -12);
  auto* sb = tw->CreateObject("Buttons")->AddComponent<SpecialButtonBehaviours>();
  tw.StepFrames(1);
  float db = 0;
  sb->ToggleMusic(false);
  ASSERT_TRUE(Audio::Of(tw.world()).mixer().GetFloat("MusicVolume", db));
  EXPECT_FLOAT_EQ(db, -80);
  sb->ToggleMusic(true);
  Audio::Of(tw.world()).mixer().GetFloat("MusicVolume", db);
  EXPECT_FLOAT_EQ(db, -12);
}

TEST(SpecialButtons, ResetForgetsTheDeviceAndRemembersTheLogout) {
  test::TestWorld tw;
  tw->store().SetInt(keys::emeraldTotal, 50);
  auto* sb = tw->CreateObject("Buttons")->AddComponent<SpecialButtonBehaviours>();
  tw.StepFrames(1);
  sb->OnClickLogout();
  EXPECT_FALSE(tw->store().HasKey(keys::emeraldTotal));
  EXPECT_EQ(tw->store().GetInt(keys::ClickedLogout, 0), 1);
}

// --- in the run scene ---

pause* PauseOf(MainReferences* hub) { return hub->pauseButton->transform().parent()->gameObject().GetComponentInChildren<pause>(); }

TEST(Pause, ASinglePlayerRunStopsAndResumesWithTheMenuAndEscape) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  pause* p = PauseOf(run.hub());
  ASSERT_NE(p, nullptr);
  p->TogglePauseN();
  EXPECT_EQ(run.world().time().timeScale, 0);
  EXPECT_TRUE(p->pauseGUI->activeSelf());
  EXPECT_FALSE(run.hub()->pauseButton->activeSelf());
  run.input().Press(KeyCode::Escape);
  run.Frames(1);
  run.input().Release(KeyCode::Escape);
  EXPECT_EQ(run.world().time().timeScale, 1);
  EXPECT_FALSE(p->pauseGUI->activeSelf());
  EXPECT_TRUE(run.hub()->pauseButton->activeSelf());
}

// The menus' keys are the run's keys too: while the run is played they move no focus and press
// nothing; the pause menu and the death panel take them as any menu does.
TEST(Pause, TheMenuKeysLeaveThePlayAloneAndWorkInThePauseMenuAndOnTheDeathPanel) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  auto& nav = run.world().Instance<MenuNavigation>();
  ASSERT_TRUE(nav);
  for (KeyCode k : {KeyCode::RightArrow, KeyCode::DownArrow, KeyCode::Tab, KeyCode::Space, KeyCode::Return}) {
    run.Tap(k);
    run.Frames(1);
  }
  EXPECT_FALSE(nav->focusShown()) << (nav->focused() ? nav->focused()->name() : "");
  EXPECT_EQ(run.world().time().timeScale, 1) << "the pause button is not pressed by Enter";
  pause* p = PauseOf(run.hub());
  ASSERT_NE(p, nullptr);

  p->TogglePauseN();
  run.Tap(KeyCode::DownArrow);
  run.Frames(1);
  ASSERT_TRUE(nav->focusShown());
  EXPECT_EQ(nav->focused()->name(), "ResumeButton");
  run.Tap(KeyCode::Return);
  run.Frames(1);
  EXPECT_FALSE(p->pauseGUI->activeSelf());
  EXPECT_EQ(run.world().time().timeScale, 1);

  run.hub()->deathGUI->SetActive(true);
  run.Frames(2);
  run.Tap(KeyCode::DownArrow);
  run.Frames(1);
  ASSERT_TRUE(nav->focused());
  EXPECT_EQ(nav->focused()->name(), "MenuButton") << "down from Play again";
}

TEST(Pause, InARaceTheMenuOpensButTheTimeRunsOn) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  pause* p = PauseOf(run.hub());
  auto* rooms = run.world().GetSystem<RoomService>();
  ASSERT_NE(rooms, nullptr);
  rooms->SetOfflineMode(false);
  ASSERT_FALSE(rooms->OfflineMode());
  p->TogglePauseN();
  EXPECT_TRUE(p->pauseGUI->activeSelf());
  EXPECT_EQ(run.world().time().timeScale, 1);
}

struct GeneratedRun {
  test::RunWorld run{1, false, false};
  BackgroundLoop* loop = nullptr;
  bool Start() {
    if (!run.StartRun()) return false;
    loop = run.hub()->backgroundLoop.Get();
    // The character waits on the start land: these tests are about the background, not the level.
    run.body()->SetGravityScale(0);
    run.body()->SetBodyType(RigidbodyType2D::Kinematic);
    return loop && run.tw().StepUntil([&] { return loop->BeginBG != -1 && loop->CurrentUIStage != -1; }, 600);
  }
  double Now() { return run.world().GetSystem<RoomService>()->ServerTime(); }
};

TEST(BackgroundLoop, TheStartLandOfTheFirstBiomeIsShownAndTheMountainsHoldThreePieces) {
  GeneratedRun g;
  ASSERT_TRUE(g.Start());
  g.run.Frames(2);
  EXPECT_GE(g.loop->BackgroundFront.size(), 3u);
  EXPECT_FALSE(g.loop->BackgroundBack.empty());
  EXPECT_FALSE(g.loop->BackgroundOcean.empty());
  int shown = 0;
  for (auto& land : g.run.hub()->StartLands) shown += land && land->activeSelf();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(g.run.hub()->StartLands[size_t(g.loop->CurrentUIStage)]->activeSelf(), true);
}

// The start land's banner does not count for the 5 s spacing: a run entered with the clock well on
// (from the menu) shows the next biome's banner as soon as the character gets there.
TEST(BackgroundLoop, TheStartBannerHoldsNoBiomeBannerBack) {
  GeneratedRun g;
  ASSERT_TRUE(g.Start());
  g.run.tw().RunFor(6, true);
  g.run.world().LoadSceneNow("levelStart");
  ASSERT_TRUE(g.Start());
  const double started = g.Now();
  const int here = g.loop->CurrentUIStage;
  g.loop->CurrentUIStage = 99;  // as if the character had just come into another biome
  g.run.Frames(2);
  EXPECT_EQ(g.loop->CurrentUIStage, here) << "shown " << g.Now() - started << " s after the start";
}

TEST(BackgroundLoop, ABiomeChangeWithin5SecondsWaitsAndTheDeathPanelBlocksIt) {
  GeneratedRun g;
  ASSERT_TRUE(g.Start());
  const int here = g.loop->CurrentUIStage;
  // As if another biome's banner had just been shown: the one here waits its 5 s.
  g.loop->CurrentUIStage = 99;
  g.loop->BiomeChangedTime = g.Now();
  g.run.tw().RunFor(4.5, true);
  EXPECT_EQ(g.loop->CurrentUIStage, 99);
  g.run.tw().RunFor(1, true);
  EXPECT_EQ(g.loop->CurrentUIStage, here) << "shown once 5 s have passed";

  g.loop->CurrentUIStage = 99;
  g.loop->BiomeChangedTime = g.Now() - 10;
  g.run.hub()->deathGUI->SetActive(true);
  g.run.Frames(5);
  EXPECT_EQ(g.loop->CurrentUIStage, 99) << "no banner over the death panel";
}

}  // namespace
}  // namespace zv
