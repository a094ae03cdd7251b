// The loading manager's holds, the settings rules, the audio manager, the outlined font, colours,
// the window switcher, the settings tabs, the sign-in gate of the multiplayer button and the
// content check of the front end's texts.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/DeviceKeys.h"
#include "frontend/AudioManager.h"
#include "frontend/DisableWhenOffline.h"
#include "frontend/FontHandler.h"
#include "frontend/LoadingManager.h"
#include "frontend/LoadingScreenFeatures.h"
#include "frontend/MenuTexts.h"
#include "frontend/SettingsHandler.h"
#include "frontend/TabButton.h"
#include "frontend/TabGroup.h"
#include "frontend/TopMenu.h"
#include "frontend/ZidoveziColorCodes.h"
#include "platform/Audio.h"
#include "platform/UI.h"
#include "runtime/core/HeadlessApplication.h"
#include "tests/score/ScriptedBackend.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// A manager with a screen object, in a world with two empty scenes.
struct LoadingFixture : ::testing::Test {
  test::TestWorld tw;
  LoadingManager* lm = nullptr;
  void SetUp() override {
    tw->RegisterScene("A", [](World&) {});
    tw->RegisterScene("B", [](World&) {});
    // With "A" active from the start, the first request for "B" is a real change of scene, and a
    // further request for "B" is a reload of the scene already open.
    tw->LoadSceneNow("A");
    // The scope stays open until loadingScreen is assigned, so the manager is created and wired to
    // its screen object within one construction. Keep the assignment inside it.
    World::Construction scope(tw.world());
    GameObject* root = tw->CreateObject("LoadingManager");
    lm = root->AddComponent<LoadingManager>();
    lm->loadingScreen = tw->CreateObject("LoadingScreen", &root->transform());
  }
  // Real seconds from the request until the screen is hidden.
  double SecondsShown(const char* scene) {
    // Measured in real time from just before the request. The screen has to be up as soon as the
    // request returns, and a screen that stays up makes the bounded wait fail.
    const double start = tw->time().realtimeSinceStartup;
    lm->LoadLevelWithLoadingScreen(scene);
    EXPECT_TRUE(lm->LoadingScreenShown());
    EXPECT_TRUE(tw.StepUntil([&] { return !lm->LoadingScreenShown(); }, 600));
    return tw->time().realtimeSinceStartup - start;
  }
};

TEST_F(LoadingFixture, SwitchingHoldsTheScreenLongerThanReloading) {
  const double frame = tw.FrameTime();
  // The fixture starts in "A", so this call changes scene and is expected to hold for about 2.1
  // seconds. The same call below finds "B" already active and gets the shorter hold of about 0.7.
  // Four frames of slack cover the stepping, since the screen can be hidden just at a frame.
  const double other = SecondsShown("B");
  EXPECT_EQ(tw->ActiveSceneName(), "B");
  EXPECT_GE(other, 2.1);
  EXPECT_LE(other, 2.1 + 4 * frame);
  const double same = SecondsShown("B");
  EXPECT_GE(same, 0.7);
  EXPECT_LE(same, 0.7 + 4 * frame);
  EXPECT_FALSE(lm->SwitchingScene);
}

TEST_F(LoadingFixture, HoldKeepsTheScreenUpUntilTheNewSceneClearsIt) {
  lm->RunScene = "B";  // the scene that takes a held screen over
  lm->RC = true;
  lm->LoadLevelWithLoadingScreen("B");
  // Four seconds is well past the 2.1 an ordinary switch takes, so a screen still showing here is
  // explained by the hold and not by a switch in progress. SwitchingScene is false by then: the
  // switch ends although the screen stays.
  tw.RunFor(4, true);
  EXPECT_EQ(tw->ActiveSceneName(), "B");
  EXPECT_FALSE(lm->SwitchingScene);
  EXPECT_TRUE(lm->LoadingScreenShown());
  lm->DisableLoadingScreen();  // asking while held changes nothing
  EXPECT_TRUE(lm->LoadingScreenShown());
  lm->RC = false;
  // No further call to DisableLoadingScreen is made. Clearing RC has to be enough for the manager
  // to drop the screen within one frame.
  tw.StepFrames(1);
  EXPECT_FALSE(lm->LoadingScreenShown());
}

// Nothing in a scene other than the run takes a hold over, so one that lands there is let go.
TEST_F(LoadingFixture, AHoldThatLandsOutsideTheRunSceneIsLetGo) {
  // RunScene is left as the component sets it, unlike in the test above, so "B" is not the scene
  // that takes holds over. The manager is expected to clear RC itself as well as hide the screen.
  lm->RC = true;
  lm->LoadLevelWithLoadingScreen("B");
  tw.RunFor(4, true);
  EXPECT_EQ(tw->ActiveSceneName(), "B");
  EXPECT_FALSE(lm->RC);
  EXPECT_FALSE(lm->LoadingScreenShown());
}

TEST_F(LoadingFixture, ASecondSwitchDuringASwitchIsIgnored) {
  int loads = 0;
  // Registered after SetUp has loaded "A", so the count covers just the loads this test causes. A
  // second request that was queued instead of dropped would raise it to 2.
  tw->AddSceneLoadedListener(nullptr, [&](const std::string&) { ++loads; });
  lm->LoadLevelWithLoadingScreen("B");
  // Two frames are far short of the 2.1 second switch, which puts the request for "A" in the
  // middle of the one for "B".
  tw.StepFrames(2);
  lm->LoadLevelWithLoadingScreen("A");
  tw.RunFor(3, true);
  EXPECT_EQ(tw->ActiveSceneName(), "B");
  EXPECT_EQ(loads, 1);
  EXPECT_FALSE(lm->LoadingScreenShown());
}

TEST_F(LoadingFixture, ManagerOutlivesTheSceneAndASecondOneRemovesItself) {
  lm->LoadLevelWithLoadingScreen("B");
  tw.RunFor(3, true);
  ASSERT_EQ(tw->Instance<LoadingManager>().Get(), lm);
  // A Ref turns false once its object is destroyed, so it can be tested after the fact. The raw
  // pointer could not tell a live manager from a dead one.
  Ref<LoadingManager> first = lm;
  GameObject* second = nullptr;
  {
    World::Construction scope(tw.world());
    second = tw->CreateObject("LoadingManager");
    second->AddComponent<LoadingManager>();
  }
  // Taken while the second object still exists. After the next frame the raw pointer dangles, and
  // this Ref is what shows that the duplicate went together with its GameObject.
  Ref<GameObject> secondRef = second;
  tw.StepFrames(1);
  EXPECT_TRUE(first);
  EXPECT_FALSE(secondRef);
  EXPECT_EQ(&LoadingManager::Get(tw.world()), lm);
}

TEST_F(LoadingFixture, ShowingWithoutHandlingHidesAfterItsTimeUnlessHeld) {
  lm->ShowLoadingScreenWithoutHandling();
  // The two waits bracket the moment of hiding: still up after 2.4 seconds, gone after 2.6 in
  // total. The held case then waits 3 seconds, beyond that bracket, and must still show the
  // screen.
  tw.RunFor(2.4, true);
  EXPECT_TRUE(lm->LoadingScreenShown());
  tw.RunFor(0.2, true);
  EXPECT_FALSE(lm->LoadingScreenShown());
  lm->RC = true;
  lm->ShowLoadingScreenWithoutHandling();
  tw.RunFor(3, true);
  EXPECT_TRUE(lm->LoadingScreenShown());
}

TEST(LoadingScreenFeatures, ATableOfOneEntryAlwaysShowsThatEntry) {
  test::TestWorld tw;
  GameObject* o = tw->CreateObject("F");
  auto* f = o->AddComponent<LoadingScreenFeatures>();
  f->Infos = {{"only info"}};
  f->Tipps = {{"only tip"}};
  // With a single entry, 0 is the one valid index. Twenty draws make it likely that a range
  // reaching one past the end would be noticed.
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(f->RandomInfo(tw->random()), "only info");
    EXPECT_EQ(f->RandomTip(tw->random()), "only tip");
  }
  // Every entry of a larger table comes up.
  f->Tipps = {{"a"}, {"b"}, {"c"}};
  std::set<std::string> seen;
  // With three equally likely entries, the chance that 200 draws miss one of them is negligible,
  // so the check on the set's size does not depend on the seed.
  for (int i = 0; i < 200; ++i) seen.insert(f->RandomTip(tw->random()));
  EXPECT_EQ(seen.size(), 3u);
}

// ------------------------------------------------------------------ settings

struct SettingsFixture : ::testing::Test {
  test::TestWorld tw;
  HeadlessApplication* app = nullptr;
  SettingsHandler* sh = nullptr;
  void SetUp() override {
    auto a = std::make_unique<HeadlessApplication>();
    // The pointer is taken before the move. From then on the world owns the application, and app
    // is a borrowed view, good for as long as tw lives.
    app = a.get();
    tw->SetApplication(std::move(a));
  }
  // Kept apart from SetUp so that a test can put values in the store first and then see what the
  // handler makes of them when it is created.
  void Make() {
    World::Construction scope(tw.world());
    GameObject* o = tw->CreateObject("Settings");
    sh = o->AddComponent<SettingsHandler>();
    GameObject* s = tw->CreateObject("FPS", &o->transform());
    auto* slider = s->AddComponent<Slider>();
    // Whole numbers up to 2 give the three places 0, 1 and 2 that the frame limit tests count on.
    slider->maxValue = 2;
    slider->wholeNumbers = true;
    sh->slider_targetFPS = slider;
    sh->toggle_joystick = tw->CreateObject("Joy", &o->transform())->AddComponent<Toggle>();
    sh->slider_master = tw->CreateObject("Master", &o->transform())->AddComponent<Slider>();
    // The slider works directly in decibels, from -80 at the silent end to 0 at full volume.
    sh->slider_master->minValue = -80;
    sh->slider_master->maxValue = 0;
  }
};

TEST_F(SettingsFixture, FrameLimitBySliderPositionAndPlatform) {
  Make();
  // The top place depends on the platform: 144 on Windows, 120 on Android and Linux, 60 on iPhone.
  // Position 5 lies beyond the slider's maximum of 2 and is passed straight to the handler; there
  // Android gets 144 while iPhone stays at 60.
  struct Case {
    PlatformKind platform;
    int position, limit;
  } cases[] = {
      {PlatformKind::Android, 2, 120}, {PlatformKind::Windows, 2, 144}, {PlatformKind::IPhone, 2, 60},
      {PlatformKind::Android, 5, 144}, {PlatformKind::IPhone, 5, 60},   {PlatformKind::Linux, 0, 30},
      {PlatformKind::IPhone, 0, 30},   {PlatformKind::Windows, 1, 60},  {PlatformKind::Linux, 2, 120},
  };
  for (const Case& c : cases) {
    app->SetPlatform(c.platform);
    sh->fpsSlider(c.position);
    EXPECT_EQ(app->TargetFrameRate(), c.limit) << "position " << c.position;
    EXPECT_EQ(tw->store().GetInt(keys::FPSLimit, 0), c.limit) << "position " << c.position;
  }
}

TEST_F(SettingsFixture, StoredLimitPutsTheSliderAtItsPosition) {
  // The limits 120 and 144 share position 2, and the stored number is applied unchanged. With
  // nothing stored the slider rests at 1 but the rate is -1, not 60. The application still carries
  // 120 from the case before, so the handler has to write that -1.
  struct Case {
    int stored;  // 0: nothing stored
    float position;
    int applied;
  } cases[] = {{144, 2, 144}, {30, 0, 30}, {60, 1, 60}, {120, 2, 120}, {0, 1, -1}};
  for (const Case& c : cases) {
    tw->store().DeleteKey(keys::FPSLimit);
    if (c.stored) tw->store().SetInt(keys::FPSLimit, c.stored);
    Make();
    EXPECT_EQ(sh->slider_targetFPS->value(), c.position) << c.stored;
    EXPECT_EQ(app->TargetFrameRate(), c.applied) << c.stored;
    // The cases share one world, so the registered instance is cleared before the next Make() adds
    // another handler.
    tw->Instance<SettingsHandler>().Reset();
  }
}

TEST_F(SettingsFixture, JoystickChoiceIsStoredBothWaysAndShownOnTheNextLoad) {
  Make();
  sh->toggleJoystick(true);
  // A default of -1 tells a missing key from a stored 0. JoystickOn and Arrows are written as
  // opposites, so both are checked.
  EXPECT_EQ(tw->store().GetInt(keys::JoystickOn, -1), 1);
  EXPECT_EQ(tw->store().GetInt(keys::Arrows, -1), 0);
  // Puts the toggle out of step with the store without running its callback, which could store the
  // wrong choice. LoadSettings then has something to correct.
  sh->toggle_joystick->SetIsOnWithoutNotify(false);
  sh->LoadSettings();
  EXPECT_TRUE(sh->toggle_joystick->isOn());
  sh->resetControls();
  EXPECT_EQ(tw->store().GetInt(keys::Arrows, -1), 1);
  EXPECT_FALSE(sh->toggle_joystick->isOn());
}

TEST_F(SettingsFixture, VolumesAreWholeDecibelsOnTheMixerAndInTheStore) {
  // Stored before the handler exists, so finding -20 on the mixer shows that creating the handler
  // applies saved volumes without a slider being touched.
  tw->store().SetInt(keys::MusicVolume, -20);
  Make();
  AudioMixer& mixer = Audio::Of(tw.world()).mixer();
  float db = 1;
  ASSERT_TRUE(mixer.GetFloat("MusicVolume", db));
  EXPECT_EQ(db, -20);
  sh->label_master = tw->CreateObject("MasterValue")->AddComponent<Text>();
  // The fraction is dropped by rounding: -12.4 becomes -12 in the store and on the mixer. The
  // label shows the place within the range of -80 to 0, (-12 + 80) / 80 = 0.85, hence "85 %". At
  // the bottom it reads "off" instead of a percentage.
  sh->setVolumeSliderMaster(-12.4f);
  EXPECT_EQ(tw->store().GetInt(keys::MasterVolume, 0), -12);
  ASSERT_TRUE(mixer.GetFloat("MasterVolume", db));
  EXPECT_EQ(db, -12);
  // The player reads the slider's place, not decibels.
  EXPECT_EQ(sh->label_master->text, "85 %");
  sh->setVolumeSliderMaster(-80);
  EXPECT_EQ(sh->label_master->text, "off");
  sh->resetVoulumeSliders();
  // The default of 1 is not a value a reset would write, so reading 0 proves that the key was
  // stored. SoundsVolume was not set earlier in this test, so its presence comes from the handler
  // as well.
  EXPECT_EQ(tw->store().GetInt(keys::MasterVolume, 1), 0);
  EXPECT_EQ(tw->store().GetInt(keys::MusicVolume, 1), 0);
  EXPECT_TRUE(tw->store().HasKey(keys::SoundsVolume));
  EXPECT_EQ(sh->slider_master->value(), 0);
  EXPECT_TRUE(tw.log().Contains("Saved and resetted!"));
}

// ------------------------------------------------------------------ audio

TEST(AudioManager, PlaysByNameAndWarnsOfAMissingSound) {
  test::TestWorld tw;
  tw->RegisterScene("Main", [](World&) {});
  tw->LoadSceneNow("Main");
  AudioManager* am = nullptr;
  {
    World::Construction scope(tw.world());
    am = tw->CreateObject("AudioManager")->AddComponent<AudioManager>();
    AudioManager::Sound pop;
    pop.name = "popSound";
    am->sounds.push_back(pop);
    for (const char* m : {"menuMusic", "runMusic"}) {
      AudioManager::Sound s;
      s.name = m;
      s.loop = true;
      s.mixerGroup = "Music";
      am->sounds.push_back(s);
    }
  }
  Audio& audio = Audio::Of(tw.world());
  // Counted relative to this point, because the manager may already have started the menu's music.
  // A missing name must add nothing to the history.
  const size_t before = audio.History().size();
  am->Play("noSuchSound");
  EXPECT_TRUE(tw.log().Contains(LogLevel::Warning, "Sound: noSuchSound not found!"));
  EXPECT_EQ(audio.History().size(), before);

  am->Play("popSound");
  EXPECT_EQ(audio.PlayCount("popSound"), 1u);
  // Volume and pitch vary within half the variance either way.
  AudioSource* src = am->SourceOf("popSound");
  // The sound keeps its default settings: volume 0.75 and pitch 1, each varied by up to 5 percent.
  // That allows a volume from 0.7125 to 0.7875 and a pitch from 0.95 to 1.05, with a tiny margin
  // for float rounding.
  EXPECT_NEAR(src->volume, 0.75f, 0.75f * 0.05f + 1e-6f);
  EXPECT_NEAR(src->pitch, 1.f, 0.05f + 1e-6f);
  EXPECT_NE(am->FindClip("popSound"), nullptr);

  // The menu plays its music on the one music source; a run switches the piece on that source.
  EXPECT_EQ(am->currentMusic(), "menuMusic");
  EXPECT_TRUE(am->MusicSource()->isPlaying());
  tw->RegisterScene("levelStart", [](World&) {});
  tw->LoadSceneNow("levelStart");
  EXPECT_EQ(am->currentMusic(), "runMusic");
  // Both pieces of music resolve to one source, so starting the run's music replaces the menu's
  // clip instead of playing over it.
  EXPECT_EQ(am->MusicSource(), am->SourceOf("runMusic"));
  EXPECT_EQ(am->MusicSource()->clip->name, "runMusic");
}

// ------------------------------------------------------------------ presentation

TEST(FontHandler, BuildsTheOutlineOnceAndKeepsItInStep) {
  test::TestWorld tw;
  GameObject* made = tw->CreateObject("Made");
  auto* t = made->AddComponent<Text>("Hello");
  t->fontSize = 40;
  made->AddComponent<FontHandler>();

  GameObject* authored = tw->CreateObject("Authored");
  authored->AddComponent<Text>("Hi");
  // This text brings its own "Outline" child, whereas "Made" has none. The handler has to build a
  // child for the first and adopt the existing one for the second; the child count of 1 below
  // rules out a duplicate.
  GameObject* own = tw->CreateObject("Outline", &authored->transform());
  auto* ownText = own->AddComponent<Text>("Hi");
  authored->AddComponent<FontHandler>();
  tw.StepFrames(2);

  ASSERT_EQ(made->transform().childCount(), 1u);
  Text* outline = made->transform().GetChild(0)->gameObject().GetComponent<Text>();
  ASSERT_NE(outline, nullptr);
  EXPECT_EQ(outline->gameObject().name(), "Outline");
  EXPECT_EQ(outline->font, "dinofont-Outline");
  EXPECT_EQ(t->font, "dinofont-Filling");
  EXPECT_EQ(outline->color, ZidoveziColorCodes::FontOutline);
  // Changed after the outline was built, so the handler has to carry text and size over while
  // running, within a frame, and not just at creation.
  t->text = "Changed";
  t->fontSize = 52;
  tw.StepFrames(1);
  EXPECT_EQ(outline->text, "Changed");
  EXPECT_EQ(outline->fontSize, 52);

  EXPECT_EQ(authored->transform().childCount(), 1u);
  EXPECT_EQ(ownText->font, "dinofont-Outline");
  EXPECT_EQ(ownText->color, ZidoveziColorCodes::FontOutline);
}

TEST(ZidoveziColorCodes, ReadsHtmlColoursAndGivesClearBlackForBadText) {
  using C = ZidoveziColorCodes;
  EXPECT_EQ(C::HexToColor("#333333"), C::FontOutline);
  EXPECT_EQ(C::HexToColor("#FFFFFF"), C::FontFill);
  // In the short form each digit is doubled: f, 8, 0 become ff, 88, 00, which is 255, 136, 0. In
  // the eight-digit form below, the last pair is the alpha, 80 in hex being 128.
  EXPECT_EQ(C::HexToColor("#f80"), Color::Rgb(255, 136, 0));
  EXPECT_EQ(C::HexToColor("#00FF0080"), Color::Rgb(0, 255, 0, 128));
  EXPECT_EQ(C::HexToColor("red"), Color::Rgb(255, 0, 0));
  // Covers empty text, a missing hash sign, wrong digit counts (none, 2, 5 and 7), letters that
  // are not hex digits and an unknown colour name.
  for (const char* bad : {"", "#", "#12", "#GGHHII", "333333", "#1234567", "nocolour", "#12345"})
    EXPECT_EQ(C::HexToColor(bad), Color::Clear()) << bad;
}

TEST(TopMenu, WindowsMoveTheCameraToTheirPlaces) {
  test::TestWorld tw;
  GameObject* cam = tw->CreateObject("Cam");
  auto* top = tw->CreateObject("Top")->AddComponent<TopMenu>();
  top->cameraObject = cam;
  // The three places differ in x alone, so x is enough to tell them apart: 0 for normal, -2 for
  // inventory, 3 for right.
  top->normalPosition = {0, 0, 0};
  top->inventoryPosition = {-2, 0, 0};
  top->rightPosition = {3, 0, 0};
  for (const char* name : {"W0", "W1", "W2", "W3", "W4", "W5", "W6"}) top->windows.push_back(tw->CreateObject(name));
  tw.StepFrames(1);
  EXPECT_TRUE(top->windows[0]->activeSelf());
  // Windows 1 and 3 go to the inventory place, 2, 4 and 5 to the right one, 0 and 6 to the normal
  // one. The target changes at once, so no frame is stepped inside the loop.
  struct Case {
    int window;
    float x;
  } cases[] = {{1, -2}, {3, -2}, {2, 3}, {4, 3}, {5, 3}, {6, 0}, {0, 0}};
  for (const Case& c : cases) {
    top->ShowWindow(c.window);
    EXPECT_EQ(top->cameraTarget().x, c.x) << c.window;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(top->windows[i]->activeSelf(), i == c.window);
  }
  top->ShowWindow(3);
  // The camera glides and does not jump: after a tenth of a second it must be strictly between 0
  // and -2, and two more seconds bring it to within a thousandth of its goal.
  tw.RunFor(0.1, true);
  const float partWay = cam->transform().position().x;
  EXPECT_LT(partWay, 0);
  EXPECT_GT(partWay, -2);
  tw.RunFor(2, true);
  EXPECT_NEAR(cam->transform().position().x, -2, 1e-3);
}

TEST(DisableWhenOffline, ButtonAndSignInHintFollowTheSignIn) {
  test::TestWorld tw;
  auto backend = std::make_unique<test::ScriptedBackend>(tw.world());
  test::ScriptedBackend* b = backend.get();
  tw->AddSystem<GameBackend>(std::move(backend));
  GameObject* hint = tw->CreateObject("Hint");
  GameObject* buttonObj = tw->CreateObject("Button");
  auto* button = buttonObj->AddComponent<Button>();
  buttonObj->AddComponent<DisableWhenOffline>()->signInHint = hint;
  // Going true, false, true checks the change in both directions, so a component that reads the
  // sign-in state just once would fail.
  for (bool signedIn : {true, false, true}) {
    b->loggedIn = signedIn;
    tw.StepFrames(1);
    EXPECT_EQ(button->interactable(), signedIn) << signedIn;
    EXPECT_EQ(hint->activeSelf(), !signedIn) << signedIn;
  }
}

TEST(TabGroup, TheTabChosenBeforeTheFirstFrameLooksChosen) {
  test::TestWorld tw;
  auto* group = tw->CreateObject("Tabs")->AddComponent<TabGroup>();
  group->activeColor = Color::Rgb(170, 225, 140);
  std::vector<TabButton*> tabs;
  for (const char* name : {"A", "B"}) {
    GameObject* t = tw->CreateObject(name, &group->transform());
    t->AddComponent<Image>();
    tabs.push_back(t->AddComponent<TabButton>());
    tabs.back()->tabGroup = group;
    // Pages are added in the same order as the tabs, since a tab and its page are matched by
    // position.
    group->objectsToSwap.push_back(tw->CreateObject(std::string("Page") + name));
  }
  // Selected before a frame has run, so whatever the group and its buttons do at their start must
  // not reset the choice to idle.
  group->OnTabSelected(tabs[0]);
  tw.StepFrames(1);
  EXPECT_EQ(tabs[0]->GetComponent<Image>()->color, group->activeColor);
  EXPECT_EQ(tabs[1]->GetComponent<Image>()->color, group->idleColor);
  EXPECT_TRUE(group->objectsToSwap[0]->activeSelf());
  EXPECT_FALSE(group->objectsToSwap[1]->activeSelf());
  // No frame is stepped after this call: the swap of colours has to be done by the time it
  // returns.
  group->OnTabSelected(tabs[1]);
  EXPECT_EQ(tabs[0]->GetComponent<Image>()->color, group->idleColor);
  EXPECT_EQ(tabs[1]->GetComponent<Image>()->color, group->activeColor);
}

// ------------------------------------------------------------------ content

TEST(FrontendContent, TextFilesAreWholeAndBrokenOnesAreNamed) {
  std::string error;
  auto loading = LoadLoadingTexts(LoadingTextsPath(), error);
  ASSERT_TRUE(loading) << error;
  EXPECT_GE(loading->Infos.size(), 12u);
  EXPECT_GE(loading->Tipps.size(), 12u);
  auto menu = LoadMenuTexts(MenuTextsPath(), error);
  ASSERT_TRUE(menu) << error;
  EXPECT_EQ(menu->English("play.endless"), "Endless Run");

  test::TempDir dir;
  auto write = [&](const char* text) {
    const std::string p = dir.Path() + "/t.json";
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is handed to a loader. Each call overwrites the same file.
    std::ofstream(p) << text;
    return p;
  };
  struct Case {
    const char* text;
    const char* fragment;
  } cases[] = {
      {"{", "not valid JSON"},
      {R"({"Tipps": [{"tipText": "x"}]})", "Infos: missing or empty list"},
      {R"({"Infos": [{"infoText": "x"}], "Tipps": [{"tipText": "x"}, {"tip": "y"}]})", "Tipps[1].tipText"},
      {R"({"Infos": [{"infoText": "  "}], "Tipps": [{"tipText": "x"}]})", "Infos[0].infoText: empty text"},
  };
  for (const Case& c : cases) {
    const std::string p = write(c.text);
    EXPECT_FALSE(LoadLoadingTexts(p, error)) << c.text;
    // A useful message names both the file and the exact entry. In the third case the second tip
    // has the key "tip" instead of "tipText", so the zero-based index in the message is 1.
    EXPECT_NE(error.find(p), std::string::npos) << error;
    EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
  }
  // The entry has an English text but no German one. One missing language is enough to refuse the
  // whole file.
  const std::string p = write(R"({"texts": {"back": {"English": "Back"}}})");
  EXPECT_FALSE(LoadMenuTexts(p, error));
  EXPECT_NE(error.find("texts.back.German"), std::string::npos) << error;
}

}  // namespace
}  // namespace zv
