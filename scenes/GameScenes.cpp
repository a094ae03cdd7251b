/*
 * Builds the "levelStart" scene in code and registers it, with the templates it spawns from, in
 * the world. BuildLevelStart() creates the hub first, then the camera, score keeper, race UI, zone
 * and ground, then the HUD and at last the race object. The builders share state through the hub,
 * the ScoreManager, the MultiplayerUI and the InGameNetwork: each stores pointers to the widgets
 * it made there, for the run's code to use. The order counts: BuildHud() needs hub.multiplayerUI
 * to be set, and BuildRaceStartHud() needs the canvas that BuildHud() makes.
 */
#include "scenes/GameScenes.h"

#include "frontend/FontHandler.h"
#include "frontend/MenuNavigation.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "character/PlayerMovement.h"
#include "character/CharacterTemplate.h"
#include "character/ItemFeatures.h"
#include "character/PlayerReferences.h"
#include "commerce/AdStart.h"
#include "core/DeviceKeys.h"
#include "core/JoystickArrows.h"
#include "core/JumpHoldControl.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "core/SliderJoystick.h"
#include "economy/ContentHolder.h"
#include "economy/IncubatorManager.h"
#include "frontend/AudioManager.h"
#include "frontend/FontHandler.h"
#include "frontend/Menu.h"
#include "multiplayer/lobby/MatchTexts.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "multiplayer/race/SetStatusImage.h"
#include "multiplayer/race/TabScoreboard.h"
#include "platform/Audio.h"
#include "platform/NetworkView.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "scenes/menus/CommerceUi.h"
#include "scenes/menus/MenuScenes.h"
#include "scenes/RunHud.h"
#include "world/BackgroundLoop.h"
#include "world/LevelGeneratorN.h"
#include "world/PhysicsLayers.h"
#include "world/ZoneMove.h"
#include "world/HazardsAssembly.h"
#include "world/comet.h"
#include "world/levels/LevelLibrary.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {

namespace {

// Serves as the outline of light text and as the plain text color on the light panels and buttons.
constexpr Color kOutline = Color::Rgb(0x33, 0x33, 0x33);
constexpr Color kPanelDim = {0, 0, 0, 0.55f};

// ------------------------------------------------------------------ UI helpers

GameObject* UiNode(World& w, const char* name, Transform* parent, Vector2 anchor, Vector2 pos,
                   Vector2 size, Vector2 pivot = {0.5f, 0.5f}) {
  // The anchor is a fraction of the parent's rect and pos an offset from it, with y growing
  // downwards: {0, 0} is the top left corner, and anchor {0.5, 1} with pos {0, -190} lies 190
  // above the middle of the bottom edge. The pivot says which point of the new rect lands there,
  // by default its centre.
  GameObject* o = w.CreateObject(name, parent);
  o->AddComponent<RectTransform>()->Place(anchor, pos, size, pivot);
  return o;
}

Text* AddText(GameObject& o, std::string text, float size, TextAlignment align = TextAlignment::Center,
              Color color = Color::White()) {
  auto* t = o.AddComponent<Text>(std::move(text));
  t->font = "dinofont-Filling";
  t->fontSize = size;
  t->alignment = align;
  t->color = color;
  return t;
}

// A text with its outline copy as the child "Outline" (drawn over it in the outline font).
Text* OutlinedText(World& w, const char* name, Transform* parent, Vector2 anchor, Vector2 pos,
                   Vector2 size, std::string text, float fontSize, TextAlignment align,
                   Text** outline = nullptr) {
  // The outline is a child stretched over the text's rect, so it moves and hides with it. Both get
  // the same string once, here; a caller that changes the text later can ask for the outline
  // pointer to reach the second copy as well.
  GameObject* o = UiNode(w, name, parent, anchor, pos, size);
  Text* t = AddText(*o, text, fontSize, align);
  GameObject* ol = w.CreateObject("Outline", &o->transform());
  ol->AddComponent<RectTransform>()->Stretch();
  Text* ot = AddText(*ol, text, fontSize, align, kOutline);
  // Font size and alignment have to equal those of the filling, or the outline glyphs would not
  // lie on the filled ones.
  ot->font = "dinofont-Outline";
  if (outline) *outline = ot;
  return t;
}

// With art null the image is a plain rectangle in the given color. It then keeps no aspect ratio,
// so it fills the whole rect, as the dimmed backgrounds need.
Image* AddImage(GameObject& o, const char* art, Color color = Color::White()) {
  auto* img = o.AddComponent<Image>(art ? Sprite::File(art) : Sprite{});
  img->color = color;
  img->preserveAspect = art != nullptr;
  return img;
}

Button* ButtonWithLabel(World& w, const char* name, Transform* parent, Vector2 anchor, Vector2 pos,
                        const char* label) {
  GameObject* o = UiNode(w, name, parent, anchor, pos, {300, 100});
  // The art is stretched to the 300 by 100 rect instead of keeping its own proportions, so the
  // visible button and its rect agree.
  AddImage(*o, "ui/button_normal.svg")->preserveAspect = false;
  auto* b = o->AddComponent<Button>();
  b->pressedSprite = Sprite::File("ui/button_pressed.svg");
  GameObject* l = w.CreateObject("Label", &o->transform());
  l->AddComponent<RectTransform>()->Stretch();
  // The label is copied into a string during this call, so a caller may pass the c_str() of a
  // temporary, as the race's leave button does.
  AddText(*l, label, 40, TextAlignment::Center, kOutline);
  return b;
}

// ------------------------------------------------------------------ world helpers

SpriteRenderer* AddSprite(GameObject& o, std::string art, Vector2 size, Vector2 pivot,
                          const char* layer = "Default", int order = 0) {
  // The size is in world units, and the pivot is the point of the art that sits on the object's
  // position: {0.5, 0} is the middle of the lower edge, {1, 0} the lower right corner.
  auto* r = o.AddComponent<SpriteRenderer>(Sprite::File(std::move(art), size, pivot));
  r->sortingLayerName = layer;
  r->sortingOrder = order;
  return r;
}

// One stretch of flat ground with its top at y = 0, on the "Platforms" layer.
void GroundSegment(World& w, float from, float to, int index) {
  // The root sits in the middle of the stretch and the rest is placed relative to it. From 10 to
  // 20, the root is at x = 15 and the box reaches 5 to each side and from y = 0 down to -6.5.
  GameObject* root = w.CreateObject("StartLand" + std::to_string(index));
  root->SetTag(std::string(tags::Platforms));
  root->SetLayer(layers::Platforms);
  root->transform().SetPosition({(from + to) / 2, 0, 0});
  const float width = to - from;
  const float depth = 6.5f;
  auto* box = root->AddComponent<BoxCollider2D>();
  box->SetSize({width, depth});
  box->SetOffset({0, -depth / 2});
  box->SetFriction(0);  // the controller sets the run speed itself; friction would stick to walls

  // Tiles: the grass top in unit steps, one stretched fill below.
  const int n = std::max(1, int(std::lround(width)));
  // The tile width is adjusted so that whole tiles fill the stretch exactly: a width of 7.4 gives
  // 7 tiles of about 1.057. The minimum of 1 keeps a stretch narrower than 0.5, which rounds to 0,
  // from dividing by zero.
  const float tw = width / float(n);
  for (int i = 0; i < n; ++i) {
    GameObject* tile = w.CreateObject("Top", &root->transform());
    tile->SetLayer(layers::Platforms);
    // The half step puts the tile's middle in its slot: with width 7 the first tile is at -3.5 +
    // 0.5 = -3. Its lower edge is at -0.47 and it is 0.5 high, so the grass rises 0.03 above the
    // collider's top.
    tile->transform().SetLocalPosition({-width / 2 + tw * (float(i) + 0.5f), -0.47f, 0});
    // The extra 2 percent of width makes neighbours overlap, which hides seams between them. Order
    // 2 draws the grass over the fill's order 1.
    AddSprite(*tile, "terrain/moss_ground_top.svg", {tw * 1.02f, 0.5f}, {0.5f, 0}, "Default", 2);
  }
  // The fill in 2-unit squares, deep enough to reach the bottom of the screen.
  const int cols = std::max(1, int(std::lround(width / 2)));
  // Same rounding as for the grass, with a step of 2: a width of 7 gives 4 columns of 1.75.
  const float cw = width / float(cols);
  for (int row = 0; row < 3; ++row)
    for (int i = 0; i < cols; ++i) {
      GameObject* fill = w.CreateObject("Fill", &root->transform());
      fill->SetLayer(layers::Platforms);
      // The pivot is at the lower edge, so row 0 spans -2.45 to -0.43 and tucks under the grass,
      // which ends at -0.47. Row 2 ends at -6.45, just above the collider's bottom at -6.5.
      fill->transform().SetLocalPosition({-width / 2 + cw * (float(i) + 0.5f), -0.45f - 2.f * float(row + 1), 0});
      AddSprite(*fill, "terrain/moss_ground_fill.svg", {cw * 1.01f, 2.02f}, {0.5f, 0}, "Default", 1);
    }
}

// ------------------------------------------------------------------ the HUD

void BuildRaceHud(World& w, MultiplayerUI& ui, Transform* root);

// Builds the canvas with the parts that a run shows and stores them in the hub and the score
// keeper. Parts that start hidden are built in full and then switched off, so later code only has
// to activate them.
void BuildHud(World& w, MainReferences& hub, ScoreManager& score) {
  GameObject* canvasObj = w.CreateObject("Canvas");
  auto* canvas = canvasObj->AddComponent<Canvas>();
  // Positions and sizes in the HUD builders are in units of this 1280 by 720 canvas. Expand
  // enlarges the canvas on screens of another shape rather than cropping it, so widgets laid out
  // for this size still fit.
  canvas->referenceResolution = {1280, 720};
  canvas->screenMatchMode = Canvas::ScreenMatchMode::Expand;
  canvasObj->AddComponent<RectTransform>()->Stretch();
  Transform* root = &canvasObj->transform();

  // Status badge and bank, top left.
  GameObject* badge = UiNode(w, "OnlineStatus", root, {0, 0}, {24, 24}, {22, 22}, {0, 0});
  // Red goes with the "OFFLINE:" text, so the two agree before a connection state is known.
  hub.OnlineStatusRenderer = AddImage(*badge, nullptr, Color::Rgb(220, 60, 60));
  GameObject* online = UiNode(w, "OnlineText", root, {0, 0}, {54, 18}, {220, 34}, {0, 0});
  hub.OnlineText = AddText(*online, "OFFLINE:", 24, TextAlignment::Left);
  online->AddComponent<FontHandler>();  // outlined, so it reads over the clouds
  Text* bankOutline = nullptr;
  hub.emeraldTotalText = OutlinedText(w, "BankText", root, {0, 0}, {218, 70}, {300, 44}, "Bank: 0", 30,
                                      TextAlignment::Left, &bankOutline);
  hub.emeraldTotalTextOutline = bankOutline;
  // The icon belongs to the bank text: a race hides both, never leaving a bare emerald behind.
  GameObject* bankIcon = UiNode(w, "BankIcon", &hub.emeraldTotalText->transform(), {0, 0.5f}, {-26, 0}, {36, 36});
  AddImage(*bankIcon, "ui/icon_emerald.svg");

  GameObject* menuAmber = UiNode(w, "MenuAmberParent", root, {0, 0}, {174, 116}, {300, 44});
  GameObject* amberIcon = UiNode(w, "AmberIcon", &menuAmber->transform(), {0, 0.5f}, {20, 0}, {40, 40});
  AddImage(*amberIcon, "ui/icon_amber.svg");
  GameObject* amber = UiNode(w, "AmberText", &menuAmber->transform(), {0, 0.5f}, {150, 0}, {200, 40});
  hub.AmberText = AddText(*amber, "0", 28, TextAlignment::Left);
  hub.MenuAmberParentObject = menuAmber;

  // Emeralds of this run and the distance, top middle.
  GameObject* emeralds = UiNode(w, "EmeraldInGame", root, {0.5f, 0}, {-160, 40}, {200, 50});
  GameObject* emIcon = UiNode(w, "EmeraldIcon", &emeralds->transform(), {0, 0.5f}, {20, 0}, {44, 44});
  AddImage(*emIcon, "ui/icon_emerald.svg");
  Text* emOutline = nullptr;
  hub.emeraldCurrentText = OutlinedText(w, "EmeraldCurrentText", &emeralds->transform(), {0, 0.5f},
                                        {110, 0}, {140, 44}, "0", 34, TextAlignment::Left, &emOutline);
  hub.emeraldCurrentTextOutline = emOutline;
  // The hub holds the parent, so one switch shows or hides the icon and the number together.
  hub.EmeraldInGameTextParent = emeralds;
  emeralds->SetActive(false);
  Text* meterOutline = nullptr;
  score.meterText = OutlinedText(w, "MeterText", root, {0.5f, 0}, {60, 40}, {220, 50}, "0m", 38,
                                 TextAlignment::Center, &meterOutline);
  score.meterTextOutline = meterOutline;
  // The best distance, shown by the score keeper in single-player runs.
  Text* bestOutline = nullptr;
  score.highscore = OutlinedText(w, "HighscoreText", root, {0.5f, 0}, {60, 84}, {320, 36}, "BEST: Offline",
                                 26, TextAlignment::Center, &bestOutline);
  score.highscoreOutline = bestOutline;
  score.highscore->gameObject().SetActive(false);

  GameObject* fps = UiNode(w, "FPSText", root, {1, 1}, {-90, -24}, {160, 30});
  AddText(*fps, "", 20, TextAlignment::Right);
  hub.FPSText = fps;

  // The click handlers copy this Ref and test Get() on each click. A plain pointer captured in a
  // listener could outlive the hub, since nothing in the listener keeps it alive.
  Ref<MainReferences> hubRef = &hub;

  // The start screen: a tap anywhere starts the run.
  GameObject* tapPanel = UiNode(w, "TapToPlayPanel", root, {0, 0}, {}, {});
  tapPanel->GetComponent<RectTransform>()->Stretch();
  // Fully transparent, but it gives the button a surface across the whole screen.
  AddImage(*tapPanel, nullptr, Color::Clear());
  auto* tap = tapPanel->AddComponent<Button>();
  // Takes the screen-wide button out of key and pad navigation, where it would be one more stop
  // without a visible mark.
  tap->navigation = Selectable::Navigation::None;
  tap->onClick.AddListener([hubRef] {
    if (MainReferences* h = hubRef.Get()) h->TapToPlay();
  });
  hub.TapToPlayPanel = tapPanel;
  // The text is a sibling of the tap panel, not its child, so hiding the panel does not hide the
  // text. That is why the hub holds both.
  hub.TapToPlayText = &OutlinedText(w, "TapToPlayText", root, {0.5f, 0.5f}, {0, 120}, {600, 80},
                                    "tap to play", 56, TextAlignment::Center)
                           ->gameObject();

  // Pause and its menu, phone controls, hints, countdown and the biome banner.
  BuildRunHud(w, hub, root);
  // BuildLevelStart() sets the pointer before it calls this function. Set later, the item slot,
  // the status icons and the race's HUD would be left out without an error.
  if (hub.multiplayerUI) {
    BuildItemHud(w, *hub.multiplayerUI, root);
    // The icons of active items, under the held-item slot.
    hub.setStatusImage = &BuildStatusImages(w, root);
    BuildRaceHud(w, *hub.multiplayerUI, root);
  }

  // The death panel: play again or back to the menu.
  GameObject* death = UiNode(w, "deathGUI", root, {0, 0}, {}, {});
  death->GetComponent<RectTransform>()->Stretch();
  AddImage(*death, nullptr, kPanelDim);
  GameObject* panel = UiNode(w, "Panel", &death->transform(), {0.5f, 0.5f}, {0, 0}, {560, 600});
  AddImage(*panel, "ui/panel.svg")->preserveAspect = false;
  OutlinedText(w, "Title", &panel->transform(), {0.5f, 0}, {0, 70}, {500, 80}, "Game Over", 56,
               TextAlignment::Center);
  // What ended the run, the run's distance and emeralds, said by the score keeper.
  GameObject* causeLabel = UiNode(w, "DeathCause", &panel->transform(), {0.5f, 0}, {0, 170}, {500, 36});
  score.deathCause = AddText(*causeLabel, "", 28, TextAlignment::Center, Color::Rgb(168, 52, 36));
  GameObject* scoreLabel = UiNode(w, "ScoreText", &panel->transform(), {0.5f, 0}, {0, 216}, {500, 44});
  score.scoreText = AddText(*scoreLabel, "SCORE:", 36, TextAlignment::Center, kOutline);
  Text* meterDeathOutline = nullptr;
  score.meterDeath = OutlinedText(w, "MeterDeath", &panel->transform(), {0.5f, 0}, {0, 264}, {500, 50}, "0m",
                                  40, TextAlignment::Center, &meterDeathOutline);
  score.meterDeathOutline = meterDeathOutline;
  GameObject* emDeathIcon = UiNode(w, "EmeraldDeathIcon", &panel->transform(), {0.5f, 0}, {-50, 318}, {44, 44});
  AddImage(*emDeathIcon, "ui/icon_emerald.svg");
  Text* emeraldDeathOutline = nullptr;
  score.emeraldDeath = OutlinedText(w, "EmeraldDeath", &panel->transform(), {0.5f, 0}, {50, 318}, {140, 50},
                                    "0", 38, TextAlignment::Left, &emeraldDeathOutline);
  score.emeraldDeathOutline = emeraldDeathOutline;
  // Both buttons hang from the panel's lower edge and are 100 high. With centres 190 and 75 above
  // that edge they span 140 to 240 and 25 to 125, which leaves a gap of 15.
  Button* again = ButtonWithLabel(w, "PlayAgainButton", &panel->transform(), {0.5f, 1}, {0, -190}, "Play again");
  MenuNavigation::PreferFirst(w, again->gameObject());
  again->onClick.AddListener([hubRef] {
        if (MainReferences* h = hubRef.Get()) h->deathContinue();
      });
  ButtonWithLabel(w, "MenuButton", &panel->transform(), {0.5f, 1}, {0, -75}, "Menu")
      ->onClick.AddListener([hubRef] {
        if (MainReferences* h = hubRef.Get()) h->GoToMain();
      });
  BuildDeathAdButtons(w, &panel->transform(), hub);
  death->SetActive(false);
  hub.deathGUI = death;
}

// The race's own HUD: the place text, the progress bar of all players, the distance box, the
// floating messages, the spectator bar and the result panel with its rows, the return text and
// the leave button. The panel sits on the left; the camera moves the followed player to the right
// while it is large.
void BuildRaceHud(World& w, MultiplayerUI& ui, Transform* root) {
  // The wording is looked up while the HUD is being built; the labels keep the strings they get
  // here.
  const MatchTexts say(w);
  // The sprites of each state are held by the UI, so a change of state only needs to swap the
  // image. Heads have three states, dots two.
  ui.HeadAlive = Sprite::File("ui/race_head.svg");
  ui.HeadDead = Sprite::File("ui/race_head_dead.svg");
  ui.HeadGone = Sprite::File("ui/race_head_gone.svg");
  ui.DotAlive = Sprite::File("ui/progress_dot.svg");
  ui.DotDead = Sprite::File("ui/progress_dot_dead.svg");
  Ref<MultiplayerUI> uiRef = &ui;

  Text* placeOutline = nullptr;
  ui.PlaceText = OutlinedText(w, "PlaceText", root, {0, 0}, {110, 150}, {200, 80}, "", 64, TextAlignment::Center,
                              &placeOutline);
  ui.PlaceTextOutline = placeOutline;

  // The bar spans 100 world units: 50 behind and 50 ahead of the followed player.
  GameObject* bar = UiNode(w, "ProgressBar", root, {0.5f, 0}, {0, 96}, {620, 30});
  AddImage(*bar, "ui/board_row.svg", Color::Rgb(236, 222, 190))->preserveAspect = false;
  // Starts with width 0 and its pivot on the left side, so setting a width makes it grow to the
  // right from a fixed edge 4 inside the bar.
  GameObject* zone = UiNode(w, "ZoneMarker", &bar->transform(), {0, 0.5f}, {4, 0}, {0, 22}, {0, 0.5f});
  AddImage(*zone, "hazards/zone_fill.svg", Color{1, 1, 1, 0.85f})->preserveAspect = false;
  ui.ZoneMarker = zone->GetComponent<RectTransform>();
  // The dots are made up front, as many as the result panel has rows. Index i in both arrays is
  // the same dot, once as image and once as rect, so the two must be filled together.
  for (int i = 0; i < MultiplayerUI::kMaxRows; ++i) {
    GameObject* dot = UiNode(w, "ProgressDot", &bar->transform(), {0.5f, 0.5f}, {0, 0}, {30, 30});
    ui.ProgressDotImages[size_t(i)] = AddImage(*dot, "ui/progress_dot.svg");
    ui.ProgressDots[size_t(i)] = dot->GetComponent<RectTransform>();
    dot->SetActive(false);
  }
  ui.ProgressBar = bar;

  GameObject* distance = UiNode(w, "DistanceBox", root, {0.5f, 0}, {0, 40}, {260, 60});
  Text* distanceOutline = nullptr;
  ui.DistanceText = OutlinedText(w, "Distance", &distance->transform(), {0.5f, 0.5f}, {0, 0}, {260, 60}, "0m", 44,
                                 TextAlignment::Center, &distanceOutline);
  ui.DistanceTextOutline = distanceOutline;
  distance->SetActive(false);
  ui.DistanceBox = distance;

  // An empty container whose rect has the size of the box from BuildTextMessage(). Its middle is
  // 330 from the right screen edge and half its width is 310, so 20 stay free.
  GameObject* messages = UiNode(w, "TextMessages", root, {1, 1}, {-330, -260}, {620, 40});
  ui.MessageContainer = messages;

  GameObject* spectator = UiNode(w, "SpectatorBar", root, {0.5f, 1}, {318, -70}, {620, 70});
  AddImage(*spectator, "ui/board_row.svg", Color::Rgb(120, 180, 240))->preserveAspect = false;
  ui.SpectatorText = AddText(*UiNode(w, "Label", &spectator->transform(), {0.5f, 0.5f}, {0, 0}, {440, 56}),
                             say("race.watching"), 34, TextAlignment::Center, kOutline);
  // The sign picks everything that differs between the arrows: name, art, the edge they hang on,
  // the shift of 40 inwards and the direction of the search.
  for (int side : {-1, 1}) {
    GameObject* arrow = UiNode(w, side < 0 ? "Previous" : "Next", &spectator->transform(), {side < 0 ? 0.f : 1.f, 0.5f},
                               {side * -40.f, 0}, {56, 56});
    AddImage(*arrow, side < 0 ? "ui/arrow_left.svg" : "ui/arrow_right.svg");
    arrow->AddComponent<Button>()->onClick.AddListener([uiRef, side] {
      MultiplayerUI* u = uiRef.Get();
      if (!u) return;
      // The next or previous living player by place.
      const int n = int(u->SortedProfiles.size());
      // Tries up to n places in the arrow's direction, wrapping at the ends. With no players the
      // loop does not run, so the remainder by n never divides by zero.
      for (int k = 1; k <= n; ++k) {
        // A negative ID means that nobody is followed yet; the search then counts from place 0.
        const int at = u->SpectatedID < 0 ? 0 : u->SpectatedID;
        // In C++ the remainder of a negative number is not positive, so n is added before the
        // second one. With n = 4, at = 0 and side = -1: -1 % 4 is -1, plus 4 is 3, the last place.
        const int r = ((at + side * k) % n + n) % n;
        u->SpectatePlayer(r);
        // SpectatePlayer() may turn a place down, and the ID read back tells whether it was taken.
        // The next step is counted from SpectatedID again, so the search moves on evenly only if a
        // refused call leaves that ID alone.
        if (u->SpectatedID == r) return;
      }
    });
  }
  spectator->SetActive(false);
  ui.SpectatorBar = spectator;

  // The result panel, under the HUD's top strip: while others still run, the distance and the
  // progress bar of all players stay in sight beside it.
  GameObject* end = UiNode(w, "EndScreen", root, {0, 0.5f}, {345, 55}, {630, 600});
  AddImage(*end, "ui/panel.svg")->preserveAspect = false;
  ui.EndTitle = OutlinedText(w, "Title", &end->transform(), {0.5f, 0}, {0, 46}, {560, 64}, say("race.results"), 50,
                             TextAlignment::Center);
  // The "#" is spelled out as a std::string because the tuples in a braced list must have one
  // common type; a bare literal would not compile.
  for (auto [label, x, align] :
       {std::tuple{std::string("#"), -255.f, TextAlignment::Center}, {say("race.player"), -95.f, TextAlignment::Left},
        {say("race.distance"), 50.f, TextAlignment::Right}, {say("race.emeralds"), 180.f, TextAlignment::Right}}) {
    GameObject* h = UiNode(w, "Header", &end->transform(), {0.5f, 0}, {x, 86}, {180, 30});
    AddText(*h, label, 22, align, kOutline);
  }
  for (int i = 0; i < MultiplayerUI::kMaxRows; ++i) {
    ResultRow& row = ui.Rows[size_t(i)];
    // Rows are 40 high at a step of 44, which leaves 4 between them: row 0 is centred at 128, row
    // 3 at 260.
    GameObject* r = UiNode(w, "Row", &end->transform(), {0.5f, 0}, {0, 128 + 44.f * float(i)}, {580, 40});
    row.background = AddImage(*r, "ui/board_row.svg");
    row.background->preserveAspect = false;
    // The row is 580 wide, so 35 from its left edge is -290 + 35 = -255 from the middle, the x of
    // the "#" header. Headers and cells have separate numbers: moving a column means changing
    // both.
    row.rank = AddText(*UiNode(w, "Rank", &r->transform(), {0, 0.5f}, {35, 0}, {50, 40}), "1", 30,
                       TextAlignment::Center, kOutline);
    row.head = AddImage(*UiNode(w, "Head", &r->transform(), {0, 0.5f}, {88, 0}, {36, 36}), "ui/race_head.svg");
    row.name = AddText(*UiNode(w, "Name", &r->transform(), {0, 0.5f}, {205, 0}, {190, 40}), "", 24,
                       TextAlignment::Left, kOutline);
    row.distance = AddText(*UiNode(w, "Distance", &r->transform(), {1, 0.5f}, {-218, 0}, {110, 40}), "0m", 28,
                           TextAlignment::Right, kOutline);
    row.emeralds = AddText(*UiNode(w, "Emeralds", &r->transform(), {1, 0.5f}, {-112, 0}, {140, 40}), "0 +0", 28,
                           TextAlignment::Right, kOutline);
    AddImage(*UiNode(w, "EmeraldIcon", &r->transform(), {1, 0.5f}, {-22, 0}, {30, 30}), "ui/icon_emerald.svg");
    // A spectator or a dead player follows whoever's row is clicked.
    r->AddComponent<Button>()->onClick.AddListener([uiRef, i] {
      // The index is captured by value, as the loop is over long before a click. It is a place in
      // the ranking, the same numbering that the arrows of the spectator bar pass to
      // SpectatePlayer().
      if (MultiplayerUI* u = uiRef.Get()) u->SpectatePlayer(i);
    });
    row.root = r;
    r->SetActive(false);
  }
  Text* returnOutline = nullptr;
  ui.ReturnText = OutlinedText(w, "ReturnText", &end->transform(), {0.5f, 1}, {0, -124}, {580, 48}, "", 36,
                               TextAlignment::Center, &returnOutline);
  ui.ReturnTextOutline = returnOutline;
  ui.ReturnText->gameObject().SetActive(false);
  Button* leave = ButtonWithLabel(w, "LeaveButton", &end->transform(), {0.5f, 1}, {-80, -56}, say("race.leave").c_str());
  leave->onClick.AddListener([uiRef] {
    if (MultiplayerUI* u = uiRef.Get()) u->GoMenu();
  });
  // The object is kept for showing and hiding, the Button for its behaviour; both belong to the
  // same node.
  ui.LeaveButton = &leave->gameObject();
  ui.LeaveButtonControl = leave;
  leave->gameObject().SetActive(false);
  GameObject* size = UiNode(w, "SizeButton", &end->transform(), {0.5f, 1}, {170, -56}, {84, 84});
  AddImage(*size, "ui/arrow_left.svg");
  size->AddComponent<Button>()->onClick.AddListener([uiRef] {
    if (MultiplayerUI* u = uiRef.Get()) u->MaximizeMinimizeEndscreen();
  });
  ui.SizeButton = size;
  // Rows, return text and leave button were switched off one by one above, so activating the panel
  // alone does not show them.
  end->SetActive(false);
  ui.EndScreen = end;
}

// A floating message: the text with its outline on a soft band, under the message container.
GameObject* BuildTextMessage(World& w) {
  // Made without a parent, because a template's builder receives only the world; whoever spawns
  // the message puts it under the container. It is left active, unlike the fixed panels.
  GameObject* o = UiNode(w, "TextMessage", nullptr, {0.5f, 0.5f}, {0, 0}, {620, 40});
  AddImage(*o, nullptr, Color{0, 0, 0, 0.35f});
  OutlinedText(w, "Label", &o->transform(), {0.5f, 0.5f}, {0, 0}, {600, 40}, "", 28, TextAlignment::Center);
  return o;
}

// The race's waiting screen, countdown, "go" and connection error panel, hidden until needed.
void BuildRaceStartHud(World& w, InGameNetwork& ig, Transform* root) {
  // Fills the UI fields of the race object. It takes the canvas from outside and must run after
  // BuildHud().
  GameObject* wait = UiNode(w, "WaitForPlayers", root, {0, 0}, {}, {});
  wait->GetComponent<RectTransform>()->Stretch();
  AddImage(*wait, nullptr, kPanelDim);
  ig.WaitingText = OutlinedText(w, "WaitingText", &wait->transform(), {0.5f, 0.5f}, {0, -30}, {900, 80},
                                "Waiting For Players...", 56, TextAlignment::Center);
  ig.PlayersJoinedText = OutlinedText(w, "PlayersJoinedText", &wait->transform(), {0.5f, 0.5f}, {0, 50},
                                      {700, 60}, "", 40, TextAlignment::Center);
  wait->SetActive(false);
  ig.WaitForPlayers = wait;

  Text* count = OutlinedText(w, "GameStartAnm", root, {0.5f, 0.5f}, {0, -60}, {300, 200}, "3", 150,
                             TextAlignment::Center);
  count->gameObject().SetActive(false);
  // GameStartAnm and CountdownText are the same node, once as the object to show and once as the
  // text to change. "GO!" is a node of its own at the same spot, so the two should not be visible
  // together.
  ig.GameStartAnm = &count->gameObject();
  ig.CountdownText = count;
  Text* go = OutlinedText(w, "GameStartAnmGo", root, {0.5f, 0.5f}, {0, -60}, {400, 200}, "GO!", 150,
                          TextAlignment::Center);
  go->gameObject().SetActive(false);
  ig.GameStartAnmGo = &go->gameObject();

  GameObject* err = UiNode(w, "ConnectionErr", root, {0.5f, 0.5f}, {0, 0}, {640, 220});
  AddImage(*err, "ui/panel.svg")->preserveAspect = false;
  OutlinedText(w, "Message", &err->transform(), {0.5f, 0.5f}, {0, 0}, {600, 80}, "Connection lost", 48,
               TextAlignment::Center);
  err->SetActive(false);
  ig.ConnectionErr = err;
}

}  // namespace

// ------------------------------------------------------------------ the character

GameObject* BuildCharacter(World& w) { return BuildPlayerCharacter(w); }

// This and BuildCharacter() only forward, so that RegisterGameScenes() has one plain builder
// function for each template name.
GameObject* BuildDeathMarker(World& w) { return BuildPlayerDeathMarker(w); }

// ------------------------------------------------------------------ the run scene

void BuildLevelStart(World& w, const LevelStartOptions& options) {
  // The layers are set up before the scene makes its first collider, so ground and zone are
  // created under the final collision rules.
  layers::Configure(Physics2D::Of(w));
  SetUpItemFeatures(w);

  // Kept across scenes, made once per world (whichever scene opens first).
  EnsurePersistentObjects(w);
  // This function runs again on each load of the scene; without the test each load would add
  // another manager.
  if (!w.Instance<IncubatorManager>()) w.CreateObject("Incubator")->AddComponent<IncubatorManager>();
  if (!w.Instance<ContentHolder>()) w.CreateObject("ItemContentContainer")->AddComponent<ContentHolder>();

  GameObject* ads = w.CreateObject("Ads");
  ads->AddComponent<AdStart>();

  GameObject* refsObj = w.CreateObject("References");
  auto* hub = refsObj->AddComponent<MainReferences>();
  hub->ConnectivityProbeAddress = "https://example.com/";
  hub->MenuScript = w.CreateObject("Menu")->AddComponent<Menu>();
  hub->AllPlayerColors = {Color::Rgb(230, 80, 80),  Color::Rgb(80, 140, 230), Color::Rgb(90, 200, 90),
                          Color::Rgb(240, 200, 60), Color::Rgb(200, 100, 220), Color::Rgb(250, 140, 50),
                          Color::Rgb(60, 200, 200), Color::Rgb(240, 240, 240)};

  GameObject* cam = w.CreateObject("CM vcam1");
  auto* camera = cam->AddComponent<FollowCamera>();
  camera->fieldOfView = hub->CameraZoomedIn;
  // A fraction of the screen's width: on the 1280 canvas 0.792 is about 1014, well right of the
  // middle.
  camera->framing.screenX = 0.792f;
  camera->framing.screenY = 0.77f;
  camera->framing.cameraDistance = 10;
  camera->framing.yDamping = 0.25f;
  camera->framing.zDamping = 0.6f;  // distance changes glide instead of jumping
  hub->CMCamera = camera;

  GameObject* scoreObj = w.CreateObject("ScoreManager");
  auto* score = scoreObj->AddComponent<ScoreManager>();
  // The hub and the score keeper point at each other, so both must exist before either link is
  // set.
  score->mr = hub;
  hub->scoreManager = score;

  GameObject* uiObj = w.CreateObject("MultiplayerUI");
  // View IDs are fixed numbers, 2 here and 1 on the race object, so that clients which build this
  // scene address the same object by the same ID. They must stay different from each other.
  uiObj->AddComponent<NetworkView>()->SetViewID(2);
  hub->multiplayerUI = uiObj->AddComponent<MultiplayerUI>();
  uiObj->AddComponent<TabScoreboard>();
  // The parallax background on the camera, the biomes' start lands further down.
  BuildBackground(w, *hub, LevelLibrary::Of(w).catalogue(), *camera);

  // The pursuing zone, far behind the start until it learns to move.
  GameObject* zone = w.CreateObject("Zone");
  zone->SetTag(std::string(tags::Zone));
  zone->SetLayer(layers::ZoneLayer);
  zone->transform().SetPosition({kGroundStart - 6, -4, 0});
  auto* zoneBox = zone->AddComponent<BoxCollider2D>();
  zoneBox->SetSize({2, 20});
  // Size and offset put the box from 2 behind the object's position up to it, and 20 upwards from
  // it. The position is therefore the zone's front edge, and with y = -4 the box covers -4 to 16.
  zoneBox->SetOffset({-1, 10});
  // A trigger reports contact without pushing, so the zone can sweep through the ground and over
  // the character.
  zoneBox->SetIsTrigger(true);
  // The pivot at the lower right lines the art's front up with the box's front, while the art
  // reaches 8 back and the box only 2. Orders 10 and 11 draw it over the ground.
  auto* zoneFill = AddSprite(*zone, "hazards/zone_fill.svg", {8, 20}, {1, 0}, "Default", 10);
  zoneFill->color.a = 0.9f;
  GameObject* edge = w.CreateObject("Edge", &zone->transform());
  AddSprite(*edge, "hazards/zone_edge.svg", {2, 20}, {1, 0}, "Default", 11);
  auto* zoneMove = zone->AddComponent<ZoneMove>();
  zoneMove->DontMove = true;
  hub->Zone = zone;
  hub->zoneScript = zoneMove;
  // Emerald rows, flytraps and moving platforms of the parts, the camera area, the zone's pace.
  SetUpEmeraldsAndHazards(w, *hub);

  // The level: the first biome's start land, and the generator builds on from its end. Without a
  // catalogue (or for tests of the run's rules) a long flat ground with a few gaps instead.
  const LevelCatalogue& catalogue = LevelLibrary::Of(w).catalogue();
  // Stays 0 on the flat ground; the start land brings its own spawn position.
  float spawnX = 0;
  if (!options.flatTestGround && !catalogue.stages.empty()) {
    GameObject* start = BuildStartLands(w, *hub, catalogue);
    auto* generator = w.CreateObject("LevelGenerator")->AddComponent<LevelGeneratorN>();
    generator->levelPart_Start = start;
    generator->mr = hub;
    generator->sc = score;
    // Set only in this branch. On the flat ground the hub has no generator, so code that uses it
    // has to allow for that.
    hub->LevelGenerator = generator;
    spawnX = kStartLandSpawnX;
  } else {
    // Each gap closes the stretch before it and starts the next one behind it, so the gaps must be
    // in ascending order and must not overlap. Ground from 0 to 100 with gaps 20 to 23 and 50 to
    // 54 gives 0 to 20, 23 to 50 and 54 to 100.
    float from = kGroundStart;
    int index = 0;
    for (const GroundGap& g : kGroundGaps) {
      GroundSegment(w, from, g.from, index++);
      from = g.to;
    }
    // The last stretch has no gap after it and is added here; index has already moved on, so its
    // name is not used twice.
    GroundSegment(w, from, kGroundEnd, index);
  }

  BuildHud(w, *hub, *score);

  // The race object; in a single-player run it makes the own character at its position.
  GameObject* net = w.CreateObject("Network");
  // Slightly above the ground's top at y = 0, so the character does not start inside the collider.
  net->transform().SetPosition({spawnX, 0.05f, 0});
  net->AddComponent<NetworkView>()->SetViewID(1);
  auto* ig = net->AddComponent<InGameNetwork>();
  // Has to match the template name given in RegisterGameScenes(), since the character is made from
  // it by name.
  ig->ToSpawn = "Player";
  ig->mr = hub;
  hub->IG = ig;
  // The canvas is found by the name that BuildHud() gave it; renaming it there would leave out the
  // waiting screen and the countdown without an error.
  if (GameObject* canvas = w.Find("Canvas")) BuildRaceStartHud(w, *ig, &canvas->transform());
}

// Only registers builders; nothing is created until the world spawns a template or loads the
// scene. The names are the keys by which other code asks for them.
void RegisterGameScenes(World& world, LevelStartOptions options) {
  world.RegisterTemplate("Player", BuildCharacter);
  world.RegisterTemplate("PlayerDeathMarker", BuildDeathMarker);
  world.RegisterTemplate("TextMessage", BuildTextMessage);
  // The comet template may have been registered already by other code, and that registration is
  // then kept.
  if (!world.HasTemplate("comet")) RegisterCometTemplate(world);
  // The options are captured by value because the builder runs later, and again on each load, when
  // this function's parameter no longer exists.
  world.RegisterScene("levelStart", [options](World& w) { BuildLevelStart(w, options); });
}

}  // namespace zv
