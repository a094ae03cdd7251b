// The menu flow as a player clicks through it, drawn by the headless host: the hub "Main", the
// play button behind the loading screen into a run (a stand-in "levelStart" here), the death
// panel's menu button back to "Main", the settings window, and settings kept over a restart.
// Set ZV_SCREENSHOT_DIR to keep the pictures of each step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>

#include "backend/LeaderboardSystem.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/IncubatorManager.h"
#include "frontend/AudioManager.h"
#include "frontend/LoadingManager.h"
#include "frontend/MenuNavigation.h"
#include "frontend/SettingsHandler.h"
#include "frontend/TabButton.h"
#include "frontend/TopMenu.h"
#include "economy/SelectItemMenu.h"
#include "platform/Input.h"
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

// The next start of the game: a second world on the device store in `dir`, in the hub.
void StartAgain(test::TestWorld& t, const std::string& dir) {
  t->SetStore(SqliteKeyValueStore::Open(dir + "/device.db", t.log()));
  t->AddSystem(MakeOfflineCapableRoomService(t.world()));
  RegisterMenuScenes(t.world());
  t->LoadSceneNow("Main");
  t.StepFrames(3);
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
    Click(*o);
  }
  void Click(GameObject& o) {
    const Vector2 at = UiSystem::Of(w()).LayoutRect(o).center();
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
    // The game still answers (or the run goes on, if the burst got there): Escape steps out of
    // whatever window the burst opened, and after a click on the play tab Enter starts a run.
    if (w().ActiveSceneName() == "Main") {
      tw->StepFrames(5);
      for (int i = 0; i < 4 && MenuNavigation::TookKey(w(), KeyCode::Escape); ++i) {
        in.Press(KeyCode::Escape);
        in.Release(KeyCode::Escape);
        tw->StepFrames(2);
      }
      Click("Canvas/Tab0");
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

// A player without a mouse: the arrows and Tab move a visible focus, Enter presses what it is on
// (and nothing else), Escape steps back out of the window on top, a slider moves with Left and Right.
TEST_F(FlowFixture, TheMenusWorkWithTheKeyboardAlone) {
  Open(*tw);
  w().LoadSceneNow("Main");
  tw->StepFrames(10);
  auto& nav = w().Instance<MenuNavigation>();
  ASSERT_TRUE(nav);
  auto key = [&](KeyCode k) {
    Input::Of(w()).Press(k);
    Input::Of(w()).Release(k);
    tw->StepFrames(2);
  };
  auto focusedName = [&] { return nav->focused() ? nav->focused()->name() : std::string("none"); };
  GameObject* ring = nav->focusRing();
  ASSERT_NE(ring, nullptr);
  EXPECT_FALSE(nav->focusShown());
  EXPECT_FALSE(ring->activeSelf());

  key(KeyCode::DownArrow);  // the first key shows the focus on the window's main choice
  EXPECT_EQ(focusedName(), "EndlessButton");
  EXPECT_TRUE(ring->activeSelf());
  const Rect ringAt = UiSystem::Of(w()).LayoutRect(*ring), endless = UiSystem::Of(w()).LayoutRect(*nav->focused());
  EXPECT_LT(ringAt.x, endless.x);
  EXPECT_GT(ringAt.xMax(), endless.xMax());
  key(KeyCode::DownArrow);
  EXPECT_EQ(focusedName(), "StoryButton");
  for (int i = 0; i < 6 && focusedName().rfind("Tab", 0) != 0; ++i) key(KeyCode::DownArrow);
  ASSERT_EQ(focusedName().rfind("Tab", 0), 0u) << focusedName();
  for (int i = 0; i < 6 && focusedName() != "Tab3"; ++i) key(KeyCode::RightArrow);
  ASSERT_EQ(focusedName(), "Tab3");
  key(KeyCode::Return);
  EXPECT_TRUE(w().Find("Canvas/IncubatorWindow"));
  EXPECT_FALSE(lm().LoadingScreenShown()) << "Enter on a tab opens its window and starts no run";
  key(KeyCode::Tab);
  EXPECT_EQ(focusedName(), "Tab4");
  Input::Of(w()).Press(KeyCode::LeftShift);
  key(KeyCode::Tab);
  Input::Of(w()).Release(KeyCode::LeftShift);
  EXPECT_EQ(focusedName(), "Tab3");

  // Escape asks to quit; the focus moves into the question, on the choice that stays.
  key(KeyCode::Escape);
  ASSERT_TRUE(w().Find("Canvas/QuitPanel"));
  EXPECT_EQ(focusedName(), "No");
  key(KeyCode::LeftArrow);
  EXPECT_EQ(focusedName(), "Yes");
  key(KeyCode::RightArrow);
  key(KeyCode::Return);
  EXPECT_FALSE(w().Find("Canvas/QuitPanel"));
  EXPECT_FALSE(w().app().QuitRequested());

  // The settings: a volume slider moves with Left and Right, Escape closes the window once.
  auto& sh = w().Instance<SettingsHandler>();
  ASSERT_TRUE(sh);
  sh->ShowWindow(true);
  tw->StepFrames(2);
  Slider* master = sh->slider_master.Get();
  ASSERT_NE(master, nullptr);
  nav->Focus(&master->gameObject());
  const float before = master->value();
  key(KeyCode::LeftArrow);
  EXPECT_LT(master->value(), before);
  key(KeyCode::RightArrow);
  EXPECT_EQ(master->value(), before);
  key(KeyCode::Escape);
  EXPECT_FALSE(sh->WindowShown());
  EXPECT_FALSE(w().Find("Canvas/QuitPanel")) << "one Escape, one step back";

  // The pointer takes over again: the frame goes.
  Click("Canvas/Tab0");
  EXPECT_FALSE(nav->focusShown());
  EXPECT_FALSE(ring->activeSelf());
}

// The language chosen in the settings: the hub comes back in it at once, and so does the next start.
TEST_F(FlowFixture, TheLanguageChosenInTheSettingsHoldsNowAndAfterARestart) {
  Open(*tw);
  const std::string dir = tw->DataDir();
  w().LoadSceneNow("Main");
  tw->StepFrames(10);
  ASSERT_EQ(w().Find("Canvas/Tab0/Label")->GetComponent<Text>()->text, "Play");
  Click("Canvas/SettingsButton");
  auto& sh = w().Instance<SettingsHandler>();
  ASSERT_TRUE(sh && sh->toggle_english && sh->toggle_german);
  EXPECT_TRUE(sh->toggle_english->isOn());
  EXPECT_FALSE(sh->toggle_german->isOn());
  std::vector<GameObject*> tabs;
  for (auto* t : w().Find("Settings/SettingsWindow/Panel/Tabs")->GetComponentsInChildren<TabButton>()) tabs.push_back(&t->gameObject());
  ASSERT_EQ(tabs.size(), 4u);
  Click(*tabs[3]);
  ASSERT_TRUE(sh->toggle_german->gameObject().activeInHierarchy());
  Click(sh->toggle_german->gameObject());
  EXPECT_EQ(w().store().GetString(keys::Language), "German");
  EXPECT_EQ(w().app().SystemLanguage(), "German");
  ASSERT_TRUE(tw->StepUntil([&] {
    GameObject* label = w().Find("Canvas/Tab0/Label");
    return !lm().LoadingScreenShown() && label && label->GetComponent<Text>()->text == "Spielen";
  }, 900));
  auto& again = w().Instance<SettingsHandler>();
  ASSERT_TRUE(again && again->toggle_german);
  EXPECT_TRUE(again->toggle_german->isOn());
  EXPECT_FALSE(again->toggle_english->isOn());
  EXPECT_EQ(w().FindObjectsOfType<SettingsHandler>(true).size(), 1u);
  host.reset();

  // The next start of the game on the same device, on an English system.
  test::TestWorld second;
  StartAgain(second, dir);
  EXPECT_EQ(second->Find("Canvas/Tab0/Label")->GetComponent<Text>()->text, "Spielen");
  EXPECT_EQ(second->Find("Settings/SettingsWindow/Panel/Title"), nullptr);  // closed; its title is German
  // The leaderboards' tabs and captions speak it too.
  auto boards = second->FindObjectsOfType<LeaderboardSystem>(true);
  ASSERT_EQ(boards.size(), 1u);
  const Transform& lb = boards[0]->transform();
  ASSERT_TRUE(lb.Find("TabWeek/Label") && lb.Find("Weekly/YourPlace"));
  EXPECT_EQ(lb.Find("TabWeek/Label")->gameObject().GetComponent<Text>()->text, "Woche");
  EXPECT_EQ(lb.Find("Weekly/YourPlace")->gameObject().GetComponent<Text>()->text, "Dein Platz");
  auto& third = second->Instance<SettingsHandler>();
  ASSERT_TRUE(third);
  third->ShowWindow(true);
  second.StepFrames(1);
  EXPECT_EQ(second->Find("Settings/SettingsWindow/Panel/Title")->GetComponent<Text>()->text, "Einstellungen");
}

// The hub's windows beyond the tabs speak the player's language too: the dinosaurs, the upgrades,
// the profile, the incubator (with its word to a new player on where eggs come from) and the
// wardrobe.
TEST_F(FlowFixture, TheHubsWindowsComeInGerman) {
  Open(*tw);
  w().store().SetString(keys::Language, "German");
  w().app().SetSystemLanguage("German");
  w().LoadSceneNow("Main");
  tw->StepFrames(3);
  std::set<std::string> shown;
  for (Text* t : w().Find("Canvas")->GetComponentsInChildren<Text>(true)) shown.insert(t->text);
  const std::pair<const char*, const char*> texts[] = {
      {"Dinosaurier", "Dinosaurs"},  {"Reiten", "Ride"},          {"Verbesserungen", "Item upgrades"},
      {"Karotte", "Carrot"},         {"nächste Stufe", "next level"}, {"Umbenennen", "Rename"},
      {"Konto löschen", "Delete account"}, {"Abmelden", "Log out"}, {"Ausbrüten", "incubate"},
      {"Wegwerfen", "throw away"},   {"Kleiderschrank", "Wardrobe"}, {"Schließen", "Close"},
      {"Hüte", "Hats"},              {"Ablegen", "Take off"},
  };
  for (const auto& [german, english] : texts) {
    EXPECT_TRUE(shown.count(german)) << german;
    EXPECT_FALSE(shown.count(english)) << english;
  }
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const std::string& t) { return t.rfind("Noch keine Eier", 0) == 0; }))
      << "the incubator's word on where eggs come from";
}

// The screen shapes the game runs on, from 4:3 to wide strips.
constexpr Vector2 kScreenShapes[] = {{800, 600}, {1280, 720}, {1280, 400}, {2340, 1080}, {2560, 1080}, {1024, 768}};

// The hub on a headless screen of `size`, offline; empty when the screen does not open.
std::unique_ptr<Host> OpenHubAt(test::TestWorld& tw, Vector2 size) {
  tw->AddSystem(MakeOfflineCapableRoomService(tw.world()));
  RegisterMenuScenes(tw.world());
  HostOptions o;
  o.headless = true;
  o.contentRoot = ZV_TEST_CONTENT_DIR;
  o.width = static_cast<int>(size.x);
  o.height = static_cast<int>(size.y);
  auto host = Host::Open(tw.world(), o);
  if (!host) return host;
  tw->LoadSceneNow("Main");
  tw.StepFrames(3);
  return host;
}

// The hub and its settings fit every shape of screen the game runs on: nothing is cut off at an
// edge, and the play window keeps clear of the tab bar.
TEST(MenuLayout, TheHubFitsFrom4To3ToWideStrips) {
  for (Vector2 size : kScreenShapes) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    test::TestWorld tw;
    auto host = OpenHubAt(tw, size);
    ASSERT_TRUE(host);
    if (auto& sh = tw->Instance<SettingsHandler>()) sh->ShowWindow(true);
    tw.StepFrames(1);
    UiSystem& ui = UiSystem::Of(tw.world());
    const Rect screen{0, 0, size.x, size.y};
    auto inside = [&](const Rect& r) {
      return r.x >= screen.x - 0.5f && r.y >= screen.y - 0.5f && r.xMax() <= screen.xMax() + 0.5f &&
             r.yMax() <= screen.yMax() + 0.5f;
    };
    auto overlap = [](const Rect& a, const Rect& b) {
      return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
    };
    const char* shown[] = {"Canvas/PlayWindow", "Canvas/SettingsButton", "Canvas/QuitButton", "Canvas/Currencies",
                           "Canvas/Logo", "Settings/SettingsWindow/Panel"};
    for (const char* path : shown) {
      GameObject* element = tw->Find(path);
      ASSERT_NE(element, nullptr) << path;
      EXPECT_TRUE(inside(ui.LayoutRect(*element))) << path;
    }
    const Rect play = ui.LayoutRect(*tw->Find("Canvas/PlayWindow"));
    for (int i = 0; i < 6; ++i) {
      const std::string path = "Canvas/Tab" + std::to_string(i);
      GameObject* tab = tw->Find(path);
      ASSERT_NE(tab, nullptr) << path;
      const Rect r = ui.LayoutRect(*tab);
      EXPECT_TRUE(inside(r)) << path;
      EXPECT_FALSE(overlap(r, play)) << path << " under the play window";
    }
  }
}

// The mannequin the menus dress stays whole on screen beside every window of the hub, and what
// dresses it (the wardrobe, the choice after buying an outfit) opens beside it, not over it. The
// wardrobe's button keeps clear of the tab bar and the selected tab's star.
TEST(MenuLayout, TheMannequinStaysInViewAndUncoveredAtEveryScreenShape) {
  auto overlap = [](const Rect& a, const Rect& b) {
    return a.x < b.xMax() && b.x < a.xMax() && a.y < b.yMax() && b.y < a.yMax();
  };
  for (Vector2 size : kScreenShapes) {
    SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
    test::TestWorld tw;
    auto host = OpenHubAt(tw, size);
    ASSERT_TRUE(host);
    UiSystem& ui = UiSystem::Of(tw.world());
    auto* camera = tw->Find("Main Camera")->GetComponent<FollowCamera>();
    GameObject* mannequin = tw->Find("Mannequin");
    ASSERT_NE(mannequin, nullptr);
    // The shown figure's pictures, in screen pixels.
    auto figure = [&] {
      float x0 = size.x, y0 = size.y, x1 = 0, y1 = 0;
      for (SpriteRenderer* sr : mannequin->GetComponentsInChildren<SpriteRenderer>()) {
        const Sprite& sp = sr->sprite;
        if (sp.size.x <= 0) continue;
        const Vector3 at = sr->transform().position(), scale = sr->transform().lossyScale();
        const float left = at.x - sp.size.x * sp.pivot.x * scale.x, right = left + sp.size.x * scale.x;
        const float bottom = at.y - sp.size.y * sp.pivot.y * scale.y, top = bottom + sp.size.y * scale.y;
        for (Vector3 corner : {Vector3{left, bottom, at.z}, Vector3{right, top, at.z}}) {
          const Vector3 p = camera->WorldToScreenPoint(corner);
          x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
        }
      }
      return Rect{x0, y0, x1 - x0, y1 - y0};
    };
    auto click = [&](GameObject* target) {
      ASSERT_NE(target, nullptr);
      const Vector2 at = ui.LayoutRect(*target).center();
      Input& in = Input::Of(tw.world());
      in.PointerMove(at);
      in.PointerDown(at);
      tw.StepFrames(1);
      in.PointerUp(at);
      tw.StepFrames(1);
    };
    auto* top = tw->Find("Canvas")->GetComponent<TopMenu>();
    for (int window = 0; window < 6; ++window) {
      top->ShowWindow(window);
      tw.StepFrames(100);  // the camera glides to the window's spot
      const Rect f = figure();
      EXPECT_GT(f.width, 0) << "window " << window;
      EXPECT_TRUE(f.x >= 0 && f.xMax() <= size.x && f.y >= 0 && f.yMax() <= size.y)
          << "window " << window << ": the figure at " << f.x << ".." << f.xMax();
    }

    top->ShowWindow(0);
    tw.StepFrames(100);
    GameObject* button = tw->Find("Canvas/PlayWindow/WardrobeButton");
    ASSERT_NE(button, nullptr);
    const Rect b = ui.LayoutRect(*button);
    EXPECT_TRUE(b.x >= 0 && b.xMax() <= size.x && b.yMax() <= size.y);
    for (int i = 0; i < 6; ++i) {
      GameObject* tab = tw->Find("Canvas/Tab" + std::to_string(i));
      ASSERT_NE(tab, nullptr);
      EXPECT_FALSE(overlap(b, ui.LayoutRect(*tab))) << "the wardrobe button over tab " << i;
    }
    for (Transform* child : tw->Find("Canvas")->transform().children()) {
      if (child->gameObject().name() == "Header" && child->gameObject().activeInHierarchy()) {
        EXPECT_FALSE(overlap(b, ui.LayoutRect(child->gameObject()))) << "the wardrobe button over the tab's star";
      }
    }
    click(button);
    GameObject* wardrobe = tw->Find("Canvas/WardrobeWindow");
    ASSERT_NE(wardrobe, nullptr);
    EXPECT_FALSE(overlap(ui.LayoutRect(*wardrobe), figure())) << "the wardrobe over the figure";
    click(tw->Find("Canvas/Tab1"));
    tw.StepFrames(100);
    EXPECT_EQ(tw->Find("Canvas/WardrobeWindow"), nullptr) << "another tab closes the wardrobe";
    tw->Find("Canvas/InventoryWindow")->GetComponent<SelectItemMenu>()->ItemBoughtUI->SetActive(true);
    tw.StepFrames(1);
    EXPECT_FALSE(overlap(ui.LayoutRect(*tw->Find("Canvas/ItemBought/Panel")), figure()))
        << "the caveman or dinosaur choice over the figure";
  }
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
  StartAgain(second, dir);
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
