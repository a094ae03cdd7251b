/*
 * Builds the objects and components behind the run's emeralds, flytraps and moving platforms.
 * SetUpEmeraldsAndHazards installs hooks that pass each emerald row, flytrap or platform to its
 * Dress function, and prepares the comet template, the camera area and the zone. Names and order
 * matter: animation tracks find their targets by object path, and a row's spawner is added only
 * after its emeralds. The animator controllers are built once and shared, while sprites, colliders
 * and particle systems belong to each emerald.
 */
#include "world/HazardsAssembly.h"

#include <cmath>
#include <string>

#include "core/MainReferences.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "world/CameraColliderAdjust.h"
#include "world/Emerald.h"
#include "world/EmeraldSpawner.h"
#include "world/FlytrapActive.h"
#include "world/PhysicsLayers.h"
#include "world/ZoneMove.h"
#include "world/comet.h"
#include "world/levels/LevelPartBuilder.h"
#include "world/movingPlatform.h"

namespace zv {

namespace {

// Indexed by emerald kind, 0 to 3; kind 4 (not placed) has no entry.
constexpr Color kKindColors[4] = {Color::Rgb(80, 220, 110), Color::Rgb(80, 150, 255), Color::Rgb(255, 80, 80),
                                  Color::Rgb(255, 210, 60)};

// A smooth rise and fall between 0 and `height` over `period` seconds, sampled for a linear curve.
AnimationCurve Wave(float period, float height, float length, float from = 0) {
  // Eight steps a period: with period 1.6 and height 0.08 the keys lie 0.2 s apart, giving 0 at t
  // = 0, 0.04 at 0.4 and 0.08 at 0.8. The small tolerance in the loop keeps the last key when the
  // float sum lands just above `length`.
  AnimationCurve c;
  for (float t = 0; t <= length + 1e-4f; t += period / 8)
    c.keys.push_back({t, from + height * 0.5f * (1 - std::cos(2 * Mathf::PI * t / period))});
  return c;
}

// The emeralds bob and, once a cycle, a glint flashes over them; "ID" is -1 until a kind is set.
std::shared_ptr<const AnimatorController> EmeraldController() {
  static const std::shared_ptr<const AnimatorController> controller = [] {
    auto c = std::make_shared<AnimatorController>();
    c->AddParameter("ID", AnimatorParameterType::Int, -1);
    AnimationClip shine;
    // Two whole bobs of 1.6 s, so the loop ends at the height where it starts and does not jump.
    shine.length = 3.2f;
    shine.loop = true;
    shine.tracks.push_back({"Sprite", TrackProperty::PositionY, Wave(1.6f, 0.08f, shine.length)});
    // The glint is invisible until 2.3 s, brightest at 2.5 and gone by 2.8, then stays dark until
    // the cycle ends at 3.2 s.
    const AnimationCurve flash{{{0, 0}, {2.3f, 0}, {2.5f, 1}, {2.8f, 0}}};
    const AnimationCurve grow{{{0, 0.2f}, {2.3f, 0.2f}, {2.5f, 1.1f}, {2.8f, 0.3f}}};
    shine.tracks.push_back({"Sprite/Glint", TrackProperty::ColorA, flash});
    shine.tracks.push_back({"Sprite/Glint", TrackProperty::ScaleX, grow});
    shine.tracks.push_back({"Sprite/Glint", TrackProperty::ScaleY, grow});
    shine.tracks.push_back({"Sprite/Glint", TrackProperty::RotationZ, {{{0, 0}, {2.3f, 0}, {2.8f, 90}}}});
    c->AddState("Shine", std::move(shine));
    return c;
  }();
  return controller;
}

// `kind` indexes the name and colour tables, so it must be 0 to 3. With a steady rate of 0, the
// burst at time 0 is the sole source of sparkles: 24 for gold, 12 for the others. The object
// starts switched off.
GameObject* Particles(World& w, GameObject& parent, int kind) {
  static const char* kNames[4] = {"Particles", "ParticlesBlue", "ParticlesRed", "ParticlesGold"};
  GameObject* o = w.CreateObject(kNames[kind], &parent.transform());
  o->SetLayer(parent.layer());
  auto* ps = o->AddComponent<ParticleSystem>();
  ps->sprite = Sprite::File("pickups/sparkle.svg");
  ps->playOnAwake = false;
  ps->looping = false;
  ps->duration = 0.2f;
  ps->rateOverTime = 0;
  ps->bursts = {{0, kind == 3 ? 24 : 12}};
  ps->lifetimeMin = 0.3f;
  ps->lifetimeMax = 0.6f;
  ps->speedMin = 0.6f;
  ps->speedMax = 1.6f;
  ps->sizeMin = 0.06f;
  ps->sizeMax = 0.12f;
  ps->coneAngle = 180;
  ps->startColor = kKindColors[kind];
  ps->endColor = {kKindColors[kind].r, kKindColors[kind].g, kKindColors[kind].b, 0};
  ps->sortingOrder = 7;
  o->SetActive(false);
  return o;
}

Text* PlusLabel(World& w, Transform& parent, const char* name, bool outline) {
  GameObject* o = w.CreateObject(name, &parent);
  o->AddComponent<RectTransform>()->Stretch();
  auto* t = o->AddComponent<Text>("+1");
  t->font = outline ? "dinofont-Outline" : "dinofont-Filling";
  t->fontSize = 34;
  t->alignment = TextAlignment::Center;
  t->color = outline ? Color::Rgb(0x33, 0x33, 0x33) : Color::White();
  return t;
}

// The start phase comes from the row index and the world x, wrapped into one cycle: index 3 at x =
// 2 gives 0.27 + 0.74 = 1.01, which Repeat turns into 0.01.
void DressEmerald(World& w, GameObject& e, int indexInRow) {
  e.SetTag(std::string(tags::Emerald));
  e.SetLayer(layers::Collectables);
  GameObject* spriteObj = w.CreateObject("Sprite", &e.transform());
  spriteObj->SetLayer(layers::Collectables);
  auto* sr = spriteObj->AddComponent<SpriteRenderer>(Sprite::File("pickups/emerald_0.svg", {0.3f, 0.3f}));
  sr->sortingOrder = 6;
  GameObject* glintObj = w.CreateObject("Glint", &spriteObj->transform());
  glintObj->SetLayer(layers::Collectables);
  glintObj->transform().SetLocalPosition({0.07f, 0.08f, 0});
  auto* glint = glintObj->AddComponent<SpriteRenderer>(Sprite::File("pickups/sparkle.svg", {0.24f, 0.24f}));
  glint->sortingOrder = 7;
  glint->color.a = 0;
  auto* col = e.AddComponent<BoxCollider2D>();
  col->SetSize({0.3f, 0.3f});
  col->SetIsTrigger(true);
  auto* anm = e.AddComponent<Animator>(EmeraldController());
  // Each emerald of a row a little later than the one before: the bob runs along the row as a wave.
  anm->Play("Shine", Mathf::Repeat(0.09f * static_cast<float>(indexInRow) + 0.37f * e.transform().position().x, 1));

  // The "+N" over the emerald: a small world canvas, shown on pickup.
  GameObject* plus = w.CreateObject("Plus", &e.transform());
  plus->transform().SetLocalPosition({0, 0.4f, 0});
  // Shrinks the 120 x 50 canvas to 1.2 x 0.5 world units, so the font size can stay a large
  // number.
  plus->transform().SetLocalScale({0.01f, 0.01f, 1});
  auto* canvas = plus->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  canvas->worldSize = {120, 50};
  canvas->sortingOrder = 8;
  Text* text = PlusLabel(w, plus->transform(), "PlusText", false);
  // The outline is a child of the filling, so it follows when the text is moved.
  Text* outline = PlusLabel(w, text->transform(), "Outline", true);
  plus->SetActive(false);

  auto* emerald = e.AddComponent<Emerald>();
  for (int k = 0; k < 4; ++k)
    emerald->EmeraldSprites[size_t(k)] = Sprite::File("pickups/emerald_" + std::to_string(k) + ".svg", {0.3f, 0.3f});
  emerald->SR = sr;
  emerald->Glint = glint;
  emerald->Col = col;
  emerald->anm = anm;
  emerald->PlusText = text;
  emerald->PlusTextOutline = outline;
  emerald->Particles = Particles(w, e, 0);
  emerald->ParticlesBlue = Particles(w, e, 1);
  emerald->ParticlesRed = Particles(w, e, 2);
  emerald->ParticlesGold = Particles(w, e, 3);
}

}  // namespace

void DressEmeraldRow(World& world, GameObject& spawner) {
  int index = 0;
  for (Transform* child : spawner.transform().children())
    if (child->gameObject().name() == "Emerald") DressEmerald(world, child->gameObject(), index++);
  // Added last: the spawner's Awake looks for an Emerald on each child and would list null entries
  // if they were not dressed yet.
  spawner.AddComponent<EmeraldSpawner>();
}

void DressFlytrap(GameObject& trap) {
  // The animator has to sit on the trap's own object, where the clip events look for
  // FlytrapActive.
  auto* anm = trap.AddComponent<Animator>(FlytrapActive::SnapController());
  trap.AddComponent<FlytrapActive>()->anm = anm;
}

void DressMovingPlatform(World& world, GameObject& platform, const MovingPlatformDef& def) {
  platform.SetTag("LevelPart_moving");
  // The end points hang under the platform's parent, not the platform, so they stay put in the
  // part while the platform moves.
  Transform* part = platform.transform().parent();
  auto point = [&](const char* name, Vector2 at) {
    GameObject* p = world.CreateObject(name, part);
    p->transform().SetLocalPosition({at.x, at.y, 0});
    return p;
  };
  auto* mover = platform.AddComponent<movingPlatform>();
  mover->PointA = point("PointA", def.from);
  mover->PointB = point("PointB", def.to);
  // Turns a duration into a rate: a period of 4 gives 0.25. A zero or negative period falls back
  // to 1 instead of dividing by it.
  mover->speed = def.period > 0 ? 1 / def.period : 1;
}

// The camera distance the comet area was tuned at (the running distance of the first framing).
constexpr float kCometAreaDistance = 12;

void SetUpEmeraldsAndHazards(World& world, MainReferences& hub) {
  LevelFeatureHooks& hooks = LevelHooks(world);
  // The hooks run after this function has returned, so they capture this pointer by value; the
  // world must outlive them.
  World* w = &world;
  hooks.emeraldRow = [w](GameObject& spawner, const EmeraldRowDef&) { DressEmeraldRow(*w, spawner); };
  hooks.flytrap = [](GameObject& trap, const HazardDef&) { DressFlytrap(trap); };
  hooks.movingPlatform = [w](GameObject& platform, const MovingPlatformDef& def) { DressMovingPlatform(*w, platform, def); };
  // The level generator creates comets by this name, so the template must exist before the first
  // one is due.
  if (!world.HasTemplate("comet")) RegisterCometTemplate(world);

  // The visible area as a trigger on the camera, for the comets and their warnings. Its size is
  // the view at a field of view of 40 (16:9, camera 10 units away); the adjuster scales it.
  if (FollowCamera* camera = hub.CMCamera.Get()) {
    GameObject* area = world.CreateObject("CameraCollider", &camera->transform());
    area->SetTag("CameraCollider");
    area->SetLayer(layers::CameraArea);
    area->transform().SetLocalPosition({0, 0, 10});
    auto* box = area->AddComponent<BoxCollider2D>();
    // The view is 2 x 10 x tan(20 degrees) = 7.28 units high, and 16/9 of that is 12.94 wide.
    box->SetSize({12.9f, 7.3f});
    box->SetIsTrigger(true);
    auto* adjust = area->AddComponent<CameraColliderAdjust>();
    adjust->camera = camera;
    adjust->referenceDistance = kCometAreaDistance;
  }

  if (ZoneMove* zone = hub.zoneScript.Get()) {
    zone->MoveSpeed = kZoneMoveSpeed;
    zone->StartX = kZoneStartX;
    zone->DontMove = false;
    zone->mr = &hub;
  }
}

}  // namespace zv
