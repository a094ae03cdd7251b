/*
 * Keeps the scenery in step with the level. StartLandRoutine waits until the level generator has
 * touched a stage and then sets BeginBG; until that happens Update does no more than drift and
 * LateUpdate does nothing. After that, Update chooses the banner and extends the strips, while
 * LateUpdate hides distant pieces, moves the strips with the camera and runs the clouds. Each
 * biome is found the same way: take the nearest level part, ask the generator for its group and
 * stage, and turn these into one index with BackgroundIndex.
 */
#include "world/BackgroundLoop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/MainReferences.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "world/LevelGeneratorN.h"

namespace zv {

namespace {

// Pieces are placed at the unscaled spacing, in their parent's local units. The scale enters only
// the growth tests in BuildStrips, where a mountain step counts as 10 * 1.52 = 15.2 units.
constexpr float kMountainSpacing = 10, kMountainScale = 1.52f;
constexpr float kRockSpacing = 17.8333f;
constexpr float kOceanSpacing = 4.187f, kOceanScale = 2.6f;
constexpr double kBannerSpacing = 5;  // seconds on the room clock between two banners
constexpr float kCloudReleaseBehind = 60;  // units behind the camera; clouds are shown within 50

// Ignores z, so differences in depth between scenery, level parts and camera do not count against
// the limits used below. The result is a plain distance, not a squared one.
float Distance2(Vector3 a, Vector3 b) { return Vector2::Distance(a.XY(), b.XY()); }

}  // namespace

// Looks the hub up on first need and tries again on later calls while it is not found. It can
// return null, so callers check the result.
MainReferences* BackgroundLoop::Hub() {
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  return mr.Get();
}

// BiomeChangedTime is set from this clock and compared with it, so both sides of the banner
// interval use the same time base.
double BackgroundLoop::Now() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

// With the offset at 2, group 0 stage 1 gives 1 and group 1 stage 1 gives 3. Every nonzero group
// gets the same single offset.
int BackgroundLoop::BackgroundIndex(int group, int stage) const {
  return stage + (group != 0 ? BackgroundIndexOffset : 0);
}

// The strips build themselves around wherever the camera goes and keep what they built, so a
// new target needs nothing rebuilt.
void BackgroundLoop::LoadAgain() { ++ReloadCount; }

void BackgroundLoop::Start() {
  Hub();
  StartRoutine("StartLand", StartLandRoutine());
}

// Polls once per frame because the generator may not exist yet or may not have touched a stage,
// which it reports as -1.
Routine BackgroundLoop::StartLandRoutine() {
  for (;;) {
    MainReferences* hub = Hub();
    LevelGeneratorN* gen = hub ? hub->LevelGenerator.Get() : nullptr;
    if (gen && gen->LastStageTouched != -1) break;
    co_await NextFrame();
  }
  MainReferences* hub = Hub();
  LevelGeneratorN* gen = hub ? hub->LevelGenerator.Get() : nullptr;
  if (!hub || !gen) co_return;
  // Opens the gates in Update and LateUpdate, which both test BeginBG against -1.
  BeginBG = gen->LastStageTouched;
  const int index = BackgroundIndex(gen->LastStageTouchedGroup, BeginBG);
  // Leaves at most one start land active. An index outside the list switches all of them off, and
  // the generator's levelPart_Start then stays as it was.
  for (size_t i = 0; i < hub->StartLands.size(); ++i)
    if (GameObject* land = hub->StartLands[i].Get()) land->SetActive(static_cast<int>(i) == index);
  if (index >= 0 && static_cast<size_t>(index) < hub->StartLands.size() && hub->StartLands[size_t(index)])
    gen->levelPart_Start = hub->StartLands[size_t(index)];
  // Recording the index here keeps Update from announcing the same biome again while the followed
  // character is still in it.
  if (index != CurrentUIStage) {
    CurrentUIStage = index;
    ShowBanner(index);
  }
}

// Scans all live level parts, ignoring depth. The shift is added to the parts, not to the point:
// with shift 4, a part at x 10 is measured as if at 14. Returns false and leaves group and stage
// untouched when there is no generator or no live part. Being const, it reads mr directly, so
// Hub() must have filled it first, as Update does.
bool BackgroundLoop::NearestPartIndex(Vector3 at, float shift, int& group, int& stage) const {
  const MainReferences* hub = mr.Get();
  LevelGeneratorN* gen = hub ? hub->LevelGenerator.Get() : nullptr;
  if (!gen) return false;
  GameObject* nearest = nullptr;
  float best = std::numeric_limits<float>::max();
  for (auto& p : gen->AllTileObjects) {
    if (!p) continue;
    Vector3 pos = p->transform().position();
    pos.x += shift;
    const float d = Distance2(pos, at);
    if (d < best) {
      best = d;
      nearest = p.Get();
    }
  }
  if (!nearest) return false;
  gen->CheckLevelPartStage(*nearest, group, stage);
  return true;
}

// Each list is checked on its own, so one that is too short leaves its old picture or text in
// place while the others change. Sky and deep fill are set before the hub check and so do not
// depend on it. A negative index must be turned away before the cast, which would make it a huge
// number.
void BackgroundLoop::ShowBanner(int index) {
  MainReferences* hub = Hub();
  if (index < 0) return;
  const size_t i = static_cast<size_t>(index);
  if (i < Skies.size() && Sky) Sky->sprite = Skies[i];
  if (i < DeepFills.size() && DeepFill) DeepFill->sprite = DeepFills[i];
  if (!hub || !hub->StageBiomeImage) return;
  if (!BannerTitle)
    if (Transform* t = hub->StageBiomeImage->transform().Find("Title")) BannerTitle = t->gameObject().GetComponent<Text>();
  if (i < BiomeBanners.size()) hub->StageBiomeImage->sprite = BiomeBanners[i];
  hub->StageBiomeImage->SetEnabled(true);
  if (BannerTitle && i < BiomeTitles.size()) BannerTitle->text = BiomeTitles[i];
  if (hub->StageBiomeBanner) hub->StageBiomeBanner->Play("BiomeBannerAnm");
}

void BackgroundLoop::Update() {
  World& w = world();
  // 1. The loop's own drift, smoothed from rest every frame.
  {
    // With the velocity cleared, no speed carries over between frames, and the target is always
    // scrollSpeed ahead of the current position. A scrollSpeed of 0 therefore leaves the loop
    // where it is.
    Vector3 p = transform().localPosition();
    velocity_ = 0;
    p.x = Mathf::SmoothDamp(p.x, p.x + scrollSpeed, velocity_, 0.3f, static_cast<float>(w.time().deltaTime));
    transform().SetLocalPosition(p);
  }

  // 2.
  MainReferences* hub = Hub();
  LevelGeneratorN* gen = hub ? hub->LevelGenerator.Get() : nullptr;
  if (BeginBG == -1 || !gen || gen->LastStageTouched == -1) return;

  // A world without a room service counts as single-player.
  auto* rooms = w.GetSystem<RoomService>();
  const bool singlePlayer = !rooms || rooms->OfflineMode();
  const bool raceEnded = hub->multiplayerUI && hub->multiplayerUI->GameEnded;

  // 3. The banner of the biome the followed character is in.
  GameObject* followed = hub->CMCamera ? hub->CMCamera->followed() : nullptr;
  if (followed && followed->activeInHierarchy() && !gen->AllTileObjects.empty()) {
    const Vector3 at = followed->transform().position();
    GameObject* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (auto& p : gen->AllTileObjects) {
      if (!p) continue;
      const Vector3 pos = p->transform().position();
      // Parts 2 or more units ahead are skipped, so the next biome is not announced too early:
      // with the character at x 50, a part at 51.5 counts and one at 52 does not.
      if (!(pos.x < at.x + 2)) continue;
      const float d = Distance2(pos, at);
      if (d < best) {
        best = d;
        nearest = p.Get();
      }
    }
    // With no part in range the first one in the list stands in; it may be a dead reference, hence
    // the second check.
    if (!nearest) nearest = gen->AllTileObjects.front().Get();
    if (nearest) {
      int group = 0, stage = 0;
      gen->CheckLevelPartStage(*nearest, group, stage);
      const int index = BackgroundIndex(group, stage);
      const bool deathShown = hub->deathGUI && hub->deathGUI->activeInHierarchy();
      // While the interval runs or the death screen shows, CurrentUIStage keeps its old value, so
      // the change is tried again each frame until it passes.
      if (index != CurrentUIStage && Now() - BiomeChangedTime > kBannerSpacing && !deathShown) {
        BiomeChangedTime = Now();
        CurrentUIStage = index;
        const bool localActive = hub->LocalPlayer && hub->LocalPlayer->activeInHierarchy();
        if ((singlePlayer && localActive) || (!singlePlayer && !raceEnded)) ShowBanner(index);
      }
    }
  }

  // 4. Said once; the banner stays off from then on.
  if (raceEnded) {
    if (!endLogged_) w.log().Info("game ended");
    endLogged_ = true;
    // Repeated every frame and after the banner step, so a banner switched on above goes off again
    // within the same frame.
    if (hub->StageBiomeImage) hub->StageBiomeImage->SetEnabled(false);
  }

  // 5.
  BuildStrips();
}

// The position is local, so the parent's scale stretches the spacing. Without a strip parent the
// piece is created with none, and x then counts in world units.
GameObject* BackgroundLoop::AddPiece(size_t strip, float x, int order, const std::string& name) {
  Transform* parent = strip < levels.size() && levels[strip] ? &levels[strip]->transform() : nullptr;
  GameObject* piece = world().CreateObject(name, parent);
  piece->transform().SetLocalPosition({x, 0, 0});
  piece->transform().SetLocalScale({1, 1, 1});
  auto* r = piece->AddComponent<SpriteRenderer>();
  r->sortingLayerName = "Background";
  r->sortingOrder = order;
  return piece;
}

// The number of pieces is the strip's only record of how far it reaches: the next piece goes to
// count times spacing. Pieces must therefore stay in their vectors, and LateUpdate hides them
// instead of removing them.
void BackgroundLoop::BuildStrips() {
  World& w = world();
  const float X = transform().position().x;
  // Gives a new piece its picture once, from the level part nearest at that moment. If no part is
  // found or the index has no entry in Stages, the piece keeps its default sprite.
  auto sprite = [&](GameObject* piece, float shift, const Sprite StageBackgounrd::*field, bool log) {
    int group = 0, stage = 0;
    if (!NearestPartIndex(piece->transform().position(), shift, group, stage)) return;
    if (log) w.log().Debug("Group " + std::to_string(group) + " ID " + std::to_string(stage));
    const int index = BackgroundIndex(group, stage);
    if (index >= 0 && static_cast<size_t>(index) < Stages.size())
      piece->GetComponent<SpriteRenderer>()->sprite = Stages[size_t(index)].*field;
  };

  // Mountains: at least three pieces, then as far as the loop has come.
  for (;;) {
    const float n = static_cast<float>(BackgroundFront.size());
    // With three pieces the limit is (3 - 1) * 15.2 = 30.4, so a fourth is built once X passes
    // that. Each mountain sorts above the one before it, starting at 3, which keeps them all in
    // front of ocean (2) and rocks (1).
    if (!((n - 1) * kMountainSpacing * kMountainScale < X || BackgroundFront.size() < 3)) break;
    GameObject* piece = AddPiece(2, n * kMountainSpacing, static_cast<int>(BackgroundFront.size()) + 3, "Mountain");
    BackgroundFront.emplace_back(piece);
    sprite(piece, 4, &StageBackgounrd::Mountains, true);
  }
  for (;;) {
    const float n = static_cast<float>(BackgroundBack.size());
    // At X 0 this builds two pieces and stops, since 0 > 0 fails. At X 20 it builds four: 20
    // exceeds 17.83 but not 35.67.
    if (!(X > (n - 2) * kRockSpacing)) break;
    GameObject* piece = AddPiece(1, n * kRockSpacing, 1, "Rocks");
    BackgroundBack.emplace_back(piece);
    sprite(piece, 0, &StageBackgounrd::BackgroundRocks, false);
  }
  for (;;) {
    const float n = static_cast<float>(BackgroundOcean.size());
    if (!(X > (n - 2) * kOceanSpacing * kOceanScale)) break;
    GameObject* piece = AddPiece(0, n * kOceanSpacing, 2, "Ocean");
    piece->transform().SetLocalEulerZ(0);
    BackgroundOcean.emplace_back(piece);
    sprite(piece, 0, &StageBackgounrd::OceanSprite, false);
  }
}

void BackgroundLoop::LateUpdate() {
  if (BeginBG == -1) return;
  const Vector3 self = transform().position();
  // Pieces come back when the loop is near them again. Ocean pieces are not switched here.
  for (auto& p : BackgroundFront)
    if (p) p->SetActive(Distance2(p->transform().position(), self) < 20);
  for (auto& p : BackgroundBack)
    if (p) p->SetActive(Distance2(p->transform().position(), self) < 30);
  FrameToCamera();
  UpdateClouds();
}

void BackgroundLoop::FrameToCamera() {
  MainReferences* hub = Hub();
  if (!hub || !hub->CMCamera) return;
  const Vector3 cam = hub->CMCamera->position();
  // Runs once, when a camera is first available. A missing strip gets a 0 so that the stored
  // heights keep the same indices as levels.
  if (!framed_) {
    framed_ = true;
    cameraStartY_ = cam.y;
    stripStartY_.clear();
    for (auto& strip : levels) stripStartY_.push_back(strip ? strip->transform().position().y : 0.f);
  }
  const float climb = cam.y - cameraStartY_;
  for (size_t i = 0; i < levels.size() && i < stripStartY_.size() && i < FollowHeight.size(); ++i) {
    GameObject* strip = levels[i].Get();
    if (!strip) continue;
    Vector3 p = strip->transform().position();
    // Computed from the starting heights, not added up frame by frame, so no error builds up. If
    // the camera climbs from 2 to 6, a share of 0.5 raises the strip by 2.
    p.y = stripStartY_[i] + climb * FollowHeight[i];
    strip->transform().SetPosition(p);
  }
  // The fill hangs from the front strip's foot and covers only what the view shows of it: a
  // picture drawn far larger than the screen costs a software renderer dearly.
  if (SpriteRenderer* fill = DeepFill.Get()) {
    const GameObject* front = levels.empty() ? nullptr : levels.back().Get();
    const Vector3 at = fill->transform().position();
    // Measured at the fill's own depth, with half a unit to spare beyond the view's edge.
    const float halfH = hub->CMCamera->VisibleHeight(at.z) / 2 + 0.5f;
    const Vector2 screen = hub->CMCamera->screenSize();
    const float halfW = halfH * (screen.y > 0 ? screen.x / screen.y : 16.f / 9.f);
    const float foot = front ? front->transform().position().y : cam.y - 2;
    const float top = std::min(foot, cam.y + halfH);
    // With the camera at y 5, halfH 6 and the foot at 3, the fill runs from 3 down to -1, so its
    // height is 4. With the foot at -4 the height is -3 and the fill is switched off.
    const float height = top - (cam.y - halfH);
    fill->SetEnabled(height > 0);
    if (height > 0) {
      // ShowBanner replaces the whole sprite, size included, so the size has to be set again each
      // frame.
      fill->sprite.size = {2 * halfW, height};
      fill->transform().SetPosition({cam.x, top, at.z});
    }
  }
}

void BackgroundLoop::UpdateClouds() {
  World& w = world();
  MainReferences* hub = Hub();
  if (!hub || !hub->CMCamera) return;
  const Vector3 cam = hub->CMCamera->position();
  Random& rnd = w.random();

  GameObject* newest = nullptr;
  // Clouds are appended as they are made, so the first live one from the back is the newest.
  for (auto it = AllClouds.rbegin(); it != AllClouds.rend() && !newest; ++it) newest = it->CloudObject.Get();
  const bool roomAhead = !newest || newest->transform().position().x < cam.x + 15;
  // The random draw comes last, so no number is taken from the world's generator unless a cloud
  // could be made. The chance applies per frame, not per second.
  if (roomAhead && !CloudPrefab.empty() && rnd.Range(0, 99) == 1) {
    if (GameObject* cloud = w.Instantiate(CloudPrefab)) {
      const float z = cloud->transform().position().z;  // the template's depth
      // A new cloud starts 18 units ahead, beyond the limit of 15, so the next one must wait until
      // the gap has shrunk by more than 3.
      cloud->transform().SetPosition({cam.x + 18, rnd.Range(cam.y + 2, cam.y + 10), z});
      if (!Clouds.empty())
        if (auto* r = cloud->GetComponent<SpriteRenderer>())
          r->sprite = Clouds[size_t(rnd.Range(0, static_cast<int>(Clouds.size()) - 1))];
      // Speed may be negative, so clouds drift either way. At the default CloudTotalSpeed of 0.1
      // that is at most 0.1 units per second.
      AllClouds.push_back({cloud, rnd.Range(-1.f, 1.f)});
    }
  }

  const float dt = static_cast<float>(w.time().deltaTime);
  for (auto& c : AllClouds) {
    GameObject* o = c.CloudObject.Get();
    if (!o) continue;
    o->transform().Translate({c.Speed * CloudTotalSpeed * dt, 0, 0});
    // A cloud left far behind drifts too slowly for the camera ever to see it again.
    if (o->transform().position().x < cam.x - kCloudReleaseBehind) {
      // The entry is left in the list, because erasing here would upset the running loop; the
      // sweep below drops it.
      w.Destroy(o);
      continue;
    }
    o->SetActive(Distance2(o->transform().position(), cam) < 50);
  }
  std::erase_if(AllClouds, [](const Cloud& c) { return !c.CloudObject || c.CloudObject->IsDestroying(); });
}

}  // namespace zv
