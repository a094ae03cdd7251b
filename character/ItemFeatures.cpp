#include "character/ItemFeatures.h"

#include <memory>

#include "character/CreateRandomItem.h"
#include "character/CollectableEgg.h"
#include "character/ItemBoxFill.h"
#include "character/impulse.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "world/PhysicsLayers.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {

namespace {

std::shared_ptr<const AnimatorController> PulseController() {
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    // The bubble breathes (wider, then taller, like a soap bubble), floats a little and sways.
    AnimationClip pulse;
    pulse.length = 1.2f;
    pulse.tracks.push_back({"", TrackProperty::ScaleX,
                            {{{0, 1}, {0.2f, 1.14f}, {0.4f, 1.06f}, {0.6f, 0.96f}, {0.8f, 1.04f}, {1.2f, 1}}}});
    pulse.tracks.push_back({"", TrackProperty::ScaleY,
                            {{{0, 1}, {0.2f, 0.94f}, {0.4f, 1.08f}, {0.6f, 1.14f}, {0.8f, 1.02f}, {1.2f, 1}}}});
    pulse.tracks.push_back({"", TrackProperty::PositionY, {{{0, 0}, {0.3f, 0.03f}, {0.6f, 0.06f}, {0.9f, 0.03f}, {1.2f, 0}}}});
    pulse.tracks.push_back({"", TrackProperty::RotationZ, {{{0, 0}, {0.3f, 5}, {0.9f, -5}, {1.2f, 0}}}});
    ctl->AddState("Pulse", pulse);
    ctl->defaultState = "Pulse";
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

std::shared_ptr<const AnimatorController> BombController() {
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip idle;
    AnimationClip blast;
    blast.length = 0.4f;
    blast.loop = false;
    blast.tracks.push_back({"Blast", TrackProperty::ScaleX, {{{0, 0.2f}, {0.4f, 2.2f}}}});
    blast.tracks.push_back({"Blast", TrackProperty::ScaleY, {{{0, 0.2f}, {0.4f, 2.2f}}}});
    blast.tracks.push_back({"Blast", TrackProperty::ColorA, {{{0, 1}, {0.4f, 0}}}});
    ctl->AddState("Idle", idle).AddState("Explode", blast);
    ctl->defaultState = "Idle";
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

GameObject* BuildBomb(World& w) {
  GameObject* root = w.CreateObject("Impulse");
  root->SetLayer(layers::Collectables);
  auto* rb = root->AddComponent<Rigidbody2D>();
  rb->SetGravityScale(1.6f);
  auto* solid = root->AddComponent<CircleCollider2D>();
  solid->SetRadius(0.16f);
  auto* trigger = root->AddComponent<CircleCollider2D>();
  trigger->SetRadius(0.3f);
  trigger->SetIsTrigger(true);
  auto* sprite = root->AddComponent<SpriteRenderer>(Sprite::File("pickups/item_impulse.svg", {0.4f, 0.4f}));
  sprite->sortingLayerName = "Player";
  sprite->sortingOrder = 6;
  GameObject* blast = w.CreateObject("Blast", &root->transform());
  auto* blastSprite = blast->AddComponent<SpriteRenderer>(Sprite::File("hazards/explosion_particle.svg", {0.6f, 0.6f}));
  blastSprite->color.a = 0;
  blastSprite->sortingLayerName = "Player";
  blastSprite->sortingOrder = 7;
  auto* bomb = root->AddComponent<impulse>();
  bomb->rigid = rb;
  bomb->sprite = sprite;
  bomb->circleNonTrigger = solid;
  bomb->circleTrigger = trigger;
  bomb->anm = root->AddComponent<Animator>(BombController());
  return root;
}

GameObject* BuildEgg(World& w) {
  GameObject* egg = w.CreateObject("EggSpawn");
  egg->SetTag("Egg");
  egg->SetLayer(layers::Collectables);
  auto* sprite = egg->AddComponent<SpriteRenderer>(Sprite::File("pickups/egg.svg", {0.36f, 0.48f}, {0.5f, 0}));
  sprite->sortingOrder = 6;
  auto* box = egg->AddComponent<BoxCollider2D>();
  box->SetSize({0.36f, 0.48f});
  box->SetOffset({0, 0.24f});
  box->SetIsTrigger(true);
  egg->AddComponent<CollectableEgg>();
  return egg;
}

}  // namespace

GameObject* BuildItemBox(World& w, GameObject& box) {
  auto* trigger = box.AddComponent<BoxCollider2D>();
  trigger->SetSize({0.45f, 0.45f});
  trigger->SetIsTrigger(true);
  GameObject* bubble = w.CreateObject("Bubble", &box.transform());
  auto* sprite = bubble->AddComponent<SpriteRenderer>(Sprite::File("pickups/item_box.svg", {0.45f, 0.45f}));
  sprite->sortingOrder = 6;
  auto* item = box.AddComponent<CreateRandomItem>();
  item->IsEgg = false;
  item->Bubble = bubble;
  item->Anm = bubble->AddComponent<Animator>(PulseController());
  return &box;
}

GameObject* BuildEggSpot(World& w, GameObject& spot) {
  (void)w;
  auto* box = spot.AddComponent<BoxCollider2D>();
  box->SetSize({0.4f, 0.5f});
  box->SetOffset({0, 0.25f});
  box->SetIsTrigger(true);
  auto* item = spot.AddComponent<CreateRandomItem>();
  item->IsEgg = true;
  return &spot;
}

void SetUpItemFeatures(World& world) {
  if (!world.HasTemplate("Impulse")) world.RegisterTemplate("Impulse", BuildBomb);
  if (!world.HasTemplate("EggSpawn")) world.RegisterTemplate("EggSpawn", BuildEgg);
  if (!ItemBoxFiller())
    ItemBoxFiller() = [](GameObject& box, uint8_t kind) {
      auto* item = box.GetComponent<CreateRandomItem>();
      if (!item || item->Completed) return false;
      item->SpawnFromExternal(kind);
      return true;
    };
  LevelFeatureHooks& hooks = LevelHooks(world);
  if (!hooks.itemBox) hooks.itemBox = [&world](GameObject& box) { BuildItemBox(world, box); };
  if (!hooks.eggSpot) hooks.eggSpot = [&world](GameObject& spot) { BuildEggSpot(world, spot); };
}

}  // namespace zv
