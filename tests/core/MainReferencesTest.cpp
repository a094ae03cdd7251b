// The scene hub: the zoom-out that starts a run, the camera rules, the first-frame settings and the
// HUD numbers, on a small hand-built scene and on the real run scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "character/PlayerReferences.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Http.h"
#include "platform/Input.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "tests/character/RunWorld.h"
#include "tests/testkit/TestWorld.h"
#include "world/BackgroundLoop.h"
#include "world/LevelGeneratorN.h"

namespace zv {
namespace {

// A hub with a camera and nothing else; players are plain objects carrying a (sleeping) hub.
class HubWorld {
 public:
  explicit HubWorld(uint64_t seed = 1) : tw(seed) {
    World& w = tw.world();
    World::Construction scope(w);
    camera = w.CreateObject("CM vcam1")->AddComponent<FollowCamera>();
    hub = w.CreateObject("References")->AddComponent<MainReferences>();
    hub->CMCamera = camera;
    amber = w.CreateObject("AmberText")->AddComponent<Text>();
    bank = w.CreateObject("BankText")->AddComponent<Text>();
    hub->AmberText = amber;
    hub->emeraldTotalText = bank;
  }

  // A character at a height, registered as profile `index`.
  PlayerReferences* AddPlayer(float y, bool alive) {
    World& w = tw.world();
    std::string name = "P";
    name += std::to_string(hub->playerProfiles.size() + 1);
    GameObject* o = w.CreateObject(name);
    o->transform().SetPosition({float(hub->playerProfiles.size()), y, 0});
    auto* r = o->AddComponent<PlayerReferences>();
    r->SetEnabled(false);  // only a target here; its own set-up is not under test
    PlayerProfile p;
    p.ActorID = int(hub->playerProfiles.size()) + 1;
    p.Alive = alive;
    p.playerReferences = r;
    hub->playerProfiles.push_back(p);
    return r;
  }

  InGameNetwork* Spectate() {
    auto* ig = tw.world().CreateObject("Network")->AddComponent<InGameNetwork>();
    ig->JustSpectator = true;
    hub->IG = ig;
    return ig;
  }

  test::TestWorld tw;
  FollowCamera* camera = nullptr;
  MainReferences* hub = nullptr;
  Text* amber = nullptr;
  Text* bank = nullptr;
};

TEST(MainReferencesZoom, ZoomOutStartedTwiceInAFrameRunsOnce) {
  HubWorld h;
  h.tw.StepFrames(1);
  World& w = h.tw.world();
  ASSERT_EQ(w.RoutineCount(), 0u);
  // Both wait for the character (the single-player start asks twice in one frame).
  h.hub->StartZoomOut();
  h.hub->StartZoomOut();
  EXPECT_EQ(w.RoutineCount(), 2u);
  h.hub->playerReferences = h.AddPlayer(0, true);
  h.tw.StepFrames(1);
  EXPECT_TRUE(h.hub->GameStarted);
  EXPECT_EQ(w.RoutineCount(), 1u) << "the second request ends as soon as the run has started";

  h.tw.RunFor(2);
  EXPECT_EQ(w.RoutineCount(), 0u);
  EXPECT_FLOAT_EQ(h.camera->fieldOfView, h.hub->CameraZoomedOut);
  EXPECT_FLOAT_EQ(h.camera->framing.screenX, 0.36f);
  EXPECT_FLOAT_EQ(h.camera->framing.screenY, 0.54f);

  // A third request after the start changes nothing.
  h.hub->StartZoomOut();
  EXPECT_EQ(w.RoutineCount(), 0u);
}

TEST(MainReferencesZoom, SpectatorWheelZoomStaysWithin15And45) {
  HubWorld h;
  h.Spectate();
  h.hub->ZoomSpeed = 2;
  h.tw.StepFrames(1);
  h.camera->fieldOfView = 30;
  Input& in = Input::Of(h.tw.world());
  struct Step {
    float wheel, expected;
  };
  for (Step s : {Step{3, 36}, Step{100, 45}, Step{1, 45}, Step{-100, 15}, Step{-1, 15}, Step{5, 25}}) {
    in.Scroll({0, s.wheel});
    h.tw.StepFrames(1);
    EXPECT_FLOAT_EQ(h.camera->fieldOfView, s.expected) << "wheel " << s.wheel;
  }
}

TEST(MainReferencesZoom, ASpectatorWithNobodyToWatchKeepsLookingWithoutBlocking) {
  HubWorld h;
  h.Spectate();
  h.tw.StepFrames(1);
  h.hub->StartZoomOut();
  h.tw.RunFor(2);  // returns: the search waits a frame at a time
  EXPECT_TRUE(h.hub->IsRoutineRunning("ZoomOut"));
  PlayerReferences* p = h.AddPlayer(0, true);
  h.tw.StepFrames(2);
  EXPECT_EQ(h.camera->followed(), &p->gameObject());
  EXPECT_FALSE(h.hub->IsRoutineRunning("ZoomOut"));
}

TEST(MainReferencesCamera, LeavesAFallenPlayerForALivingOneAboveTheLine) {
  // Two candidates: each one stops the walk with a draw of 1/2, so the first is taken on about half
  // the seeds and the second (the last one, kept when no draw stops) on the others.
  int first = 0, second = 0;
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    HubWorld h(seed);
    World& w = h.tw.world();
    h.hub->LocalPlayer = w.CreateObject("Me");
    auto* background = w.CreateObject("Background")->AddComponent<BackgroundLoop>();
    h.hub->backgroundLoop = background;
    PlayerReferences* fallen = h.AddPlayer(-9, true);
    PlayerReferences* runnerA = h.AddPlayer(0, true);
    h.AddPlayer(-9, true);  // alive but below the line too
    h.AddPlayer(0, false);  // above the line but dead
    PlayerReferences* runnerB = h.AddPlayer(-8, true);
    h.camera->SetFollow(&fallen->gameObject());
    h.tw.StepFrames(1);
    GameObject* target = h.camera->followed();
    ASSERT_TRUE(target == &runnerA->gameObject() || target == &runnerB->gameObject())
        << "seed " << seed << " follows " << (target ? target->name() : "nothing");
    (target == &runnerA->gameObject() ? first : second) += 1;
    EXPECT_FLOAT_EQ(h.camera->fieldOfView, h.hub->CameraZoomedOut);
    EXPECT_GE(background->ReloadCount, 1);
  }
  EXPECT_GT(first, 3);
  EXPECT_GT(second, 3);

  // Nobody left to watch: the camera stays.
  HubWorld alone;
  alone.hub->LocalPlayer = alone.tw.world().CreateObject("Me");
  PlayerReferences* only = alone.AddPlayer(-9, true);
  alone.AddPlayer(0, false);
  alone.camera->SetFollow(&only->gameObject());
  alone.tw.StepFrames(2);
  EXPECT_EQ(alone.camera->followed(), &only->gameObject());
}

TEST(MainReferencesCamera, NeighboursOfTheWatchedCharacterTurnSeeThroughAndBack) {
  HubWorld h;
  World& w = h.tw.world();
  PlayerReferences* me = h.AddPlayer(0, true);
  PlayerReferences* other = h.AddPlayer(0, true);
  PlayerReferences* far = h.AddPlayer(0, true);
  // Awake so the fades can run; their own set-up registers them, which the table below replaces.
  for (auto* r : {me, other, far}) r->SetEnabled(true);
  h.tw.StepFrames(1);
  h.hub->LocalPlayer = &me->gameObject();
  h.hub->AllPlayerReferences = {me, other, far};
  me->transform().SetPosition({10, 0, 0});
  other->transform().SetPosition({10.5f, 0, 0});
  far->transform().SetPosition({20, 0, 0});
  h.tw.StepFrames(1);
  EXPECT_TRUE(other->IsTransparent);
  EXPECT_FALSE(far->IsTransparent);
  EXPECT_FALSE(me->IsTransparent) << "the watched character itself stays solid";
  other->transform().SetPosition({13, 0, 0});
  h.tw.RunFor(1);
  EXPECT_FALSE(other->IsTransparent);
  // A character that is gone drops out of the table.
  w.Destroy(&far->gameObject());
  h.tw.StepFrames(2);
  EXPECT_EQ(h.hub->AllPlayerReferences.size(), 2u);
}

TEST(MainReferencesCamera, IsMyDinoAcceptsOnlyTheChildrenOfTheFirstChild) {
  HubWorld h;
  World& w = h.tw.world();
  EXPECT_FALSE(h.hub->IsMyDino(nullptr));
  GameObject* me = w.CreateObject("Me");
  GameObject* dinos = w.CreateObject("Dinos", &me->transform());
  GameObject* dino = w.CreateObject("Dino0", &dinos->transform());
  GameObject* rider = w.CreateObject("body", &me->transform());
  EXPECT_FALSE(h.hub->IsMyDino(&dino->transform())) << "no local player yet";
  h.hub->LocalPlayer = me;
  EXPECT_TRUE(h.hub->IsMyDino(&dino->transform()));
  EXPECT_FALSE(h.hub->IsMyDino(&rider->transform()));
  EXPECT_FALSE(h.hub->IsMyDino(&dinos->transform()));
  EXPECT_TRUE(w.log().Contains("looking into: Dinos"));
}

TEST(MainReferencesSettings, TheFirstFrameWritesTheDefaultsOnce) {
  HubWorld h;
  h.tw.StepFrames(1);
  KeyValueStore& s = h.tw.world().store();
  EXPECT_EQ(s.GetInt(keys::Music, -1), 1);
  EXPECT_EQ(s.GetInt(keys::SoundEffekt, -1), 1);
  EXPECT_EQ(s.GetInt(keys::Arrows, -1), 1);
  EXPECT_EQ(s.GetInt(keys::ShowFPS, -1), 0);
  EXPECT_FALSE(h.hub->JoystickIsSlider) << "the arrow buttons";
  EXPECT_TRUE(h.hub->MusicEnabled);
  EXPECT_EQ(s.GetString(keys::OUTFITLASTWEAPON), "spear");
  // Once: the player's later choices are not written over on the frames after.
  s.SetInt(keys::Arrows, 0);
  s.SetInt(keys::ShowFPS, 1);
  s.SetString(keys::OUTFITLASTWEAPON, "club");
  h.tw.StepFrames(3);
  EXPECT_EQ(s.GetInt(keys::Arrows, -1), 0);
  EXPECT_EQ(s.GetInt(keys::ShowFPS, -1), 1);
  EXPECT_EQ(s.GetString(keys::OUTFITLASTWEAPON), "club");
  // Without the persistent collaborators the hub says so and works on.
  EXPECT_TRUE(h.tw.world().log().Contains(LogLevel::Error, "Could not find AudioManager Object"));
  EXPECT_TRUE(h.tw.world().log().Contains(LogLevel::Error, "Could not find Ads Object"));
  EXPECT_EQ(h.hub->OnlineText.Get(), nullptr);
}

TEST(MainReferencesSettings, StoredSettingsAreReadNotOverwritten) {
  test::TestWorld tw;
  KeyValueStore& s = tw.world().store();
  s.SetInt(keys::Music, 0);
  s.SetInt(keys::SoundEffekt, 0);
  s.SetInt(keys::ShowFPS, 1);
  s.SetInt(keys::Arrows, 0);
  MainReferences* hub = nullptr;
  GameObject* fps = nullptr;
  {
    World::Construction scope(tw.world());
    hub = tw.world().CreateObject("References")->AddComponent<MainReferences>();
    fps = tw.world().CreateObject("FPSText");
    fps->SetActive(false);
    hub->FPSText = fps;
  }
  tw.StepFrames(1);
  EXPECT_FALSE(hub->MusicEnabled);
  EXPECT_FALSE(hub->SoundEffectsEnabled);
  EXPECT_TRUE(hub->ShowFPS);
  EXPECT_TRUE(fps->activeSelf());
  EXPECT_TRUE(hub->JoystickIsSlider);
  EXPECT_EQ(s.GetInt(keys::Music, -1), 0);
  EXPECT_EQ(s.GetInt(keys::Arrows, -1), 0);
}

TEST(MainReferencesHud, AmberIsShownInWholeUnitsAndTheBankAsStored) {
  HubWorld h;
  KeyValueStore& s = h.tw.world().store();
  struct Case {
    int stored;
    const char* shown;
  };
  for (Case c : {Case{0, "0"}, Case{7, "0"}, Case{8, "1"}, Case{15, "1"}, Case{16, "2"}}) {
    s.SetInt(keys::TotalAmber, c.stored);
    h.tw.StepFrames(1);
    EXPECT_EQ(h.amber->text, c.shown) << "TotalAmber " << c.stored;
  }
  s.SetInt(keys::emeraldTotal, 42);
  h.tw.StepFrames(1);
  EXPECT_EQ(h.bank->text, "Bank: 42");
  EXPECT_EQ(h.hub->emeraldTotal, 42);
}

TEST(MainReferencesHud, TestKeysGrantOnlyInTestMode) {
  for (bool testMode : {false, true}) {
    HubWorld h;
    h.hub->IsTest = testMode;
    h.tw.StepFrames(1);
    Input& in = Input::Of(h.tw.world());
    in.Press(KeyCode::LeftControl);
    in.Press(KeyCode::G);
    h.tw.StepFrames(1);
    KeyValueStore& s = h.tw.world().store();
    EXPECT_EQ(s.GetInt(keys::emeraldTotal, 0), testMode ? 1000 : 0);
    EXPECT_EQ(s.GetInt(keys::TotalAmber, 0), testMode ? 4000 : 0);
    EXPECT_EQ(h.amber->text, testMode ? "500" : "0");
  }
}

// Control is held and the letter pressed: pressing both within one frame is more than a hand can
// do. Each press of the letter counts once, however long it is held; the letter alone does nothing.
TEST(MainReferencesHud, TestKeysTakeControlHeldAndOnePressOfTheLetter) {
  HubWorld h;
  h.hub->IsTest = true;
  h.tw.StepFrames(1);
  Input& in = Input::Of(h.tw.world());
  KeyValueStore& s = h.tw.world().store();
  in.Press(KeyCode::G);
  h.tw.StepFrames(3);
  in.Release(KeyCode::G);
  h.tw.StepFrames(1);
  EXPECT_EQ(s.GetInt(keys::emeraldTotal, 0), 0) << "G without Control";
  in.Press(KeyCode::LeftControl);
  h.tw.StepFrames(5);
  in.Press(KeyCode::G);
  h.tw.StepFrames(10);
  EXPECT_EQ(s.GetInt(keys::emeraldTotal, 0), 1000) << "once for one press held ten frames";
  in.Release(KeyCode::G);
  h.tw.StepFrames(1);
  s.SetString("Marker", "kept until R");
  in.Press(KeyCode::R);
  h.tw.StepFrames(1);
  EXPECT_FALSE(s.HasKey("Marker")) << "Control held and R erases the store";
  EXPECT_TRUE(h.tw.world().log().Contains("Device store erased"));
}

TEST(MainReferencesWallet, AnEmptyBankBringsTheJumpHoldHintBack) {
  HubWorld h;
  KeyValueStore& s = h.tw.world().store();
  s.SetInt(keys::DidJumpHold, 1);
  h.hub->addEmeralds(3);
  EXPECT_EQ(s.GetInt(keys::emeraldTotal, 0), 3);
  EXPECT_EQ(s.GetInt(keys::DidJumpHold, 0), 1);
  h.hub->emeraldTotal = 0;
  h.hub->addEmeralds(0);
  EXPECT_EQ(s.GetInt(keys::DidJumpHold, 1), 0);
}

// A web client that answers only when told to.
class FakeHttp : public WorldSystem, public Http {
 public:
  HttpRequestPtr Get(const std::string& url, double timeoutSeconds, std::function<void(const HttpResponse&)>,
                     Object*) override {
    auto r = std::make_shared<HttpRequest>();
    r->url = url;
    r->timeout = timeoutSeconds;
    requests.push_back(r);
    return r;
  }
  void Cancel(const HttpRequestPtr&) override {}
  size_t InFlight() const override { return requests.size(); }
  std::vector<HttpRequestPtr> requests;
};

TEST(MainReferencesInternet, TheCheckAsksTheProbeWithATwoSecondLimitAndWaitsWithoutBlocking) {
  HubWorld h;
  World& w = h.tw.world();
  auto* http = w.AddSystem(std::make_unique<FakeHttp>());
  w.ExposeSystem<Http>(http);
  h.hub->ConnectivityProbeAddress = "https://probe.invalid/";
  h.tw.StepFrames(1);
  h.hub->StartCheckIfNoInternet();
  EXPECT_EQ(h.hub->StateCurrency, 2);
  ASSERT_EQ(http->requests.size(), 1u);
  EXPECT_EQ(http->requests[0]->url, "https://probe.invalid/");
  EXPECT_DOUBLE_EQ(http->requests[0]->timeout, 2.0);
  h.tw.StepFrames(10);
  EXPECT_TRUE(h.hub->IsRoutineRunning("CheckIfNoInternet"));
  http->requests[0]->response.result = HttpResult::ConnectionError;
  http->requests[0]->done = true;
  h.tw.StepFrames(1);
  EXPECT_FALSE(h.hub->IsRoutineRunning("CheckIfNoInternet"));
  EXPECT_EQ(h.hub->StateCurrency, 2);
}

// The run scene (with its generated level) from its first frame to the run: start screen,
// zoom-out, controls by platform.
TEST(MainReferencesRun, TheCharacterStartsTheRunAndThePhoneControlsShowOnlyOnPhones) {
  for (bool mobile : {false, true}) {
    test::RunWorld run(1, mobile, false);
    MainReferences* hub = run.hub();
    ASSERT_NE(hub, nullptr);
    EXPECT_FALSE(hub->GameStarted);
    EXPECT_TRUE(hub->TapToPlayPanel->activeSelf());
    ASSERT_TRUE(run.StartRun()) << "mobile " << mobile;
    run.tw().RunFor(2);
    EXPECT_FALSE(hub->TapToPlayPanel->activeSelf());
    EXPECT_FALSE(hub->TapToPlayText->activeSelf());
    EXPECT_TRUE(hub->PauseButton->activeSelf());
    EXPECT_TRUE(hub->EmeraldInGameTextParent->activeSelf());
    EXPECT_EQ(hub->emeraldCurrentText->text, "0");
    EXPECT_FLOAT_EQ(hub->CMCamera->fieldOfView, hub->CameraZoomedOut);
    EXPECT_EQ(hub->CMCamera->followed(), hub->LocalPlayer.Get());
    EXPECT_EQ(hub->ArrowsParent->activeSelf(), mobile) << "mobile " << mobile;
    EXPECT_EQ(hub->JumpButton->activeSelf(), mobile);
    EXPECT_FALSE(hub->Joystick->activeSelf()) << "the arrows are the default control";
    EXPECT_EQ(hub->OnlineText->text, "OFFLINE:");
    EXPECT_EQ(hub->emeraldTotalText->text, "Bank: 0");
    ASSERT_TRUE(hub->LevelGenerator);
    EXPECT_TRUE(hub->LevelGenerator->Started) << "the own character starts the level";
    EXPECT_TRUE(run.pm()->isAlive);
  }
}

}  // namespace
}  // namespace zv
