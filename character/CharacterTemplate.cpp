/*
 * Assembles the playable character as a tree of objects and components, along with the marker left
 * at a death and a small description of a dinosaur's figure. Art tables indexed by dinosaur id
 * give sizes, saddles and head points; the controller functions turn the saddles into animation
 * clips, and BuildPlayerCharacter uses both to place pictures, colliders, riders and item props.
 * Animation tracks find their targets by child name, so the names in the clips and in the tree
 * have to agree. PlayerReferences gathers the finished parts, is told to update itself once they
 * are filled in, and is then wired to the movement and network components.
 */
#include "character/CharacterTemplate.h"

#include <memory>
#include <string>
#include <vector>

#include "character/JumpSquash.h"
#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "economy/OutfitAnchor.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "multiplayer/race/NetworkSync.h"
#include "platform/Audio.h"
#include "platform/NetworkView.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "world/PhysicsLayers.h"

namespace zv {

namespace {

constexpr Color kOutline = Color::Rgb(0x33, 0x33, 0x33);

// Each dinosaur's picture size and its saddle (fractions of the picture) in the run frames 0 and
// 1, the jump and the crouch, as drawn.
struct DinoArt {
  Vector2 size;
  // The fractions run from the left edge and up from the bottom. Each pose supplies its own
  // height, while the sideways place comes from run0 alone, so a change of pose moves the rider
  // only up and down.
  Vector2 run0, run1, jump, crouch;
};
// The row number is the dinosaur id, which also picks the row of kDinoHeadTop and the number in
// the picture file names, so all three must keep the same order. A row left out would be filled
// with zeros and give a dinosaur of no size.
constexpr DinoArt kDinoArt[kDinosaurCount] = {
    {{1.0f, 0.8f}, {0.44f, 0.6f}, {0.44f, 0.65f}, {0.44f, 0.675f}, {0.434f, 0.4625f}},
    {{1.1f, 0.72f}, {0.4182f, 0.6181f}, {0.4182f, 0.6597f}, {0.4182f, 0.6944f}, {0.41f, 0.4728f}},
    {{1.0f, 1.18f}, {0.38f, 0.5127f}, {0.38f, 0.5381f}, {0.38f, 0.5593f}, {0.368f, 0.3888f}},
    {{1.1f, 0.62f}, {0.5091f, 0.7177f}, {0.5091f, 0.7661f}, {0.5091f, 0.8065f}, {0.51f, 0.549f}},
    {{1.0f, 0.93f}, {0.42f, 0.5484f}, {0.42f, 0.5914f}, {0.42f, 0.6129f}, {0.412f, 0.4217f}},
};

// The top of each dinosaur's head in its run picture (px from the top-left corner), where a
// dinosaur hat sits.
constexpr Vector2 kDinoHeadTop[kDinosaurCount] = {{80, 14}, {87, 35}, {85, 12}, {98, 35}, {79, 20}};

// The saddle in the dinosaur's space (its feet at the origin).
float SaddleY(const DinoArt& a, Vector2 s) { return a.size.y * s.y; }
// The picture is centred on the dinosaur's origin, so half the width is taken off. Dinosaur 0
// gives 1.0 * (0.44 - 0.5) = -0.06, a little behind the middle.
float SaddleX(const DinoArt& a) { return a.size.x * (a.run0.x - 0.5f); }

// The renderer is returned so that a caller can go on to change its colour or keep it in a list;
// the sorting order decides what covers what within one layer.
SpriteRenderer* AddSprite(GameObject& o, std::string art, Vector2 size, Vector2 pivot, const char* layer, int order) {
  auto* r = o.AddComponent<SpriteRenderer>(Sprite::File(std::move(art), size, pivot));
  r->sortingLayerName = layer;
  r->sortingOrder = order;
  return r;
}

// Text starts in the filling font. An outlined label is made of two of these, the second with its
// font changed to the outline one by the caller, so both need the same string and size to line up.
Text* AddText(GameObject& o, std::string text, float size, Color color = Color::White()) {
  auto* t = o.AddComponent<Text>(std::move(text));
  t->font = "dinofont-Filling";
  t->fontSize = size;
  t->alignment = TextAlignment::Center;
  t->color = color;
  return t;
}

void Transition(AnimatorController& ctl, const char* from, const char* to, std::vector<AnimatorCondition> cond) {
  AnimatorTransition t;
  t.from = from;
  t.to = to;
  t.conditions = std::move(cond);
  ctl.AddTransition(t);
}

// Shared by the dinosaur and rider controllers so that both change pose under the same conditions.
// The caller must have declared Speed, IsJumping, IsCrouching and IsDead and added the Idle, Run,
// Jump, Crouch and Death states that are named here.
void MovementTransitions(AnimatorController& ctl) {
  Transition(ctl, "", "Death", {{ConditionMode::If, "IsDead"}});
  for (const char* s : {"Idle", "Run", "Crouch"}) Transition(ctl, s, "Jump", {{ConditionMode::If, "IsJumping"}});
  Transition(ctl, "Jump", "Run", {{ConditionMode::IfNot, "IsJumping"}, {ConditionMode::Greater, "Speed", 0.01f}});
  Transition(ctl, "Jump", "Idle", {{ConditionMode::IfNot, "IsJumping"}, {ConditionMode::Less, "Speed", 0.01f}});
  Transition(ctl, "Idle", "Crouch", {{ConditionMode::If, "IsCrouching"}});
  Transition(ctl, "Run", "Crouch", {{ConditionMode::If, "IsCrouching"}});
  // Crouch goes back to Idle whatever the speed; a dinosaur still moving faster than 0.01 then
  // passes from Idle to Run by the transition below.
  Transition(ctl, "Crouch", "Idle", {{ConditionMode::IfNot, "IsCrouching"}});
  Transition(ctl, "Idle", "Run", {{ConditionMode::Greater, "Speed", 0.01f}});
  Transition(ctl, "Run", "Idle", {{ConditionMode::Less, "Speed", 0.01f}});
}

// Builds the controller of one dinosaur on first request and hands out the same read-only object
// afterwards, so characters with the same dinosaur share it. The id indexes the arrays directly
// and must lie between 0 and kDinosaurCount - 1.
std::shared_ptr<const AnimatorController> DinoController(int id) {
  static std::shared_ptr<const AnimatorController> cache[kDinosaurCount];
  if (cache[id]) return cache[id];
  auto ctl = std::make_shared<AnimatorController>();
  ctl->AddParameter("Speed", AnimatorParameterType::Float)
      .AddParameter("RSpeed", AnimatorParameterType::Float)
      .AddParameter("Grounded", AnimatorParameterType::Bool, 1)
      .AddParameter("IsJumping", AnimatorParameterType::Bool)
      .AddParameter("IsCrouching", AnimatorParameterType::Bool)
      .AddParameter("IsDead", AnimatorParameterType::Bool);
  const DinoArt& a = kDinoArt[id];
  const std::string base = "characters/dino" + std::to_string(id) + "_";
  // Bottom centre, so the feet stay at the object's origin. The frames share this pivot and one
  // size, which keeps the picture from shifting when the pose changes.
  const Vector2 pivot{0.5f, 0};
  std::vector<Sprite> run;
  for (int i = 0; i < 4; ++i) run.push_back(Sprite::File(base + "run_" + std::to_string(i) + ".svg", a.size, pivot));
  auto clip = [](std::vector<Sprite> frames, float fps) {
    AnimationClip c = AnimationClip::Frames(std::move(frames), fps);
    // The clips swap the picture of the child called "Sprite" under the object that holds the
    // Animator, so BuildPlayerCharacter must create it under exactly that name.
    c.spritePath = "Sprite";
    return c;
  };
  AnimationClip crouch = clip({Sprite::File(base + "crouch.svg", a.size, pivot)}, 1);
  // Death is a copy of the crouch picture, so the changes that follow leave the crouch clip alone.
  // It fades from full to 0.35 opacity in 0.6 s, and with looping off the fade does not start
  // again.
  AnimationClip death = crouch;
  death.loop = false;
  death.tracks.push_back({"Sprite", TrackProperty::ColorA, {{{0, 1}, {0.6f, 0.35f}}}});
  // Idle holds the first run frame. Four frames at 12 per second make a run cycle of 1/3 s, the
  // length that RiderController uses for the rider's bobbing; change one and the other has to
  // follow.
  ctl->AddState("Idle", clip({run[0]}, 1)).AddState("Run", clip(run, 12));
  ctl->AddState("Jump", clip({Sprite::File(base + "jump.svg", a.size, pivot)}, 1));
  ctl->AddState("Crouch", crouch).AddState("Death", death);
  ctl->defaultState = "Idle";
  MovementTransitions(*ctl);
  cache[id] = ctl;
  return ctl;
}

// The rider sits on the saddle of the dinosaur's pose; "Throw" swings his arm for the bomb.
std::shared_ptr<const AnimatorController> RiderController(int id) {
  // Kept per id because the clips contain saddle heights of that one dinosaur; the id must be a
  // valid index here too.
  static std::shared_ptr<const AnimatorController> cache[kDinosaurCount];
  if (cache[id]) return cache[id];
  const DinoArt& a = kDinoArt[id];
  auto ctl = std::make_shared<AnimatorController>();
  ctl->AddParameter("Speed", AnimatorParameterType::Float)
      .AddParameter("IsJumping", AnimatorParameterType::Bool)
      .AddParameter("IsCrouching", AnimatorParameterType::Bool)
      .AddParameter("IsDead", AnimatorParameterType::Bool)
      .AddParameter("ImpulseAnm", AnimatorParameterType::Bool, 1);
  // A single key holds the rider at one height for the whole clip. Only his Y is written, since
  // his sideways place belongs to the seat above him in the tree.
  auto pose = [](float y, float length, bool loop) {
    AnimationClip clip;
    clip.length = length;
    clip.loop = loop;
    clip.tracks.push_back({"Rider", TrackProperty::PositionY, {{{0, y}}}});
    return clip;
  };
  // For dinosaur 0 these are 0.8 * 0.6 = 0.48 and 0.8 * 0.65 = 0.52, so the rider bobs by 0.04
  // while running.
  const float y0 = SaddleY(a, a.run0), y1 = SaddleY(a, a.run1);
  AnimationClip run;
  // The keys lie 1/12 s apart, one for each run frame of the dinosaur, with frames 2 and 3 reusing
  // the heights of 0 and 1. The last key returns to y0 so that the next round starts without a
  // jump.
  run.length = 1.f / 3;
  run.tracks.push_back({"Rider", TrackProperty::PositionY,
                        {{{0, y0}, {1.f / 12, y1}, {2.f / 12, y0}, {3.f / 12, y1}, {4.f / 12, y0}}}});
  // The rider sinks 0.07 below the crouch saddle (0.37 - 0.07 = 0.30 for dinosaur 0) and tips over
  // by 80 degrees in the same 0.6 s in which the dinosaur fades.
  AnimationClip death = pose(SaddleY(a, a.crouch) - 0.07f, 0.6f, false);
  death.tracks.push_back({"Rider", TrackProperty::RotationZ, {{{0, 0}, {0.6f, 80}}}});
  // The length, 0.087 * 4 = 0.348 s, equals the time of the last rotation key, so the swing is
  // back at 0 degrees just as the clip ends.
  AnimationClip thrown = pose(y0, 0.087f * 4, false);
  thrown.tracks.push_back({"Rider", TrackProperty::RotationZ, {{{0, 0}, {0.17f, 25}, {0.348f, 0}}}});
  ctl->AddState("Idle", pose(y0, 1, true)).AddState("Run", run).AddState("Jump", pose(SaddleY(a, a.jump), 1, true));
  ctl->AddState("Crouch", pose(SaddleY(a, a.crouch), 1, true)).AddState("Death", death).AddState("Throw", thrown);
  ctl->defaultState = "Idle";
  MovementTransitions(*ctl);
  // Throw has no movement transitions of its own except that to Death, so it returns to Idle when
  // played out, and from there the usual conditions lead on to Run, Jump or Crouch.
  ctl->AddTransition(AnimatorTransition::AfterPlaying("Throw", "Idle"));
  cache[id] = ctl;
  return ctl;
}

// Built once, on the first call, and shared afterwards. Idle keeps the puff invisible; DoubleJump
// plays the puff and passes by itself to LightningAnm, the bobbing icon. No transition leads out
// of Idle, so DoubleJump has to be started by name.
std::shared_ptr<const AnimatorController> DoubleJumpController() {
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip idle;
    idle.tracks.push_back({"Puff", TrackProperty::ColorA, {{{0, 0}}}});
    AnimationClip puff;
    puff.length = 0.35f;
    puff.loop = false;
    // The puff must end at zero opacity, because the LightningAnm state that follows has no track
    // for it.
    puff.tracks.push_back({"Puff", TrackProperty::ColorA, {{{0, 1}, {0.35f, 0}}}});
    puff.tracks.push_back({"Puff", TrackProperty::ScaleX, {{{0, 0.6f}, {0.35f, 1.4f}}}});
    puff.tracks.push_back({"Puff", TrackProperty::ScaleY, {{{0, 0.6f}, {0.35f, 1.4f}}}});
    // The indicator over the head while the item lasts: the double jump icon, gently bobbing.
    AnimationClip shown;
    shown.length = 0.8f;
    shown.tracks.push_back({"Icon", TrackProperty::PositionY, {{{0, 0}, {0.4f, 0.06f}, {0.8f, 0}}}});
    ctl->AddState("Idle", idle).AddState("DoubleJump", puff).AddState("LightningAnm", shown);
    ctl->defaultState = "Idle";
    ctl->AddTransition(AnimatorTransition::AfterPlaying("DoubleJump", "LightningAnm"));
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

// Another player's lightning: the bolt flickers while it lasts.
std::shared_ptr<const AnimatorController> LightningEffectController() {
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip idle;
    AnimationClip strike;
    strike.length = 0.3f;
    strike.tracks.push_back({"Bolt", TrackProperty::ColorA, {{{0, 1}, {0.08f, 0.35f}, {0.16f, 1}, {0.3f, 0.8f}}}});
    // Going from 1 to -1 and back mirrors the bolt halfway through, which gives two shapes from
    // one picture.
    strike.tracks.push_back({"Bolt", TrackProperty::ScaleX, {{{0, 1}, {0.15f, -1}, {0.3f, 1}}}});
    // With no parameters and no transitions here, the change between Idle and the flicker has to
    // come from the code that holds the Animator.
    ctl->AddState("Idle", idle).AddState("LightningAnm", strike);
    ctl->defaultState = "Idle";
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

// Another player's invert: the arrows pop up ("invertestart"), then keep turning over the head.
std::shared_ptr<const AnimatorController> InvertEffectController() {
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip idle;
    AnimationClip start;
    start.length = 0.4f;
    start.loop = false;
    // The arrows overshoot to 1.2 and settle at 1, the value at which the turning clip begins, so
    // the two clips join without a jump.
    start.tracks.push_back({"Arrows", TrackProperty::ScaleX, {{{0, 0.2f}, {0.3f, 1.2f}, {0.4f, 1}}}});
    start.tracks.push_back({"Arrows", TrackProperty::ScaleY, {{{0, 0.2f}, {0.3f, 1.2f}, {0.4f, 1}}}});
    AnimationClip turning;
    turning.length = 0.9f;
    // Scaling only sideways through zero to -1 and back makes the flat picture look as if it
    // turned about an upright axis.
    turning.tracks.push_back({"Arrows", TrackProperty::ScaleX, {{{0, 1}, {0.45f, -1}, {0.9f, 1}}}});
    ctl->AddState("Idle", idle).AddState("invertestart", start).AddState("invert", turning);
    ctl->defaultState = "Idle";
    ctl->AddTransition(AnimatorTransition::AfterPlaying("invertestart", "invert"));
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

}  // namespace

// Creates the whole character with every dinosaur in it and returns its root, with dinosaur 0
// active. The order matters: the reference lists are filled while the parts are made,
// UpdateReferneces runs on the filled lists, and the movement and network components come last
// because they point at the parts already made.
GameObject* BuildPlayerCharacter(World& w) {
  GameObject* root = w.CreateObject("Player");
  root->SetTag(std::string(tags::Player));
  root->SetLayer(layers::Player);
  Transform* rt = &root->transform();
  auto* rb = root->AddComponent<Rigidbody2D>();
  rb->SetGravityScale(2.4f);
  // Keeps the body upright; without it, contacts on the bevelled feet could tip the character
  // over.
  rb->SetFreezeRotation(true);
  root->AddComponent<NetworkView>();
  root->AddComponent<AudioSource>();

  // Puts each part it makes on the player layer and at a local position. The names passed in are
  // not just labels: "Sprite", "Rider", "Puff", "Icon", "Bolt" and "Arrows" are looked up by the
  // animation tracks.
  auto child = [&](const char* name, Transform* parent, Vector2 at) {
    GameObject* o = w.CreateObject(name, parent);
    o->SetLayer(layers::Player);
    o->transform().SetLocalPosition({at.x, at.y, 0});
    return o;
  };

  // Added before the parts exist, because the loop over the dinosaurs pushes into its lists.
  auto* refs = root->AddComponent<PlayerReferences>();

  // First child: the dinosaurs; each one's object carries its colliders, its rider and props.
  GameObject* dinos = child("Dinos", rt, {0, 0});
  // The dust raised at the feet on landing, shared by the dinosaurs.
  GameObject* puffObj = child("LandingPuff", rt, {0, 0.04f});
  auto* landingPuff = puffObj->AddComponent<ParticleSystem>();
  landingPuff->sprite = Sprite::File("hazards/dust_puff.svg");
  landingPuff->playOnAwake = false;
  landingPuff->looping = false;
  // With no steady rate and no burst set, the system raises no dust by itself; each dinosaur's
  // JumpSquash gets a pointer to it below.
  landingPuff->rateOverTime = 0;
  landingPuff->lifetimeMin = 0.3f;
  landingPuff->lifetimeMax = 0.5f;
  landingPuff->speedMin = 0.5f;
  landingPuff->speedMax = 1.4f;
  landingPuff->sizeMin = 0.22f;
  landingPuff->sizeMax = 0.34f;
  landingPuff->endSizeFactor = 1.7f;
  landingPuff->direction = {0, 1};
  landingPuff->coneAngle = 75;
  landingPuff->randomRotation = false;
  landingPuff->shapeRadius = 0.12f;
  landingPuff->startColor = {1, 1, 1, 0.9f};
  landingPuff->endColor = {1, 1, 1, 0};
  landingPuff->sortingLayerName = "Player";
  landingPuff->sortingOrder = 5;
  // Collects the renderers that make up the body, five in a row for each dinosaur: its picture,
  // its hat slot, the rider, the rider's hat and the weapon. Item props, the bubble and the
  // effects are left out, so whatever is done to AllSprites does not touch them.
  std::vector<Ref<SpriteRenderer>> sprites;
  // Each pass adds exactly one entry to each per-dinosaur list in refs, so the same index means
  // the same dinosaur in all of them. Skipping a push for one dinosaur would shift the later ones
  // out of step.
  for (int id = 0; id < kDinosaurCount; ++id) {
    const DinoArt& a = kDinoArt[id];
    GameObject* dino = child(("Dino" + std::to_string(id)).c_str(), &dinos->transform(), {0, 0});
    dino->SetTag("PlayerDino");
    // Bevelled feet: a square corner catches on the seam where two pieces of ground meet. The
    // body is 70% of the picture's width and reaches the saddle.
    const float hw = 0.35f * a.size.x, top = std::max(0.5f, SaddleY(a, a.run0) + 0.06f);
    auto* solid = dino->AddComponent<PolygonCollider2D>();
    // Dinosaur 0 gets hw = 0.35 and top = 0.48 + 0.06 = 0.54. The lower limit of 0.5 is not
    // reached by the present table; dinosaurs 1 and 3 come closest with about 0.505. The bevel
    // takes 0.1 off each lower corner, so hw must stay above 0.1 for the outline not to cross
    // itself.
    solid->SetPoints({{-hw, 0.1f}, {-hw + 0.1f, 0}, {hw - 0.1f, 0}, {hw, 0.1f}, {hw, top}, {-hw, top}});
    // Without friction the body slides along a wall it is pushed against instead of hanging on it.
    solid->SetFriction(0);
    auto* trigger = dino->AddComponent<BoxCollider2D>();
    // The trigger reaches 0.04 past the solid body on each side and 0.06 above it, so it meets
    // things the body only touches. The offset of half its height puts its lower edge at the feet:
    // for dinosaur 0 it is 0.78 by 0.60, centred at 0.30.
    trigger->SetSize({hw * 2 + 0.08f, top + 0.06f});
    trigger->SetOffset({0, (top + 0.06f) / 2});
    trigger->SetIsTrigger(true);
    GameObject* spriteObj = child("Sprite", &dino->transform(), {0, 0});
    // The orders stack the character within its layer: dinosaur 1, rider 2, hats and weapon 3,
    // item props 4, bubble 5.
    sprites.push_back(AddSprite(*spriteObj, "characters/dino" + std::to_string(id) + "_run_0.svg", a.size,
                                {0.5f, 0}, "Player", 1));
    dino->AddComponent<Animator>(DinoController(id));
    // The dinosaur's head item slot (nothing drawn until a hat is worn).
    const Vector2 head = kDinoHeadTop[id];
    // Turns pixels from the top-left corner into units from the feet, at 100 pixels a unit.
    // Dinosaur 0 has 80 / 100 - 0.5 = 0.30 across and 0.8 - 14 / 100 = 0.66 up. As a child of the
    // picture, the slot follows the squash.
    GameObject* dinoHead = child("DinoHeadItem", &spriteObj->transform(), {head.x / 100 - a.size.x / 2, a.size.y - head.y / 100});
    auto* dinoHeadRenderer = dinoHead->AddComponent<SpriteRenderer>();
    dinoHeadRenderer->sortingLayerName = "Player";
    dinoHeadRenderer->sortingOrder = 3;
    refs->AllDinoHeadItemSprites.push_back(dinoHeadRenderer);
    AddOutfitAnchor(w, *dinoHead, AnchorType::DinoHead);
    sprites.push_back(dinoHeadRenderer);  // worn items take the character's layer and fade with it

    // The rider group of this dinosaur: one rider on its saddle.
    GameObject* seat = child("RiderSeat", &dino->transform(), {SaddleX(a), 0});
    // The seat holds the sideways place and the rider the height, so the animation can drive the
    // rider's Y while the seat is left for JumpSquash. The height set here is that of the Idle
    // pose.
    GameObject* rider = child("Rider", &seat->transform(), {0, SaddleY(a, a.run0)});
    // The pivot lies a quarter of the way up the picture, so 0.15 of its 0.6 height hangs below
    // the saddle and the rider appears to straddle it.
    sprites.push_back(AddSprite(*rider, "characters/rider.svg", {0.5f, 0.6f}, {0.5f, 0.25f}, "Player", 2));
    seat->AddComponent<Animator>(RiderController(id));
    // The rider's anchors: hat (0.54, 0.95) and hand (0.82, 0.4) of the 0.5 x 0.6 picture.
    GameObject* hat = child("HeadItem", &rider->transform(), kRiderHatAnchor);
    auto* hatRenderer = hat->AddComponent<SpriteRenderer>();
    hatRenderer->sortingLayerName = "Player";
    hatRenderer->sortingOrder = 3;
    // The arm is a node of its own so that the weapon, the balloons and the umbrella all move with
    // it.
    GameObject* arm = child("WeaponArm", &rider->transform(), kRiderHand);
    GameObject* weapon = child("Weapon", &arm->transform(), {0, 0});
    auto* weaponRenderer = weapon->AddComponent<SpriteRenderer>();
    weaponRenderer->sortingLayerName = "Player";
    weaponRenderer->sortingOrder = 3;
    AddOutfitAnchor(w, *hat, AnchorType::CavemanHead);
    AddOutfitAnchor(w, *weapon, AnchorType::CavemanWeapon);
    refs->AllPlayers.push_back({seat});
    sprites.push_back(hatRenderer);
    sprites.push_back(weaponRenderer);
    refs->playerHeadItemGroups.push_back({hatRenderer});
    refs->playerWeaponItemGroups.push_back({weaponRenderer});
    refs->WeaponArmParent.push_back(arm);
    // Must come after the dinosaur's Animator, which it looks up on the same object. It is given
    // the picture and the seat, not the dinosaur object, since that one also carries the
    // colliders.
    auto* squash = dino->AddComponent<JumpSquash>();
    squash->anm = dino->GetComponent<Animator>();
    squash->shaped = {spriteObj, seat};
    squash->puff = landingPuff;

    // Item props, shown while their item lasts.
    GameObject* rod = child("CarotRod", &rider->transform(), {0.2f, 0.1f});
    AddSprite(*rod, "pickups/item_carrot.svg", {0.32f, 0.32f}, {0.2f, 0.5f}, "Player", 4);
    rod->transform().SetLocalPosition({0.22f, 0.12f, 0});
    // The props start switched off, and refs keeps them by dinosaur id so that the one of the
    // dinosaur in use can be shown.
    rod->SetActive(false);
    GameObject* balloons = child("Balloons", &arm->transform(), {0, 0.1f});
    AddSprite(*balloons, "pickups/item_balloons.svg", {0.7f, 0.7f}, {0.5f, 0.05f}, "Player", 4);
    balloons->transform().SetLocalEulerZ(-165);
    balloons->SetActive(false);
    GameObject* umbrella = child("Umbrella", &arm->transform(), {0, 0.1f});
    AddSprite(*umbrella, "pickups/item_umbrella.svg", {0.75f, 0.75f}, {0.5f, 0.05f}, "Player", 4);
    umbrella->transform().SetLocalEulerZ(-165);
    umbrella->SetActive(false);
    GameObject* holder = child("ImpulseHolder", &rider->transform(), {0.18f, 0.2f});
    refs->CarotRod.push_back(rod);
    refs->Balloons.push_back(balloons);
    refs->Umbrellas.push_back(umbrella);
    refs->ImpulseHolder.push_back(holder);
    refs->AllDinos.push_back(dino);
    refs->AllNormalCollider.push_back(solid);
    refs->AllTriggerCollider.push_back(trigger);
    // The starter is active in the template; the set-up equips the chosen one.
    dino->SetActive(id == 0);
  }

  // "body" is the point distances are measured from; its collider is the rider's head room.
  GameObject* body = child("body", rt, {-0.06f, 0});
  // Covers heights 0.53 to 0.95 and is handed to the movement below as the collider to disable in
  // a crouch. It hangs from the root, so it is the same for each dinosaur, whatever its size.
  auto* riderCollider = body->AddComponent<BoxCollider2D>();
  riderCollider->SetSize({0.34f, 0.42f});
  riderCollider->SetOffset({0, 0.74f});
  riderCollider->SetFriction(0);

  // The probes sit just above the feet and, at 1.15, above the top of the rider's collider at
  // 0.95. Both hang from the root and do not change with the dinosaur.
  GameObject* groundCheck = child("GroundCheck", rt, {0, 0.03f});
  GameObject* ceilingCheck = child("CeilingCheck", rt, {0, 1.15f});

  // The name plate (hidden in single-player runs).
  GameObject* plate = child("PlayerCanvas", rt, {0, refs->NamePlateBaseY});
  auto* plateCanvas = plate->AddComponent<Canvas>();
  plateCanvas->renderMode = RenderMode::WorldSpace;
  plateCanvas->worldSize = {180, 48};
  plateCanvas->sortingLayerName = "Player";
  // One canvas pixel becomes a hundredth of a unit, so the plate is 1.8 by 0.48 units.
  plate->transform().SetLocalScale({0.01f, 0.01f, 1});
  GameObject* plateInner = w.CreateObject("Plate", &plate->transform());
  plateInner->AddComponent<RectTransform>()->Stretch();
  plateInner->AddComponent<Image>(Sprite::File("characters/nameplate.svg"));
  GameObject* nameObj = w.CreateObject("Name", &plateInner->transform());
  nameObj->AddComponent<RectTransform>()->Stretch();
  Text* name = AddText(*nameObj, "Player", 28);
  GameObject* nameOutlineObj = w.CreateObject("Outline", &nameObj->transform());
  nameOutlineObj->AddComponent<RectTransform>()->Stretch();
  Text* nameOutline = AddText(*nameOutlineObj, "Player", 28, kOutline);
  nameOutline->font = "dinofont-Outline";
  // A long name shrinks onto the plate (the fill and its outline alike) instead of running past it.
  for (Text* t : {name, nameOutline}) {
    t->enableAutoSizing = true;
    t->fontSizeMin = 12;
    t->fontSizeMax = 28;
    t->wordWrapping = false;
  }

  // The double jump: the take-off puff and, while the item lasts, the icon over the head.
  GameObject* djParent = child("DoubleJumpParent", rt, {0.047f, 1.1f});
  GameObject* dj = child("DoubleJump", &djParent->transform(), {0, 0});
  // The icon sits at head height, so the puff is moved back down: 1.1 - 1.05 leaves it 0.05 above
  // the feet.
  GameObject* puff = child("Puff", &dj->transform(), {0, -1.05f});
  AddSprite(*puff, "hazards/dust_puff.svg", {0.8f, 0.4f}, {0.5f, 0.5f}, "Player", 3)->color.a = 0;
  GameObject* icon = child("Icon", &dj->transform(), {0, 0});
  AddSprite(*icon, "pickups/item_double_jump.svg", {0.3f, 0.3f}, {0.5f, 0.5f}, "Player", 4);
  auto* anmDj = dj->AddComponent<Animator>(DoubleJumpController());
  djParent->SetActive(false);

  GameObject* bubble = child("Bubble", rt, {0, 0.55f});
  auto* bubbleSprite = AddSprite(*bubble, "pickups/bubble_shield.svg", {1.4f, 1.4f}, {0.5f, 0.5f}, "Player", 5);
  bubbleSprite->color.a = 0.85f;
  bubble->SetActive(false);

  GameObject* emeraldPs = child("EmeraldItemParticles", rt, {0, 0.6f});
  auto* emeraldParticles = emeraldPs->AddComponent<ParticleSystem>();
  emeraldParticles->playOnAwake = false;
  emeraldParticles->looping = false;
  emeraldParticles->sprite = Sprite::File("pickups/emerald_0.svg", {0.2f, 0.2f});
  // Fourteen emeralds fly out at once; with no steady rate and no looping, each play gives just
  // this one burst.
  emeraldParticles->bursts = {{0, 14}};
  emeraldParticles->rateOverTime = 0;
  emeraldParticles->speedMin = 1.5f;
  emeraldParticles->speedMax = 3;
  emeraldParticles->coneAngle = 60;
  emeraldParticles->gravityModifier = 0.6f;
  emeraldParticles->sortingLayerName = "Player";
  emeraldParticles->sortingOrder = 6;
  GameObject* emeraldText = child("EmeraldText", rt, {0, 1.5f});
  auto* emeraldCanvas = emeraldText->AddComponent<Canvas>();
  emeraldCanvas->renderMode = RenderMode::WorldSpace;
  emeraldCanvas->worldSize = {160, 48};
  emeraldCanvas->sortingLayerName = "Player";
  emeraldText->transform().SetLocalScale({0.01f, 0.01f, 1});
  GameObject* emeraldTextObj = w.CreateObject("Amount", &emeraldText->transform());
  emeraldTextObj->AddComponent<RectTransform>()->Stretch();
  Text* emeraldAmount = AddText(*emeraldTextObj, "", 40, Color::Rgb(90, 220, 110));
  GameObject* emeraldOutlineObj = w.CreateObject("Outline", &emeraldTextObj->transform());
  emeraldOutlineObj->AddComponent<RectTransform>()->Stretch();
  Text* emeraldOutline = AddText(*emeraldOutlineObj, "", 40, kOutline);
  emeraldOutline->font = "dinofont-Outline";
  emeraldTextObj->SetActive(false);
  // The outline is a child of the amount but is switched off separately, so showing the amount
  // alone would leave it without its outline.
  emeraldOutlineObj->SetActive(false);

  GameObject* noConnection = child("NoConnection", rt, {0.5f, 1.1f});
  AddSprite(*noConnection, "ui/attention.svg", {0.3f, 0.3f}, {0.5f, 0.5f}, "Player", 6);
  noConnection->SetActive(false);

  GameObject* vignette = child("Vignette", rt, {0, 0.5f});
  auto* light = AddSprite(*vignette, "characters/player_light.svg", {3, 3}, {0.5f, 0.5f}, "MyPlayer", -5);
  light->color.a = 0.5f;

  // What other players' lightning and invert show on this character, and the darkness their
  // lightning brings over the screen of the player who watches it.
  GameObject* lightning = child("LightningEffect", rt, {0, 1.45f});
  // The pivot at the bottom centre stands the bolt on its object, 1.45 above the feet, and lets
  // the sideways flip turn about its middle.
  AddSprite(*child("Bolt", &lightning->transform(), {0, 0}), "pickups/lightning_strike.svg", {0.9f, 1.8f}, {0.5f, 0},
            "MyPlayer", 8);
  auto* lightningAnm = lightning->AddComponent<Animator>(LightningEffectController());
  lightning->SetActive(false);
  GameObject* invert = child("InvertEffect", rt, {0, 1.7f});
  AddSprite(*child("Arrows", &invert->transform(), {0, 0}), "pickups/invert_swirl.svg", {0.9f, 0.5f}, {0.5f, 0.5f},
            "MyPlayer", 8);
  auto* invertAnm = invert->AddComponent<Animator>(InvertEffectController());
  invert->SetActive(false);
  GameObject* darkness = child("Darkening", rt, {0, 0.5f});
  // Order 40 puts the darkness over the bolt and the arrows, which are at 8 in the same layer.
  AddSprite(*darkness, "characters/lightning_darkness.svg", {32, 18}, {0.5f, 0.5f}, "MyPlayer", 40);
  darkness->SetActive(false);

  GameObject* lava = child("LavaParticles", rt, {0, 0.2f});
  auto* particles = lava->AddComponent<ParticleSystem>();
  particles->sprite = Sprite::File("hazards/lava_bubble.svg");
  particles->playOnAwake = false;
  particles->sizeMin = 0.08f;
  particles->sizeMax = 0.16f;
  particles->endSizeFactor = 0.4f;
  particles->gravityModifier = 0.25f;
  particles->endColor = {1, 0.6f, 0.4f, 0};
  particles->sortingLayerName = "Player";
  // The system does not play on waking either, so it takes both switching the object on and
  // starting the particles to see the lava.
  lava->SetActive(false);

  refs->DoubleJumpAnm = anmDj;
  refs->PlayerLavaParticles = particles;
  refs->PlayerCanvas = plate;
  refs->PlayerName = name;
  refs->PlayerNameOutline = nameOutline;
  refs->AllSprites = sprites;
  refs->rigid = rb;
  refs->Bubble = bubble;
  refs->ParticleSystemEmeraldItem = emeraldParticles;
  refs->EmeraldTextItem = emeraldAmount;
  refs->EmeraldOutlineTextItem = emeraldOutline;
  refs->NoConnection = noConnection;
  refs->Vignette = light;
  refs->LightningEffect = lightning;
  refs->LightningAnm = lightningAnm;
  refs->InvertEffect = invert;
  refs->InvertAnm = invertAnm;
  refs->Darkening = darkness;
  // Has to follow the assignments above, which it may read. The movement and the network player
  // are linked only further down, so it cannot count on those two.
  refs->UpdateReferneces();

  auto* move = root->AddComponent<PlayerMovement>();
  // Only platforms count as ground. The character's own colliders are on the player layer, so the
  // ground probe does not take them for a floor.
  move->m_WhatIsGround = LayerMask::Only(layers::Platforms);
  move->m_AirControl = true;
  move->m_GroundCheck = groundCheck;
  move->m_CeilingCheck = ceilingCheck;
  move->m_CrouchDisableCollider = riderCollider;
  // A short hold: a tap jumps as before, holding lifts about half a body higher.
  move->MaxJumpTime = 0.12f;
  // The run framed close enough that the rider is about a sixth of the screen's height, with one
  // distance for running and jumping so the view does not pump on every jump; resting brings the
  // camera only a little closer.
  move->CameraDistanceStart = 5;
  move->CameraDistanceRest = 6.2f;
  move->CameraDistanceLongRest = 5.8f;
  move->CameraDistanceMoving = 6.6f;
  move->playerReferences = refs;
  move->rigid = rb;
  // The listeners hold these handles instead of raw pointers and test them on each call, so an
  // event that comes after a component is gone does nothing.
  Ref<PlayerMovement> moveRef = move;
  Ref<PlayerReferences> refsRef = refs;
  move->OnLandEvent.AddListener([moveRef] {
    if (PlayerMovement* m = moveRef.Get()) m->OnLanding();
  });
  // The dinosaur's Animator is looked up at each event and not captured, so the crouch reaches the
  // dinosaur worn at that moment.
  move->OnCrouchEvent.AddListener([moveRef, refsRef](bool on) {
    if (PlayerMovement* m = moveRef.Get()) m->OnCrouching(on);
    if (PlayerReferences* r = refsRef.Get())
      if (Animator* d = r->AnmDinoCurrent.Get()) d->SetBool("IsCrouching", on);
  });
  refs->playerMovement = move;

  // The movement, the references, NetworkSync and NetworkPlayer point at one another. NetworkSync
  // is made first, so its link to the player can be filled in only once that exists.
  auto* sync = root->AddComponent<NetworkSync>();
  sync->movement = move;
  sync->refs = refs;
  auto* np = root->AddComponent<NetworkPlayer>();
  np->playerMovement = move;
  np->sync = sync;
  sync->networkPlayer = np;
  move->NP = np;
  refs->networkPlayer = np;
  return root;
}

// Builds the flag with a name above it and returns its root. The texts start empty, and
// PlayerDeathReferencese passes on the name and the underline for whoever places the marker to
// fill in.
GameObject* BuildPlayerDeathMarker(World& w) {
  GameObject* root = w.CreateObject("PlayerDeathMarker");
  auto* flag = AddSprite(*root, "characters/death_marker.svg", {0.66f, 0.72f}, {0.4545f, 0}, "Default", 5);
  (void)flag;
  // The name over the flag: a world canvas at a hundredth of a unit per canvas pixel, as the name
  // plates of the characters (a canvas at scale 1 draws the letters units high).
  GameObject* label = w.CreateObject("Name", &root->transform());
  label->transform().SetLocalPosition({0, 0.95f, 0});
  label->transform().SetLocalScale({0.01f, 0.01f, 1});
  auto* canvas = label->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  // At the scale above, the canvas measures 2 by 0.4 units.
  canvas->worldSize = {200, 40};
  GameObject* nameObj = w.CreateObject("Text", &label->transform());
  nameObj->AddComponent<RectTransform>()->Stretch();
  Text* name = AddText(*nameObj, "", 26);
  GameObject* outline = w.CreateObject("Outline", &nameObj->transform());
  outline->AddComponent<RectTransform>()->Stretch();
  Text* outlineText = AddText(*outline, "", 26, kOutline);
  outlineText->font = "dinofont-Outline";
  GameObject* underline = w.CreateObject("Underline", &label->transform());
  underline->AddComponent<RectTransform>()->Place({0.5f, 0}, {0, 2}, {160, 4}, {0.5f, 0.5f});
  auto* underlineImage = underline->AddComponent<Image>();
  auto* refs = root->AddComponent<PlayerDeathReferencese>();
  refs->PlayerName = name;
  refs->underline = underlineImage;
  return root;
}

// Gives the size, saddle and head point of a dinosaur, measured from its feet, for drawing the
// figure without building a character. An id outside the table, such as -1, falls back to dinosaur
// 0 in both tables, so size and head always match. Dinosaur 2 gives a saddle at (-0.12, 0.605) and
// a head at (0.35, 1.06).
DinoFigureArt DinoFigure(int id) {
  const DinoArt& a = kDinoArt[id >= 0 && id < kDinosaurCount ? id : 0];
  const Vector2 head = kDinoHeadTop[id >= 0 && id < kDinosaurCount ? id : 0];
  return {a.size, {SaddleX(a), SaddleY(a, a.run0)}, {head.x / 100 - a.size.x / 2, a.size.y - head.y / 100}};
}

}  // namespace zv
