// The menu flow as a player clicks through it, drawn by the headless host: the hub "Main", the
// play button behind the loading screen into a run (a stand-in "levelStart" here), the death
// panel's menu button back to "Main", the settings window, and settings kept over a restart.
// Set ZV_SCREENSHOT_DIR to keep the pictures of each step.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/IncubatorManager.h"
#include "frontend/AudioManager.h"
#include "frontend/LoadingManager.h"
#include "frontend/SettingsHandler.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "runtime/core/SqliteKeyValueStore.h"
#include "runtime/render/Host.h"
#include "scenes/menus/MenuScenes.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// The run scene as far as the menus care: a hub whose character stands at once, and the death
// panel's menu button, which goes through the hub as the real one does.
void StandInRun(World& w) {
  GameObject* refs = w.CreateObject("References");
  auto* hub = refs->AddComponent<MainReferences>();
  hub->LocalPlayer = w.CreateObject("Player");
  GameObject* canvas = w.CreateObject("Canvas");
  canvas->AddComponent<Canvas>();
  canvas->AddComponent<RectTransform>()->Stretch();
  GameObject* menu = w.CreateObject("MenuButton", &canvas->transform());
  menu->AddComponent<RectTransform>()->Place({0.5f, 0.5f}, {0, 0}, {300, 100});
  menu->AddComponent<Image>()->color = Color::Rgb(200, 60, 60);
  Ref<MainReferences> h = hub;
  menu->AddComponent<Button>()->onClick.AddListener([h] {
    if (h) h->GoToMain();
  });
}

struct FlowFixture : ::testing::Test {
  std::unique_ptr<test::TestWorld> tw = std::make_unique<test::TestWorld>();
  std::unique_ptr<Host> host;
  std::string shots;

  void Open(test::TestWorld& t) {
    t->SetStore(SqliteKeyValueStore::Open(t.DataDir() + "/device.db", t.log()));
    t->AddSystem(MakeOfflineCapableRoomService(t.world()));
    RegisterMenuScenes(t.world());
    t->RegisterScene("levelStart", StandInRun);
    HostOptions o;
    o.headless = true;
    o.contentRoot = ZV_TEST_CONTENT_DIR;
    host = Host::Open(t.world(), o);
    ASSERT_TRUE(host);
    const char* dir = std::getenv("ZV_SCREENSHOT_DIR");
    shots = dir ? dir : "";
  }
  World& w() { return tw->world(); }
  void Shot(const char* name) {
    if (shots.empty()) return;
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(host->Screenshot(shots + "/" + name));
  }
  // A mouse click at the centre of an object's rectangle, as the player makes it.
  void Click(const char* path) {
    GameObject* o = w().Find(path);
    ASSERT_NE(o, nullptr) << path;
    UiSystem& ui = UiSystem::Of(w());
    const Vector2 at = ui.LayoutRect(*o).center();
    Input& in = Input::Of(w());
    in.PointerMove(at);
    in.PointerDown(at);
    tw->StepFrames(1);
    in.PointerUp(at);
    tw->StepFrames(1);
  }
  LoadingManager& lm() { return LoadingManager::Get(w()); }
};

TEST_F(FlowFixture, PlayRunsBehindTheLoadingScreenAndTheDeathPanelLeadsBackToMain) {
  Open(*tw);
  w().LoadSceneNow("Main");
  tw->StepFrames(40);
  Shot("01_main.png");
  auto* rooms = w().GetSystem<RoomService>();
  // Opening the play menu tried the room service, found no server and went offline.
  EXPECT_TRUE(rooms->OfflineMode());
  EXPECT_TRUE(rooms->InRoom());
  EXPECT_EQ(w().store().GetInt(keys::LastVisible, 0), 1);
  EXPECT_FALSE(lm().LoadingScreenShown());
  EXPECT_TRUE(w().Instance<AudioManager>());

  // Multiplayer does nothing without a backend login.
  Click("Canvas/PlayWindow/MultiplayerButton");
  EXPECT_FALSE(lm().IsMultiplayer);
  EXPECT_TRUE(rooms->OfflineMode());

  Click("Canvas/PlayWindow/EndlessButton");
  EXPECT_TRUE(lm().LoadingScreenShown());
  EXPECT_TRUE(lm().RC);
  EXPECT_FALSE(lm().tipText->text.empty());
  EXPECT_FALSE(lm().infoText->text.empty());
  tw->StepFrames(20);
  Shot("02_loading.png");
  ASSERT_TRUE(tw->StepUntil([&] { return w().ActiveSceneName() == "levelStart" && !lm().LoadingScreenShown(); }, 600));
  EXPECT_FALSE(lm().RC);
  EXPECT_TRUE(rooms->OfflineMode());
  Shot("03_run.png");

  // Death stops the time; the panel's menu button goes home through the loading screen.
  w().time().timeScale = 0;
  Click("Canvas/MenuButton");
  EXPECT_TRUE(lm().LoadingScreenShown());
  ASSERT_TRUE(tw->StepUntil([&] { return w().ActiveSceneName() == "Main" && !lm().LoadingScreenShown(); }, 600));
  EXPECT_EQ(w().time().timeScale, 1);
  EXPECT_NE(w().Find("Canvas/PlayWindow"), nullptr);
  tw->StepFrames(30);
  Shot("04_back_in_main.png");

  // Only one of each kept object, however often "Main" is built.
  EXPECT_EQ(w().FindObjectsOfType<LoadingManager>(true).size(), 1u);
  EXPECT_EQ(w().FindObjectsOfType<SettingsHandler>(true).size(), 1u);
}

// The room service cannot be reached and is not in offline mode (the multiplayer panel had turned
// it off): the endless run goes offline when the disconnection is reported and starts once, and the
// menu's retry ends with the menu.
TEST_F(FlowFixture, AnEndlessRunWithoutARoomServerGoesOfflineAndStartsOnce) {
  Open(*tw);
  int runs = 0;
  w().RegisterScene("levelStart", [&runs](World& world) {
    ++runs;
    StandInRun(world);
  });
  w().LoadSceneNow("Main");
  tw->StepFrames(40);
  auto* rooms = w().GetSystem<RoomService>();
  rooms->SetOfflineMode(false);
  ASSERT_FALSE(rooms->OfflineMode());

  Click("Canvas/PlayWindow/EndlessButton");
  ASSERT_TRUE(tw->StepUntil([&] { return w().ActiveSceneName() == "levelStart" && !lm().LoadingScreenShown(); }, 600));
  EXPECT_TRUE(rooms->OfflineMode());
  EXPECT_TRUE(rooms->InRoom());
  EXPECT_FALSE(lm().IsMultiplayer);
  tw->RunFor(4, true);  // longer than the retry would take
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(w().ActiveSceneName(), "levelStart");
  EXPECT_FALSE(lm().RC);
}

// Opening an egg early without the amber for it says so, and the dialog closes again.
TEST_F(FlowFixture, OpeningAnEggEarlyWithoutAmberSaysSo) {
  Open(*tw);
  w().LoadSceneNow("Main");
  tw->StepFrames(10);
  Click("Canvas/Tab3");
  auto& inc = w().Instance<IncubatorManager>();
  ASSERT_TRUE(inc);
  EXPECT_FALSE(w().Find("Canvas/IncubatorNotEnoughAmber"));
  inc->OpenWithAmber(4);
  EXPECT_TRUE(w().Find("Canvas/IncubatorNotEnoughAmber"));
  tw->StepFrames(2);
  Click("Canvas/IncubatorNotEnoughAmber/Panel/CloseButton");
  tw->StepFrames(2);
  EXPECT_FALSE(w().Find("Canvas/IncubatorNotEnoughAmber"));
}

TEST_F(FlowFixture, WindowsAndSettingsOpenFromTheHub) {
  Open(*tw);
  w().LoadSceneNow("Main");
  tw->StepFrames(10);
  Click("Canvas/Tab3");
  EXPECT_TRUE(w().Find("Canvas/IncubatorWindow"));
  EXPECT_FALSE(w().Find("Canvas/PlayWindow"));
  tw->StepFrames(40);
  Shot("05_incubator.png");

  Click("Canvas/SettingsButton");
  auto& sh = w().Instance<SettingsHandler>();
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->WindowShown());
  tw->StepFrames(2);
  Shot("06_settings_sound.png");
  Click("Settings/SettingsWindow/Panel/Tabs/Tab");  // the first tab
  Click("Settings/SettingsWindow/Panel/Done");
  EXPECT_FALSE(sh->WindowShown());
  EXPECT_TRUE(tw->log().Contains("Saved"));

  // Enter starts a run while the play window is open.
  Click("Canvas/Tab0");
  Input::Of(w()).Press(KeyCode::Return);
  tw->StepFrames(1);
  Input::Of(w()).Release(KeyCode::Return);
  EXPECT_TRUE(lm().LoadingScreenShown());
  ASSERT_TRUE(tw->StepUntil([&] { return w().ActiveSceneName() == "levelStart"; }, 600));
}

// A burst of keys in the menu (a player mashing the keyboard after F11, whose mode switch stalls a
// frame so the whole burst lands in one or two frames) must never leave the loading screen up for
// good: Enter asks for a run while Page Up's reload of the hub is already under way.
TEST_F(FlowFixture, AKeyBurstInTheMenuNeverStrandsTheLoadingScreen) {
  const KeyCode burst[] = {KeyCode::F11,      KeyCode::Tab,         KeyCode::Return,     KeyCode::Backspace,
                           KeyCode::Delete,   KeyCode::Home,        KeyCode::End,        KeyCode::PageUp,
                           KeyCode::PageDown, KeyCode::UpArrow,     KeyCode::DownArrow,  KeyCode::LeftArrow,
                           KeyCode::RightArrow, KeyCode::Space,     KeyCode::LeftShift,  KeyCode::LeftControl,
                           KeyCode::LeftAlt};
  Open(*tw);
  for (int perFrame : {17, 8, 1}) {  // all in one frame, two frames, one key a frame
    SCOPED_TRACE(perFrame);
    w().LoadSceneNow("Main");
    tw->StepFrames(10);
    ASSERT_FALSE(lm().LoadingScreenShown());
    Input& in = Input::Of(w());
    int queued = 0;
    for (KeyCode k : burst) {
      in.Press(k);
      in.Release(k);
      if (++queued % perFrame == 0) tw->StepFrames(1);
    }
    tw->StepFrames(1);
    EXPECT_TRUE(tw->StepUntil([&] { return !lm().LoadingScreenShown() && !lm().SwitchingScene; }, 400))
        << "still loading in " << w().ActiveSceneName();
    EXPECT_FALSE(lm().RC);
    // The game still answers: the menu's Enter (or the run, if the burst got there) goes on.
    if (w().ActiveSceneName() == "Main") {
      tw->StepFrames(5);
      in.Press(KeyCode::Return);
      in.Release(KeyCode::Return);
      EXPECT_TRUE(tw->StepUntil([&] { return w().ActiveSceneName() == "levelStart" && !lm().LoadingScreenShown(); }, 600));
    }
    tw->StepFrames(5);
  }
}

// Escape in the hub steps back: it closes the settings, and otherwise asks before the game quits.
TEST_F(FlowFixture, EscapeClosesTheSettingsOrAsksToQuitAndQuitAsksFirst) {
  Open(*tw);
  w().LoadSceneNow("Main");
  tw->StepFrames(10);
  auto escape = [&] {
    Input::Of(w()).Press(KeyCode::Escape);
    Input::Of(w()).Release(KeyCode::Escape);
    tw->StepFrames(2);
  };
  auto quitAsked = [&] { return w().Find("Canvas/QuitPanel") != nullptr; };
  Click("Canvas/SettingsButton");
  auto& sh = w().Instance<SettingsHandler>();
  ASSERT_TRUE(sh && sh->WindowShown());
  escape();
  EXPECT_FALSE(sh->WindowShown());
  EXPECT_FALSE(quitAsked()) << "closing the settings is all one Escape does";
  escape();
  EXPECT_TRUE(quitAsked());
  Shot("07_quit.png");
  escape();
  EXPECT_FALSE(quitAsked()) << "a second Escape stays in the game";
  EXPECT_FALSE(w().app().QuitRequested());
  Click("Canvas/QuitButton");
  ASSERT_TRUE(quitAsked());
  Click("Canvas/QuitPanel/Panel/No");
  EXPECT_FALSE(quitAsked());
  EXPECT_FALSE(w().app().QuitRequested());
  Click("Canvas/QuitButton");
  Click("Canvas/QuitPanel/Panel/Yes");
  EXPECT_TRUE(w().app().QuitRequested());
}

TEST_F(FlowFixture, SettingsSurviveARestart) {
  std::string dir;
  {
    Open(*tw);
    dir = tw->DataDir();
    w().LoadSceneNow("Main");
    tw->StepFrames(5);
    auto& sh = w().Instance<SettingsHandler>();
    ASSERT_TRUE(sh);
    sh->setVolumeSliderMusic(-30);
    sh->fpsSlider(0);
    sh->toggleFPS(true);
    sh->toggleJoystick(true);
    sh->ShowWindow(true);
    sh->ShowWindow(false);  // closing the window writes the store
    host.reset();
  }
  // A second world on the same data file, as the next start of the game.
  test::TestWorld second;
  second->SetStore(SqliteKeyValueStore::Open(dir + "/device.db", second.log()));
  second->AddSystem(MakeOfflineCapableRoomService(second.world()));
  RegisterMenuScenes(second.world());
  second->LoadSceneNow("Main");
  second.StepFrames(3);
  auto& sh = second->Instance<SettingsHandler>();
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->slider_music->value(), -30);
  EXPECT_EQ(sh->slider_targetFPS->value(), 0);
  EXPECT_TRUE(sh->toggle_ShowFPS->isOn());
  EXPECT_TRUE(sh->toggle_joystick->isOn());
  EXPECT_EQ(second->app().TargetFrameRate(), 30);
}

}  // namespace
}  // namespace zv
