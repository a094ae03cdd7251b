/*
 * Runs a scene around one hub component, from the start screen through the camera's zoom-out and
 * the run to death, restart or menu. Start links the camera, sound and ads and loads the stored
 * settings, and ZoomOut later sets `GameStarted` and uncovers the controls and the zone. The frame
 * step then keeps the watched player, the see-through characters and the money texts current. The
 * camera moves are routines that write the same field of view, so opposite balloon moves stop each
 * other before they start. Settings, bank and egg progress live in the device store, and the
 * fields here are working copies of it.
 */
#include "core/MainReferences.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "commerce/AdStart.h"
#include "core/DeviceKeys.h"
#include "core/ScoreManager.h"
#include "core/SliderJoystick.h"
#include "economy/IncubatorManager.h"
#include "economy/OutfitContent.h"
#include "frontend/AudioManager.h"
#include "frontend/LoadingManager.h"
#include "frontend/Menu.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/GameBackend.h"
#include "platform/Http.h"
#include "platform/Input.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "world/BackgroundLoop.h"
#include "world/LevelGeneratorN.h"
#include "world/ZoneMove.h"

namespace zv {

namespace {

constexpr Color kOnlineColor = Color::Rgb(70, 200, 90);
constexpr Color kOfflineColor = Color::Rgb(220, 60, 60);

// `%g` prints up to six significant digits without trailing zeros, which fits easily into the 32
// characters; Shake uses it for its log line.
std::string Num(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

// A world without a backend counts as signed out, so callers need no check of their own.
bool LoggedIn(World& world) {
  auto* backend = world.GetSystem<GameBackend>();
  return backend && backend->IsClientLoggedIn();
}

}  // namespace

// ------------------------------------------------------------------ moments

void MainReferences::Awake() {
  World& w = world();
  w.app().SetVSync(0);
  // The phone controls also run on the desktop when asked for (`--mobile`).
  IsMobile = w.app().IsMobile() || Input::Of(w).mobileControls();
  KeyValueStore& store = w.store();
  if (OutfitsN.empty()) OutfitsN = OutfitContent::Shared().entries;
  // Both lists end up in the same order, so an index into `ThisOutfits` names the same entry in
  // `OutfitsN`. Those indexes are exchanged between players, so the order has to be settled here,
  // before anything is worn.
  ThisOutfits = OrderOutfits(OutfitsN);
  OutfitsN = ThisOutfits;
  if (store.GetString(keys::OUTFITLASTWEAPON).empty())
    store.SetString(keys::OUTFITLASTWEAPON, keys::kFirstWeapon);
  // The egg mark shows for one scene: a stored 0 shows it and is turned into 1 at once, so the
  // next Awake hides it. AddEggMeters writes the 0 back when an egg reaches its goal.
  if (store.GetInt(keys::EggViewed1, 0) == 0) {
    Show(EggAttention, true);
    store.SetInt(keys::EggViewed1, 1);
  } else {
    Show(EggAttention, false);
  }
  if (store.GetInt(keys::UpgradeViewed1, 0) == 0) {
    Show(UpgradeAttention, true);
    store.SetInt(keys::UpgradeViewed1, 1);
  } else {
    Show(UpgradeAttention, false);
  }
}

// The `Arrows` key holds 1 for the arrow buttons and another value for the slider; a missing key
// counts as 1, so the arrows are the default.
void MainReferences::OnEnable() {
  StatusBadge();
  JoystickIsSlider = world().store().GetInt(keys::Arrows, 1) != 1;
}

void MainReferences::Start() {
  World& w = world();
  KeyValueStore& store = w.store();
  StatusBadge();
  emeraldTotal = store.GetInt(keys::emeraldTotal, 0);
  // Logs the same warning once for each name returned, so the number of log lines tells how many
  // names clash.
  for (size_t clashes = SharedSkinNames(ThisOutfits).size(); clashes > 0; --clashes) w.log().Warning(kSkinNameClash);

  if (CMCamera) {
    // Points into the camera component itself, so it is valid no longer than the camera.
    // ApplyFraming therefore checks both, and ZoomOut waits until both are there.
    CMCameraComposer = &CMCamera->framing;
    CMCameraComposer->screenX = 0.792f;
    CMCamera->fieldOfView = CameraZoomedIn;
  }

  // The controls and the zone stay hidden on the start screen; ZoomOut uncovers them when the run
  // begins.
  Show(Joystick, false);
  Show(ArrowsParent, false);
  Show(JumpButton, false);
  Show(Zone, false);
  if (IG && IG->IsMultiplayer) Show(PauseButton, false);
  Show(TutorialText, false);

  if (AudioManager* am = FindAudioManager()) {
    audioManager = am;
    am->SetSoundEffectsEnabled(SoundEffectsEnabled);
    am->mr = this;
    // The first sound of the music group that has a source becomes `Music`, the one source whose
    // volume the music setting changes.
    for (auto& s : am->sounds)
      if (s.mixerGroup == kMusicGroup && s.source) {
        Music = s.source;
        break;
      }
  } else {
    w.log().Error("Could not find AudioManager Object");
  }

  // The kept ad buttons of an earlier scene, else this scene's own.
  GameObject* ads = w.Find("Ads");
  AdStart* kept = w.Instance<AdStart>().Get();
  if (AdStart* ad = kept ? kept : ads ? ads->GetComponent<AdStart>() : nullptr) {
    adStart = ad;
    // Set before LoadAd, because that call may already work on the x2 button of this scene's hub.
    ad->mr = this;
    // Loads an ad, or, when one is ready already (loaded in an earlier scene), uncovers this
    // scene's x2 button for it.
    ad->LoadAd();
  } else {
    w.log().Error("Could not find Ads Object");
  }

  // The presence of the music key stands for all the settings here: without it the defaults are
  // written and the fields keep the values they have.
  if (store.HasKey(keys::Music)) {
    MusicEnabled = store.GetInt(keys::Music, 1) == 1;
    SoundEffectsEnabled = store.GetInt(keys::SoundEffekt, 1) == 1;
    ShowFPS = store.GetInt(keys::ShowFPS, 0) == 1;
  } else {
    store.SetInt(keys::Music, 1);
    store.SetInt(keys::SoundEffekt, 1);
    store.SetInt(keys::Arrows, 1);
    store.SetInt(keys::ShowFPS, 0);
  }
  // The audio manager was given this flag above, before the stored settings were read, so it has
  // to be told again.
  if (audioManager) audioManager->SetSoundEffectsEnabled(SoundEffectsEnabled);

  // Music is switched off by volume alone; the source is not stopped, so switching it on needs no
  // restart.
  if (Music) Music->volume = MusicEnabled ? 1.f : 0.f;
  Show(FPSText, ShowFPS);
  ColorButton(MusicToggleButton.Get(), MusicEnabled);
  ColorButton(SoundEffectToggleButton.Get(), SoundEffectsEnabled);
  ColorButton(FPSToggleButton.Get(), ShowFPS);
  JoystickIsSlider = store.GetInt(keys::Arrows, 1) != 1;
  ColorButton(JoystickToggleButton.Get(), JoystickIsSlider);

  // Covers the scene while the room service is in online mode; a scene without that service counts
  // as offline and stays uncovered.
  Show(LoadingMultiplayerScreen, !Offline());
}

void MainReferences::Update() { FrameStep(); }

// The sign-in can change at any moment, so the badge is worked out anew each frame.
void MainReferences::LateUpdate() { StatusBadge(); }

// ------------------------------------------------------------------ helpers

void MainReferences::Show(Ref<GameObject>& obj, bool on) {
  // An empty reference is skipped, so scenes that lack a panel can go through the same code.
  if (obj) obj->SetActive(on);
}

bool MainReferences::IsSpectator() const { return IG && IG->JustSpectator; }

bool MainReferences::Offline() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode();
}

// The colours come from the menu script, or from the fixed pair here when the scene has none; the
// hub's own `SelectedColor` and `UnselectedColor` play no part.
void MainReferences::ColorButton(GameObject* button, bool on) const {
  if (!button) return;
  Image* img = button->GetComponent<Image>();
  if (!img) return;
  Color selected = MenuScript ? MenuScript->SelectedColor : Color::Rgb(120, 200, 90);
  Color unselected = MenuScript ? MenuScript->UnselectedColor : Color::Rgb(200, 200, 200);
  img->color = on ? selected : unselected;
}

void MainReferences::ApplyFraming(float fov, float x, float y) {
  if (!CMCamera || !CMCameraComposer) return;
  CMCamera->fieldOfView = fov;
  CMCameraComposer->screenX = x;
  CMCameraComposer->screenY = y;
}

void MainReferences::FollowAndLookAt(GameObject* target) {
  if (!CMCamera) return;
  CMCamera->SetFollow(target);
  CMCamera->SetLookAt(target);
}

SliderJoystick* MainReferences::JoystickSlider() const {
  return Joystick ? Joystick->GetComponentInChildren<SliderJoystick>(true) : nullptr;
}

AudioManager* MainReferences::FindAudioManager() const {
  GameObject* obj = world().Find("AudioManager");
  return obj ? obj->GetComponent<AudioManager>() : nullptr;
}

// ------------------------------------------------------------------ frame step

void MainReferences::FrameStep() {
  World& w = world();
  // In the menu scene the whole frame step is skipped, including the bank and amber texts and the
  // developer keys.
  if (w.ActiveSceneName() == MainScene) return;
  auto* rooms = w.GetSystem<RoomService>();
  Input& input = Input::Of(w);

  // 1. An offline run that started without a start time asks for one.
  if (GameStarted && IG && IG->GameStartTimeR == 0 && rooms && rooms->IsMasterClient() &&
      rooms->OfflineMode())
    IG->MasterClientGameStart();

  // 2. Spectators zoom with the wheel.
  if (IsSpectator() && CMCamera) {
    float wheel = input.mouseScrollDelta().y;
    // The test for a turned wheel matters: the clamp stops at 45, so running it every frame would
    // pull the zoomed-out view of 50 in without any input. The first turn from 50 lands on 45 in
    // either direction, unless a stronger turn inwards takes it lower.
    if (wheel != 0)
      CMCamera->fieldOfView = Mathf::Clamp(CMCamera->fieldOfView + wheel * ZoomSpeed, 15, 45);
  }

  // 3.
  if (CMCamera && CMCamera->followed()) LocalPlayerS = CMCamera->followed();

  // 4. The camera leaves a player who is gone, dead or fallen for another living one.
  if (LocalPlayer) {
    auto heightOf = [](const PlayerProfile& p) { return p.playerReferences->transform().position().y; };
    // A profile without a character is marked dead. Living ones at a height of -8.5 or above are
    // passed over, so what follows handles just the gone, dead or fallen.
    for (auto& p : playerProfiles) {
      if (!p.playerReferences)
        p.Alive = false;
      else if (p.Alive && heightOf(p) >= -8.5f)
        continue;
      // Read anew for each profile, since an earlier turn of this loop may already have moved the
      // camera.
      GameObject* followed = CMCamera ? CMCamera->followed() : nullptr;
      bool followsThis = p.playerReferences && followed == &p.playerReferences->gameObject();
      // Covers the case where the followed object has vanished altogether, as long as the match
      // still counts living players.
      bool lostCamera = !followed && multiplayerUI && multiplayerUI->PlayersAlive != 0;
      if (!followsThis && !lostCamera) continue;
      // A match does not end the search by itself: unless the draw below gives 1, a later living
      // player takes the camera over from an earlier one.
      for (auto& c : playerProfiles) {
        if (!c.Alive || !c.playerReferences || c.playerReferences == p.playerReferences) continue;
        if (heightOf(c) <= -8.5f) continue;
        FollowAndLookAt(&c.playerReferences->gameObject());
        if (CMCamera) CMCamera->fieldOfView = CameraZoomedOut;
        if (backgroundLoop) backgroundLoop->LoadAgain();
        if (w.random().Range(0, 1) == 1) break;
      }
    }
  }

  // 5.
  std::erase_if(AllPlayerReferences, [](const Ref<PlayerReferences>& r) { return !r; });

  // 6. Characters close to the watched one are drawn see-through.
  GameObject* watched = nullptr;
  // The local character is preferred while active; after that the followed one takes its place, so
  // a spectator's view is kept clear too.
  if (LocalPlayer && LocalPlayer->activeInHierarchy())
    watched = LocalPlayer.Get();
  else if (LocalPlayerS && LocalPlayerS->activeInHierarchy())
    watched = LocalPlayerS.Get();
  if (watched) {
    Vector2 at = watched->transform().position().XY();
    for (auto& r : AllPlayerReferences) {
      PlayerReferences* pr = r.Get();
      if (!pr || &pr->gameObject() == watched || !pr->gameObject().activeInHierarchy()) continue;
      // Depth is left out, so characters on different z positions still count as close when they
      // overlap on screen.
      float d = Vector2::Distance(pr->transform().position().XY(), at);
      if (d < TransparencyDistance) {
        // The flag is tested on both sides so that a change is requested when the distance crosses
        // the limit, not again on each frame after the flag has changed.
        if (!pr->IsTransparent) pr->StartGetTransparent();
      } else if (pr->IsTransparent) {
        pr->StartGetNonTransparent();
      }
    }
  }

  // 7.
  KeyValueStore& store = w.store();
  // addEmeralds adds to this field and writes the sum back, so it must follow spending and earning
  // that went straight to the store.
  emeraldTotal = store.GetInt(keys::emeraldTotal, 0);

  // 8. Developer keys (held Control with the letter).
  if (IsTest && input.GetKey(KeyCode::LeftControl)) {
    if (input.GetKeyDown(KeyCode::G)) {
      addEmeralds(1000);
      // Stored in eighths: 4000 here shows as 500 more amber.
      store.SetInt(keys::TotalAmber, store.GetInt(keys::TotalAmber, 0) + 4000);
    }
    if (input.GetKeyDown(KeyCode::R)) {
      store.DeleteAll();
      w.log().Info("Device store erased");
    }
  }

  // 9. Amber is kept in eighths.
  if (AmberText) AmberText->text = std::to_string(store.GetInt(keys::TotalAmber, 0) / 8);

  // 10.
  if (GameStarted || emeraldTotalText) {
    std::string bank = "Bank: " + std::to_string(store.GetInt(keys::emeraldTotal, 0));
    if (emeraldTotalText) emeraldTotalText->text = bank;
    if (emeraldTotalTextOutline) emeraldTotalTextOutline->text = bank;
  }
}

// ------------------------------------------------------------------ operations

void MainReferences::StatusBadge() {
  bool online = LoggedIn(world());
  if (OnlineStatusRenderer) OnlineStatusRenderer->color = online ? kOnlineColor : kOfflineColor;
  if (OnlineText) OnlineText->text = online ? "ONLINE:" : "OFFLINE:";
}

void MainReferences::TapToPlay() { StartZoomOut(); }

void MainReferences::StartZoomOut() { StartRoutine("ZoomOut", ZoomOut()); }
void MainReferences::StartZoomIn() { StartRoutine("ZoomIn", ZoomIn()); }

// Both balloon routines write the field of view, so the opposite one is stopped first; otherwise
// they would pull against each other.
void MainReferences::StartZoomInBalloon() {
  StopRoutine("ZoomOutBalloon");
  RestartRoutine("ZoomInBalloon", ZoomInBalloon());
}

void MainReferences::StartZoomOutBalloon() {
  StopRoutine("ZoomInBalloon");
  RestartRoutine("ZoomOutBalloon", ZoomOutBalloon());
}

// A new shake replaces a running one, so two tilts do not fight over the camera's rotation.
void MainReferences::StartShake(float Distance) { RestartRoutine("Shake", Shake(Distance)); }

void MainReferences::StartCheckIfNoInternet() {
  RestartRoutine("CheckIfNoInternet", CheckIfNoInternet());
}

bool MainReferences::MatchStarted() const {
  const InGameNetwork* ig = IG.Get();
  return ig && ig->IsMultiplayer ? ig->GameStarted : GameStarted;
}

void MainReferences::StartWaitBubbleEnd() { RestartRoutine("WaitBubbleEnd", WaitBubbleEnd()); }

// Starts the run. It first waits for a local character (a spectator needs none) and for the
// camera, then switches the start screen to the run's display, and finally widens the view step by
// step.
Routine MainReferences::ZoomOut() {
  while (!playerReferences && !IsSpectator()) co_await WaitForEndOfFrame();
  while (!CMCameraComposer || !CMCamera) co_await NextFrame();
  // A second start request (single-player start asks twice) ends here.
  if (GameStarted) co_return;
  // Set directly after the check with no wait in between, so of two requests that waited side by
  // side the first to resume goes on and the other ends.
  GameStarted = true;
  if (AudioManager* am = FindAudioManager()) am->SetSoundEffectsEnabled(SoundEffectsEnabled);
  Show(Zone, true);
  Show(PauseButton, true);
  Show(TapToPlayPanel, false);
  Show(TapToPlayText, false);
  Show(MenuAmberParentObject, false);
  Show(EmeraldInGameTextParent, true);
  bool race = IG && IG->IsMultiplayer;
  // The bank is hidden in a multiplayer race; the counter of the current run, reset below, is used
  // in both modes.
  for (auto* t : {emeraldTotalText.Get(), emeraldTotalTextOutline.Get()})
    if (t) t->gameObject().SetActive(!race);
  for (auto* t : {emeraldCurrentText.Get(), emeraldCurrentTextOutline.Get()})
    if (t) t->text = "0";
  if (IsMobile && !IsSpectator()) {
    Show(JoystickIsSlider ? Joystick : ArrowsParent, true);
    Show(JumpButton, true);
  }

  float fov = CameraZoomedIn, x = 0.792f, y = 0.77f;
  ApplyFraming(fov, x, y);
  // Each value stops at its own limit, and the loop runs until the slowest has arrived. With the
  // default 31.3 to 50, the field of view takes 63 steps of 0.3, x is done after 22 and y after 3.
  // The min and max land exactly on the limits, which lets the condition end.
  while (fov < CameraZoomedOut || x > 0.36f) {
    co_await WaitForFixedUpdate();
    fov = std::min(fov + 0.3f, CameraZoomedOut);
    x = std::max(x - 0.02f, 0.36f);
    y = std::max(y - 0.1f, 0.54f);
    ApplyFraming(fov, x, y);
  }
  co_await WaitForSeconds(0.2);

  // A spectator watches whoever exists; with nobody yet it looks again next frame.
  while (IsSpectator() && CMCamera && !CMCamera->followed()) {
    // The loop does not stop at the first hit, so the last listed player with a character is the
    // one watched.
    for (auto& p : playerProfiles)
      if (p.playerReferences) FollowAndLookAt(&p.playerReferences->gameObject());
    // Gives the frame back while nobody is there; without this wait the loop would spin and no
    // player could ever appear.
    if (!CMCamera || !CMCamera->followed()) co_await NextFrame();
  }
}

// Moves the view alone and leaves `GameStarted` and the panels as they are. From 50 to 31.3 it
// takes 47 steps of 0.4 and ends near 31.2, as the field of view is not clamped. x already starts
// at its limit, and y gets from 0.5 to 0.77 in three steps.
Routine MainReferences::ZoomIn() {
  float fov = CameraZoomedOut, x = 0.792f, y = 0.5f;
  while (fov > CameraZoomedIn) {
    co_await WaitForFixedUpdate();
    fov -= 0.4f;
    x = std::min(x + 0.04f, 0.792f);
    y = std::min(y + 0.1f, 0.77f);
    ApplyFraming(fov, x, y);
  }
}

// Returns to the start screen in one go. `GameStarted` has to be cleared, or the next ZoomOut
// would end at its check; the zone goes back to its starting place before it is hidden.
void MainReferences::ZoomInInstant() {
  GameStarted = false;
  ApplyFraming(CameraZoomedIn, 0.792f, 0.77f);
  if (zoneScript) zoneScript->transform().SetPosition(zoneScript->StartPos);
  Show(Zone, false);
  Show(Joystick, false);
  Show(ArrowsParent, false);
  Show(JumpButton, false);
  Show(TapToPlayPanel, true);
  Show(TapToPlayText, true);
  Show(TutorialText, false);
}

// Widens the view by a fifth, by default from 50 to 60. The counter starts at 50 whatever the
// camera shows and is applied only where it is wider: if an interrupted zoom-in left the view at
// 55, it rests there until the counter passes 55, with no jump back.
Routine MainReferences::ZoomOutBalloon() {
  float v = CameraZoomedOut;
  const float top = CameraZoomedOut * 1.2f;
  while (v < top) {
    co_await WaitForFixedUpdate();
    v = std::min(v + 0.3f, top);
    if (CMCamera && v > CMCamera->fieldOfView) CMCamera->fieldOfView = v;
  }
}

// The counterpart: the counter falls from 60 towards 50 and is applied only where it is narrower,
// so a view already below it is not widened first.
Routine MainReferences::ZoomInBalloon() {
  float v = CameraZoomedOut * 1.2f;
  while (v > CameraZoomedOut) {
    co_await WaitForFixedUpdate();
    v -= 0.4f;
    if (CMCamera && v < CMCamera->fieldOfView) CMCamera->fieldOfView = v;
  }
}

Routine MainReferences::Shake(float Distance) {
  // `ShakeF` divides, so a larger value makes a weaker shake. With a distance of 2 and the default
  // 1, each axis gets a random tilt between -2 and 2.
  float a = Distance / ShakeF;
  Random& rnd = world().random();
  float x = rnd.Range(-a, a), y = rnd.Range(-a, a), z = rnd.Range(-a, a);
  world().log().Info("x: " + Num(x) + " y: " + Num(y) + " z: " + Num(z));
  // One tilt is drawn per shake and then only scaled: t climbs in steps of 0.15 to about 1.05 and
  // falls back the same way, so the camera swings out once and returns.
  auto apply = [this, x, y, z](float t) {
    if (CMCamera) CMCamera->SetLocalRotation({t * x, t * y, t * z});
  };
  float t = 0.15f;
  apply(t);
  // Waits in real time, so the shake also plays out while the game's time scale is 0.
  co_await WaitForSecondsRealtime(0.001);
  while (t < 1) {
    t += 0.15f;
    apply(t);
    co_await WaitForSecondsRealtime(0.001);
  }
  for (;;) {
    t -= 0.15f;
    if (t <= 0) break;
    apply(t);
    co_await WaitForSecondsRealtime(0.001);
  }
  // Sets the rotation to exactly zero, whatever rounding the repeated steps of 0.15 have left in
  // t.
  apply(0);
}

Routine MainReferences::CheckIfNoInternet() {
  // Set ahead of the address check, so the state becomes 2 whether or not a request is sent.
  StateCurrency = 2;
  if (ConnectivityProbeAddress.empty()) co_return;
  // The request finishes within its time-out whatever happens; a failure changes nothing.
  HttpRequestPtr request = Http::Of(world()).Get(ConnectivityProbeAddress, 2.0);
  co_await WaitUntil([request] { return request->done; });
  if (request->response.ok() && LoggedIn(world())) StatusBadge();
}

// Every new request restarts this routine, so the 0.1 seconds count from the latest one. The
// character is checked after the wait because it may be gone by then.
Routine MainReferences::WaitBubbleEnd() {
  co_await WaitForSecondsRealtime(0.1);
  if (playerReferences) playerReferences->EndBubble();
}

// True just for direct children of the local player's first child; the first child itself and
// anything nested deeper give false.
bool MainReferences::IsMyDino(const Transform* t) const {
  if (!t || !LocalPlayer) return false;
  Transform* first = LocalPlayer->transform().GetChild(0);
  if (!first) return false;
  world().log().Info("looking into: " + first->gameObject().name());
  return t->parent() == first;
}

// Going back puts every sprite on "Player", not on the layer it had before, so a renderer that
// belongs on another layer must stay out of these lists.
void MainReferences::PlayerSpritesSetToBackground(bool DoB) {
  const char* layer = DoB ? "Background" : "Player";
  if (playerReferences)
    for (auto& s : playerReferences->AllSprites)
      if (s) s->sortingLayerName = layer;
  for (auto& s : AddSpriteAll)
    if (s) s->sortingLayerName = layer;
}

// The run's metres are added on top of the eggs' progress, so this must run once per death; a
// second call would count the same run again.
void MainReferences::OnDeath() {
  if (adStart) adStart->OnDeath();
  if (scoreManager) AddEggMeters(scoreManager->meterRun);
}

void MainReferences::deathContinue() {
  Show(deathGUI, false);
  // Restored before loading, since waits in game time would stand still at a scale of 0.
  world().time().timeScale = 1;
  LoadingManager::Get(world()).LoadLevelWithLoadingScreen("levelStart");
}

void MainReferences::GoToMain() { LoadingManager::Get(world()).LoadLevelWithLoadingScreen("Main"); }

// Undoes the two halts of a run: comets may appear again and the zone may move.
void MainReferences::GameContinue() {
  if (LevelGenerator) LevelGenerator->SpawnComets = true;
  if (zoneScript) zoneScript->DontMove = false;
}

void MainReferences::Adx2ButtonPressed() {
  if (adStart) adStart->Adx2ButtonPressed();
}

void MainReferences::AdGetAmberPressed() {
  if (adStart) adStart->AddAmberPressed();
}

void MainReferences::ToggleFPS() {
  ShowFPS = !ShowFPS;
  Show(FPSText, ShowFPS);
  // Stored as 1 or 0, the form in which Start reads it back in the next scene.
  world().store().SetInt(keys::ShowFPS, ShowFPS ? 1 : 0);
  ColorButton(FPSToggleButton.Get(), ShowFPS);
}

void MainReferences::ToggleMusic() {
  MusicEnabled = !MusicEnabled;
  if (Music) Music->volume = MusicEnabled ? 1.f : 0.f;
  world().store().SetInt(keys::Music, MusicEnabled ? 1 : 0);
  ColorButton(MusicToggleButton.Get(), MusicEnabled);
}

void MainReferences::ToggleSoundEffects() {
  SoundEffectsEnabled = !SoundEffectsEnabled;
  world().store().SetInt(keys::SoundEffekt, SoundEffectsEnabled ? 1 : 0);
  ColorButton(SoundEffectToggleButton.Get(), SoundEffectsEnabled);
  if (AudioManager* am = FindAudioManager()) am->SetSoundEffectsEnabled(SoundEffectsEnabled);
}

void MainReferences::ToggleJoystick() {
  world().log().Info("Arrows: " + std::to_string(world().store().GetInt(keys::Arrows, 1)));
  ColorButton(JoystickToggleButton.Get(), JoystickIsSlider);
}

void MainReferences::toggleNewJoystick(int) {
  if (JoystickToggleButton && JoystickToggleButton->GetComponent<Image>())
    ColorButton(JoystickToggleButton.Get(), JoystickIsSlider);
}

// Shows exactly one of the two steering controls. Unlike ZoomOut it does not ask whether the game
// runs on a phone.
void MainReferences::TurnJoystickOn() {
  Show(Joystick, JoystickIsSlider);
  Show(ArrowsParent, !JoystickIsSlider);
}

void MainReferences::TestMobile() {
  if (!IsTest) return;
  KeyValueStore& store = world().store();
  store.SetInt(keys::emeraldTotal, store.GetInt(keys::emeraldTotal, 0) + 300);
  // In eighths, so 800 is 100 amber.
  store.SetInt(keys::TotalAmber, store.GetInt(keys::TotalAmber, 0) + 800);
}

void MainReferences::addEmeralds(int n) {
  KeyValueStore& store = world().store();
  emeraldTotal += n;
  store.SetInt(keys::emeraldTotal, emeraldTotal);
  // An empty bank brings the jump-hold hint back.
  if (store.GetInt(keys::emeraldTotal, 0) == 0) store.SetInt(keys::DidJumpHold, 0);
}

void MainReferences::AddEggMeters(int meters) {
  KeyValueStore& store = world().store();
  // Reads the slots from the device first, so the metres are added to the stored progress and not
  // to an older copy.
  RefreshEggSlots();
  bool changed = false;
  for (size_t n = 0; n < AllEggSlots.size(); ++n) {
    LegacyEggSlot& slot = AllEggSlots[n];
    if (slot.SlotIsFree || meters <= 0) continue;
    // The index needs no check here, as RefreshEggSlots marks a slot as taken only when its egg
    // kind exists.
    const int goal = AllEggs[size_t(slot.CurrentEggID)].MetersToOpen;
    // Remembers the state before adding, so the mark is raised once, on reaching the goal. An egg
    // with 1400 of 1500 metres and a run of 300 stops at 1500 and raises it; the next run finds it
    // ready and does not.
    const bool wasReady = slot.MetersToOpen >= goal;
    slot.MetersToOpen = std::min(goal, slot.MetersToOpen + meters);
    store.SetInt(keys::MeterEgg(int(n)), slot.MetersToOpen);
    changed = true;
    if (!wasReady && slot.MetersToOpen >= goal) {
      Show(EggAttention, true);
      // Makes the Awake of the next scene show the egg mark once more.
      store.SetInt(keys::EggViewed1, 0);
    }
  }
  if (changed) store.Save();
  // The incubator gets the metres regardless of whether an older slot took any.
  if (auto& inc = world().Instance<IncubatorManager>()) inc->AddRunMeters(meters);
}

void MainReferences::PickUpEgg() {
  if (LastFoundEgg) LastFoundEgg->SetActive(false);
  KeyValueStore& store = world().store();
  store.SetInt(keys::EGGS_IN_POCKETS, store.GetInt(keys::EGGS_IN_POCKETS, 0) + 1);
  store.Save();
}

std::vector<LegacyEgg> LegacyEggKinds() {
  // The device stores an egg as its position in this list, so reordering would turn stored eggs
  // into another kind; new kinds belong at the end.
  return {{1500, Sprite::File("eggs/egg_grassland.svg"), 1, Stages::Grassland, 50},
          {3000, Sprite::File("eggs/egg_desert.svg"), 4, Stages::Desert, 100}};
}

std::string IncubatorKindOf(const LegacyEgg& egg) {
  // Any stage other than Desert gives the grassland kind, so a new stage needs its own case here.
  return egg.SpawnsInStage == Stages::Desert ? "Desert Egg" : "Grassland Egg";
}

void MainReferences::RefreshEggSlots() {
  KeyValueStore& store = world().store();
  // Starts with all slots free, so a slot whose key is empty or unknown does not keep an egg from
  // an earlier call.
  AllEggSlots.assign(keys::kEggSlots, LegacyEggSlot{});
  for (int n = 0; n < keys::kEggSlots; ++n) {
    const int egg = store.GetInt(keys::Egg(n), keys::kEmptyEggSlot);
    // An index this build does not know stays on the device untouched.
    if (egg < 0 || egg >= int(AllEggs.size())) continue;
    LegacyEggSlot& slot = AllEggSlots[size_t(n)];
    slot.SlotIsFree = false;
    slot.CurrentEggID = egg;
    // A negative stored value counts as 0.
    slot.MetersToOpen = std::max(0, store.GetInt(keys::MeterEgg(n), 0));
    // Progress beyond the goal is cut and written back, so 1800 stored for a 1500-metre egg
    // becomes 1500 on the device as well.
    if (slot.MetersToOpen > AllEggs[size_t(egg)].MetersToOpen) {
      slot.MetersToOpen = AllEggs[size_t(egg)].MetersToOpen;
      store.SetInt(keys::MeterEgg(n), slot.MetersToOpen);
      store.Save();
    }
  }
}

}  // namespace zv
