/*
 * Builds the objects of a run: the on-screen controls, hints, banner, countdown and pause menu,
 * then the start lands and the scrolling background. What it creates is handed over through fields
 * of the MainReferences hub and of the BackgroundLoop, so other code reaches these objects by
 * those fields. BuildStartLands and BuildBackground both number the stages through
 * BackgroundStages, which makes one index pick the matching land, strips, sky, banner and title.
 * Animation tracks find their targets by child name, so renaming "Title" or "Number" means
 * changing the clip and the object together.
 */
#include "scenes/RunHud.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/CountdownTimer.h"
#include "core/DeviceKeys.h"
#include "core/JoystickArrows.h"
#include "core/JumpHoldControl.h"
#include "core/MRActivator.h"
#include "core/MainReferences.h"
#include "core/SliderJoystick.h"
#include "core/ButtonBehaviours.h"
#include "core/pause.h"
#include "core/startGUIhandler.h"
#include "frontend/FontHandler.h"
#include "frontend/MenuNavigation.h"
#include "platform/Audio.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "world/BackgroundLoop.h"
#include "world/BiomeBanner.h"
#include "world/levels/LevelContent.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {

namespace {

constexpr Color kOutline = Color::Rgb(0x33, 0x33, 0x33);

// The anchor is a fraction of the parent with y running downwards, and pos is the offset from it.
// {1, 0} with {-52, 52} therefore sits in the top right corner, while {0, 1} with y -110 is lifted
// 110 above the bottom edge.
GameObject* Node(World& w, const char* name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
  GameObject* o = w.CreateObject(name, parent);
  o->AddComponent<RectTransform>()->Place(anchor, pos, size);
  return o;
}

Text* Label(GameObject& o, std::string text, float size, Color color = Color::White()) {
  auto* t = o.AddComponent<Text>(std::move(text));
  t->font = "dinofont-Filling";
  t->fontSize = size;
  t->color = color;
  return t;
}

// With a null art the image gets an empty Sprite and does not preserve an aspect. Callers whose
// picture must fill its whole rectangle, such as the menu buttons and the panel, set
// preserveAspect back to false afterwards.
Image* Picture(GameObject& o, const char* art) {
  auto* img = o.AddComponent<Image>(art ? Sprite::File(art) : Sprite{});
  img->preserveAspect = art != nullptr;
  return img;
}

// The y is measured down from the top edge of the parent. The Button is returned so the caller can
// attach its own onClick listener.
Button* MenuButton(World& w, const char* name, Transform* parent, float y, const char* text) {
  GameObject* o = Node(w, name, parent, {0.5f, 0}, {0, y}, {320, 84});
  Picture(*o, "ui/button_normal.svg")->preserveAspect = false;
  auto* b = o->AddComponent<Button>();
  b->pressedSprite = Sprite::File("ui/button_pressed.svg");
  GameObject* l = w.CreateObject("Label", &o->transform());
  l->AddComponent<RectTransform>()->Stretch();
  // The label covers the whole button, so it must not be a raycast target, or it could take the
  // pointer in place of the button's own picture.
  Label(*l, text, 36, kOutline)->raycastTarget = false;
  return b;
}

// The banner drops in, stays a moment and fades; its rest state is invisible.
std::shared_ptr<const AnimatorController> BannerController() {
  // Built on the first call and shared by later ones; it is handed out as const because a change
  // would reach every banner that uses it.
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip hidden;
    hidden.tracks.push_back({"", TrackProperty::ColorA, {{{0, 0}}}});
    // The path must equal the name of the banner's child object, which BuildRunHud creates as
    // "Title".
    hidden.tracks.push_back({"Title", TrackProperty::ColorA, {{{0, 0}}}});
    AnimationClip show;
    show.length = 3.2f;
    show.loop = false;
    // Keys are {time, value}: alpha reaches 1 at 0.3, holds until 2.7 and is back at 0 at 3.2.
    // That last key equals the clip's length, so a new length needs the end keys of both curves
    // moved too.
    const AnimationCurve fade{{{0, 0}, {0.3f, 1}, {2.7f, 1}, {3.2f, 0}}};
    // The scale overshoots to 1.08 just as the fade-in ends, then settles at 1 by 0.45.
    const AnimationCurve pop{{{0, 0.6f}, {0.3f, 1.08f}, {0.45f, 1}, {3.2f, 1}}};
    show.tracks.push_back({"", TrackProperty::ColorA, fade});
    show.tracks.push_back({"Title", TrackProperty::ColorA, fade});
    show.tracks.push_back({"", TrackProperty::ScaleX, pop});
    show.tracks.push_back({"", TrackProperty::ScaleY, pop});
    ctl->AddState("Hidden", hidden).AddState("BiomeBannerAnm", show);
    ctl->defaultState = "Hidden";
    // Returning to "Hidden" leaves the banner invisible and ready to be shown again. No transition
    // here leads into "BiomeBannerAnm", so that state has to be started from outside by its name.
    ctl->AddTransition(AnimatorTransition::AfterPlaying("BiomeBannerAnm", "Hidden"));
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

// Each number pops up when it appears.
std::shared_ptr<const AnimatorController> CountdownController() {
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    ctl->AddParameter("NumberTrigger", AnimatorParameterType::Trigger);
    AnimationClip idle;
    AnimationClip pop;
    pop.length = 0.35f;
    pop.loop = false;
    // The number starts at 1.6 times its size, dips to 0.95 at 0.2 and rests at 1 when the clip
    // ends at 0.35.
    const AnimationCurve scale{{{0, 1.6f}, {0.2f, 0.95f}, {0.35f, 1}}};
    // "Number" is the child of CountdownGO, the object that carries this animator.
    pop.tracks.push_back({"Number", TrackProperty::ScaleX, scale});
    pop.tracks.push_back({"Number", TrackProperty::ScaleY, scale});
    ctl->AddState("Idle", idle).AddState("Pop", pop);
    ctl->defaultState = "Idle";
    AnimatorTransition in;
    in.from = "";
    in.to = "Pop";
    in.conditions = {{ConditionMode::If, "NumberTrigger"}};
    // "Pop" has no transition out, so the animator is still in it when the next number arrives.
    // Without self transitions only the first number would pop.
    in.canTransitionToSelf = true;
    ctl->AddTransition(in);
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

// The background index of every (group, stage) pair: the first group's stages first, then the
// later groups' stages after them. Each entry names the stage it shows.
std::vector<const StageDef*> BackgroundStages(const LevelCatalogue& catalogue, int& offset) {
  // The entries can point straight into the catalogue, so the list must not outlive it.
  std::vector<const StageDef*> out;
  // The offset is the index at which the later groups' entries begin, which is the number of
  // stages in the first group.
  offset = catalogue.groups.empty() ? 0 : static_cast<int>(catalogue.groups[0].stages.size());
  // Without groups the catalogue's stages are listed in their own order and the offset stays 0.
  if (catalogue.groups.empty()) {
    for (auto& s : catalogue.stages) out.push_back(&s);
    return out;
  }
  // A null from FindStage is kept as an entry, because dropping it would shift the indexes after
  // it. Both callers handle null entries.
  for (auto& name : catalogue.groups[0].stages) out.push_back(catalogue.FindStage(name));
  size_t later = 0;
  // The longest of the later groups decides how many entries follow the first group's.
  for (size_t g = 1; g < catalogue.groups.size(); ++g) later = std::max(later, catalogue.groups[g].stages.size());
  for (size_t i = 0; i < later; ++i) {
    const StageDef* def = nullptr;
    // Later groups share one entry per stage position, and the first group that yields a stage
    // there wins. With groups {A, B}, {C} and {D, E}, all found, position 0 gives C and position 1
    // gives E, so the list is A, B, C, E with offset 2.
    for (size_t g = 1; g < catalogue.groups.size() && !def; ++g)
      if (i < catalogue.groups[g].stages.size()) def = catalogue.FindStage(catalogue.groups[g].stages[i]);
    out.push_back(def);
  }
  return out;
}

}  // namespace

// ------------------------------------------------------------------ HUD

void BuildRunHud(World& w, MainReferences& hub, Transform* root) {
  auto* rooms = w.GetSystem<RoomService>();
  // A world without a RoomService counts as a single-player run, just like one in offline mode.
  const bool race = rooms && !rooms->OfflineMode();
  // The listeners below capture this handle instead of the reference and test Get() when they
  // fire, so a null hub is skipped.
  Ref<MainReferences> hubRef = &hub;

  // Phone controls: two arrows or the slider joystick, and the jump button.
  GameObject* arrows = Node(w, "ArrowsParent", root, {0, 1}, {0, 0}, {1, 1});
  auto arrow = [&](const char* name, const char* art, float x, bool left) {
    GameObject* o = Node(w, name, &arrows->transform(), {0, 1}, {x, -110}, {150, 150});
    Picture(*o, art);
    auto* a = o->AddComponent<JoystickArrows>();
    a->mr = &hub;
    a->IsLeftArrow = left;
    return o;
  };
  // The arrows are 150 wide and their positions are 180 apart, which leaves a gap of 30 between
  // them.
  hub.LeftArrow = arrow("LeftArrow", "ui/arrow_left.svg", 110, true);
  hub.RightArrow = arrow("RightArrow", "ui/arrow_right.svg", 290, false);
  hub.ArrowsParent = arrows;

  // The joystick's area takes the finger; its two children are only its look, which the pause
  // menu switches off.
  GameObject* joy = Node(w, "Joystick", root, {0, 1}, {200, -130}, {320, 200});
  // The clear image is what gives the area something to hit, since the base and knob pictures are
  // not raycast targets.
  joy->AddComponent<Image>()->color = Color::Clear();
  auto* slider = joy->AddComponent<SliderJoystick>();
  GameObject* base = w.CreateObject("Base", &joy->transform());
  base->AddComponent<RectTransform>()->Stretch();
  Picture(*base, "ui/joystick_base.svg")->raycastTarget = false;
  GameObject* knob = Node(w, "Knob", &joy->transform(), {0.5f, 0.5f}, {0, 0}, {90, 90});
  Picture(*knob, "ui/joystick_knob.svg")->raycastTarget = false;
  slider->handle = knob->GetComponent<RectTransform>();
  hub.Joystick = joy;

  GameObject* jumpBtn = Node(w, "JumpButton", root, {1, 1}, {-130, -130}, {170, 170});
  Picture(*jumpBtn, "ui/jump_button.svg");
  jumpBtn->AddComponent<JumpHoldControl>()->mr = &hub;
  hub.JumpButton = jumpBtn;

  // First-run hints, refreshed whenever their parent is shown.
  GameObject* hints = w.CreateObject("StartGUI", root);
  hints->AddComponent<RectTransform>()->Stretch();
  auto hint = [&](const char* name, const char* text, float y) {
    GameObject* o = Node(w, name, &hints->transform(), {0.5f, 1}, {0, y}, {700, 50});
    Label(*o, text, 30);
    return o;
  };
  auto* guide = hints->AddComponent<startGUIhandler>();
  guide->mr = &hub;
  // Each chained assignment gives the hub and the guide the same object, so either can switch the
  // hint.
  hub.Slidetext = guide->Slidetext = hint("Slidetext", "Hold right to run", -200);
  hub.Taptext = guide->Taptext = hint("Taptext", "Space or tap to jump", -150);
  hub.JumpHoldText = guide->JumpHoldText = hint("JumpHoldText", "Hold jump to jump higher", -100);
  // The hint shows until the device store holds a non-zero DidJumpHold; a missing key reads as 0
  // and so counts as not done yet.
  hub.JumpHoldText->SetActive(w.store().GetInt(keys::DidJumpHold, 0) == 0);
  hub.TutorialText = hint("TutorialText", "Run from the zone!", -250);

  // The biome banner, top middle; the background loop shows it.
  GameObject* banner = Node(w, "StageBiomeImage", root, {0.5f, 0}, {0, 190}, {400, 100});
  auto* bannerImage = Picture(*banner, "backgrounds/moss_banner.svg");
  bannerImage->raycastTarget = false;
  // Alpha starts at 0, here and on the title, to match the "Hidden" state, so the banner does not
  // depend on the animator's first update to be invisible.
  bannerImage->color.a = 0;
  GameObject* title = w.CreateObject("Title", &banner->transform());
  title->AddComponent<RectTransform>()->Stretch(28, 24, 28, 24);
  Text* titleText = Label(*title, "", 34, kOutline);
  // Long biome titles shrink to fit the plate, and the maximum below keeps short ones from growing
  // past 34.
  titleText->enableAutoSizing = true;
  titleText->fontSizeMax = 34;
  titleText->color.a = 0;
  hub.StageBiomeImage = bannerImage;
  hub.StageBiomeBanner = banner->AddComponent<Animator>(BannerController());
  // Unscaled time keeps the banner moving when the game's time scale is changed or zero; the
  // countdown's animator does the same.
  hub.StageBiomeBanner->unscaledTime = true;
  auto* picker = banner->AddComponent<BiomeBanner>();
  picker->BannerImageHolder = bannerImage;
  picker->biomeText = titleText;
  // Index 0 is a blank sprite, so the named banners start at 1: moss 1, desert 2, ice 3, thorn 4.
  picker->BiomeBanners = {Sprite{}};
  for (const char* art : {"moss", "desert", "ice", "thorn"})
    picker->BiomeBanners.push_back(
        Sprite::File(std::string("backgrounds/") + art + "_banner.svg", {4.f, 1.f}));

  // The countdown: in a single-player run it counts the run in; a race switches it on itself.
  // In the sky above the rider, clear of the path ahead; "go" leaves soon after it shows.
  GameObject* countdown = Node(w, "Countdown", root, {0.5f, 0.5f}, {0, -150}, {10, 10});
  countdown->AddComponent<AudioSource>();
  auto* timer = countdown->AddComponent<CountdownTimer>();
  timer->GoShownSeconds = 0.6;
  GameObject* countdownGO = Node(w, "CountdownGO", &countdown->transform(), {0.5f, 0.5f}, {0, 0}, {10, 10});
  GameObject* number = Node(w, "Number", &countdownGO->transform(), {0.5f, 0.5f}, {0, 0}, {160, 200});
  timer->CountdownNumber = Picture(*number, "ui/countdown_3.svg");
  timer->CountdownNumber->raycastTarget = false;
  timer->anim = countdownGO->AddComponent<Animator>(CountdownController());
  timer->anim->unscaledTime = true;
  timer->CountdownGO = countdownGO;
  // The list is indexed by the number shown: entry 0 is "go" and entries 1 to 3 are their own
  // digits, so the order must stay.
  timer->numbers = {Sprite::File("ui/countdown_go.svg", {3.2f, 1.6f}), Sprite::File("ui/countdown_1.svg", {1.6f, 2.f}),
                    Sprite::File("ui/countdown_2.svg", {1.6f, 2.f}), Sprite::File("ui/countdown_3.svg", {1.6f, 2.f})};
  timer->numberSounds = Audio::Of(w).Clip("countdownSound");
  timer->goSound = Audio::Of(w).Clip("countdownGoSound");
  if (!race) {
    // Three, two, one, go: the zone may start its chase at "go".
    timer->CountdownStartTime = 4;
    // Only a single-player run gets this listener and the start time above; in a race neither is
    // set here.
    timer->goEvent.AddListener([hubRef] {
      if (MainReferences* h = hubRef.Get()) h->GameContinue();
    });
  }
  // The timer sits on the outer object, so hiding this inner one hides the number without
  // switching the timer off.
  countdownGO->SetActive(false);
  countdown->SetActive(!race);

  // Pause: the button top right, the menu over everything of the run.
  GameObject* pauseObj = Node(w, "PauseButton", root, {1, 0}, {-52, 52}, {72, 72});
  Picture(*pauseObj, "ui/pause.svg");
  pauseObj->AddComponent<Button>()->navigation = Selectable::Navigation::None;
  // The pause component lives on an object of its own, not on the menu, so it stays active while
  // the menu is hidden.
  auto* pauser = w.CreateObject("Pause", root)->AddComponent<pause>();
  pauser->mr = &hub;
  pauser->fixedJoystick = joy;
  pauser->pauseButton = pauseObj;
  // The hub has two fields that differ only in case; both get the same button.
  hub.PauseButton = pauseObj;
  hub.pauseButton = pauseObj;

  // Created after the other children of the root, so it draws over them.
  GameObject* menu = w.CreateObject("PauseMenu", root);
  menu->AddComponent<RectTransform>()->Stretch();
  menu->AddComponent<Image>()->color = {0, 0, 0, 0.55f};
  GameObject* panel = Node(w, "Panel", &menu->transform(), {0.5f, 0.5f}, {0, 0}, {520, 500});
  Picture(*panel, "ui/panel.svg")->preserveAspect = false;
  // The title in the outlined title font, on the panel's header plate.
  GameObject* heading = Node(w, "Title", &panel->transform(), {0.5f, 0}, {0, 64}, {460, 70});
  Label(*heading, "Paused", 54);
  heading->AddComponent<FontHandler>();
  auto* special = menu->AddComponent<SpecialButtonBehaviours>();
  Ref<pause> pauseRef = pauser;
  Ref<SpecialButtonBehaviours> specialRef = special;
  Button* resume = MenuButton(w, "ResumeButton", &panel->transform(), 185, "Resume");
  resume->onClick.AddListener([pauseRef] {
    if (pause* p = pauseRef.Get()) p->TogglePauseN();
  });
  MenuNavigation::PreferFirst(w, resume->gameObject());
  GameObject* musicObj = Node(w, "MusicToggle", &panel->transform(), {0.5f, 0}, {0, 282}, {320, 70});
  auto* music = musicObj->AddComponent<Toggle>();
  GameObject* box = Node(w, "Box", &musicObj->transform(), {0, 0.5f}, {40, 0}, {56, 56});
  Picture(*box, "ui/item_slot.svg");
  GameObject* check = Node(w, "Check", &box->transform(), {0.5f, 0.5f}, {0, 0}, {44, 44});
  Picture(*check, "ui/check.svg")->raycastTarget = false;
  music->graphic = check;
  GameObject* musicLabel = Node(w, "Label", &musicObj->transform(), {0.5f, 0.5f}, {40, 0}, {220, 60});
  Label(*musicLabel, "Music", 36, kOutline);
  // Ticks the box without raising onValueChanged, so building the menu does not call ToggleMusic.
  music->SetIsOnWithoutNotify(true);
  music->onValueChanged.AddListener([specialRef](bool on) {
    if (SpecialButtonBehaviours* s = specialRef.Get()) s->ToggleMusic(on);
  });
  MenuButton(w, "LeaveButton", &panel->transform(), 380, "Menu")->onClick.AddListener([pauseRef, hubRef] {
    // The run is left through the pause component before the hub changes to the main scene. The
    // two handles are tested separately, so a null one does not stop the other call.
    if (pause* p = pauseRef.Get()) p->LeaveGame();
    if (MainReferences* h = hubRef.Get()) h->GoToMain();
  });
  pauser->pauseGUI = menu;
  pauser->hints = hints;

  // Switches the hub on (it already is here) and saves the device store once the run is set up.
  w.CreateObject("MRActivator")->AddComponent<MRActivator>();
}

// ------------------------------------------------------------------ start lands

GameObject* BuildStartLands(World& w, MainReferences& hub, const LevelCatalogue& catalogue) {
  int offset = 0;
  std::vector<const StageDef*> stages = BackgroundStages(catalogue, offset);
  // Clearing first keeps a second build from appending to the old list, which would shift the
  // indexes.
  hub.StartLands.clear();
  GameObject* first = nullptr;
  for (const StageDef* def : stages) {
    GameObject* land = def ? BuildStartLand(w, *def) : nullptr;
    if (land) {
      // Only the first land that could be built stays active, and it is the one returned; the
      // result is null if there was none.
      if (first) land->SetActive(false);
      else first = land;
    }
    // A null land is stored too, so an index in StartLands means the same stage as in the
    // background's lists.
    hub.StartLands.emplace_back(land);
  }
  return first;
}

// ------------------------------------------------------------------ background

void BuildBackground(World& w, MainReferences& hub, const LevelCatalogue& catalogue, FollowCamera& camera) {
  // The loop rides on the camera a little ahead of its middle; the strips stay in the world at
  // their depths, so the farther ones scroll slower.
  GameObject* loopObj = w.CreateObject("BackgroundLoop", &camera.transform());
  loopObj->transform().SetLocalPosition({1.5f, 0, 10});
  auto* loop = loopObj->AddComponent<BackgroundLoop>();
  loop->mr = &hub;
  hub.backgroundLoop = loop;

  struct Strip {
    const char* name;
    Vector3 at;
    float scale;
  };
  // [0] ocean, [1] rocks, [2] mountains; mountains in front, rocks farthest back.
  const Strip strips[] = {{"Ocean", {-4.5f, -0.9f, 3}, 2.6f}, {"Rocks", {-10, -0.5f, 6}, 1}, {"Mountains", {1.7f, -1.7f, 0.5f}, 1.52f}};
  // The order of the strips fixes their index in loop->levels, and FollowHeight below uses the
  // same order. They are created without a parent so that the camera does not carry them along.
  for (const Strip& s : strips) {
    GameObject* parent = w.CreateObject(s.name);
    parent->transform().SetPosition(s.at);
    parent->transform().SetLocalScale({s.scale, s.scale, 1});
    loop->levels.emplace_back(parent);
  }

  // The call writes the offset directly into the loop while it returns the stages.
  std::vector<const StageDef*> stages = BackgroundStages(catalogue, loop->BackgroundIndexOffset);
  for (const StageDef* def : stages) {
    // A null stage falls back to the moss art and an empty title. Each pass adds one entry to all
    // five lists, which keeps them aligned by index.
    const std::string art = "backgrounds/" + (def ? def->art : std::string("moss")) + "_";
    StageBackgounrd bg;
    bg.OceanSprite = Sprite::File(art + "ocean.svg", {4.187f, 1.2f}, {0.5f, 0});
    bg.BackgroundRocks = Sprite::File(art + "rocks.svg", {17.8333f, 2.5f}, {0.5f, 0});
    bg.Mountains = Sprite::File(art + "mountains.svg", {10, 4}, {0.5f, 0});
    loop->Stages.push_back(bg);
    loop->BiomeBanners.push_back(Sprite::File(art + "banner.svg", {4, 1}));
    loop->Skies.push_back(Sprite::File(art + "sky.svg", {110, 64}));
    // Its pivot is at the top edge, unlike the strips, which stand on their bottom edge, so the
    // fill hangs down from where it is placed.
    loop->DeepFills.push_back(Sprite::File(art + "deep.svg", {120, 40}, {0.5f, 1}));
    loop->BiomeTitles.push_back(def ? def->NameOfStage : std::string());
  }

  // The strips follow most of the camera's climbs and drops, the farther ones a little more, so
  // the mountains stay in the lower part of the view however high the level runs.
  loop->FollowHeight = {0.8f, 0.85f, 0.7f};
  GameObject* deep = w.CreateObject("DeepFill");
  // Starts at the mountains' base line, y -1.7, and at depth 0.6, just behind their 0.5.
  deep->transform().SetPosition({0, strips[2].at.y, strips[2].at.z + 0.1f});
  // An empty catalogue leaves the list empty, and front() must not be called then; the sky has the
  // same guard.
  auto* deepRenderer = deep->AddComponent<SpriteRenderer>(loop->DeepFills.empty() ? Sprite{} : loop->DeepFills.front());
  deepRenderer->sortingLayerName = "Background";
  deepRenderer->sortingOrder = -50;  // in front of the sky, behind every strip
  loop->DeepFill = deepRenderer;

  // The sky hangs far behind everything and moves with the camera.
  GameObject* sky = w.CreateObject("Sky", &camera.transform());
  sky->transform().SetLocalPosition({0, 0, 40});
  auto* skyRenderer = sky->AddComponent<SpriteRenderer>(
      loop->Skies.empty() ? Sprite{} : loop->Skies.front());
  skyRenderer->sortingLayerName = "Background";
  skyRenderer->sortingOrder = -100;
  loop->Sky = skyRenderer;

  // Clouds between the rocks and the sky.
  if (!w.HasTemplate("Cloud"))
    w.RegisterTemplate("Cloud", [](World& world) {
      GameObject* c = world.CreateObject("Cloud");
      c->transform().SetPosition({0, 0, 8});
      auto* r = c->AddComponent<SpriteRenderer>(Sprite::File("backgrounds/cloud_0.svg", {2.f, 0.8f}));
      r->sortingLayerName = "Background";
      r->sortingOrder = 0;
      return c;
    });
  // The loop gets the template by name. The HasTemplate check above lets a world that builds this
  // background again keep its first registration.
  loop->CloudPrefab = "Cloud";
  loop->Clouds = {Sprite::File("backgrounds/cloud_0.svg", {2.f, 0.8f}), Sprite::File("backgrounds/cloud_1.svg", {1.5f, 0.64f}),
                  Sprite::File("backgrounds/cloud_2.svg", {2.6f, 0.96f})};
  const Vector2 placed[] = {{-8, 5.5f}, {1, 7}, {9, 4.5f}};
  for (size_t i = 0; i < std::size(placed); ++i) {
    GameObject* c = w.Instantiate("Cloud");
    c->transform().SetPosition({placed[i].x, placed[i].y, 8});
    // The modulo keeps the index valid if more positions than cloud sprites are listed; with three
    // of each, every cloud gets its own sprite.
    c->GetComponent<SpriteRenderer>()->sprite = loop->Clouds[i % loop->Clouds.size()];
    // The second value comes to 0.5, 0.1 and -0.3 for the three clouds, so the last one has the
    // opposite sign.
    loop->AllClouds.push_back({c, 0.5f - 0.4f * static_cast<float>(i)});
  }
}

}  // namespace zv
