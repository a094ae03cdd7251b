/*
 * Builds the purchase and ad screens in code and hands the created widgets to the components that
 * drive them. One part makes the controllers and the ad overlay as objects with their own canvas,
 * once per world. The other parts build the amber shop and the death panel's ad widgets for the
 * current scene and store them in a Purchaser or in the hub. Button handlers go the other way:
 * they hold a Ref to their target and test it on each press, so a press after the target is gone
 * does nothing. Panels are toggled by SetActive instead of being rebuilt.
 */
#include "scenes/menus/CommerceUi.h"

#include <array>
#include <memory>
#include <string>

#include "commerce/AdManager.h"
#include "commerce/AdOverlay.h"
#include "commerce/IAPManager.h"
#include "commerce/Purchaser.h"
#include "core/MainReferences.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

using namespace menu_ui;

namespace {

// Plain pointers into one info panel, without ownership. The texts and the picture sit below
// panel, so hiding panel hides them too.
struct InfoPanelParts {
  GameObject* panel = nullptr;
  Text* title = nullptr;
  Text* message = nullptr;
  Image* image = nullptr;
};

// A kept object with its own canvas over the scenes and a hidden info panel (title, message,
// picture, OK).
InfoPanelParts KeptInfoPanel(World& w, GameObject& owner, int sortingOrder) {
  ScreenCanvas(owner, sortingOrder);
  InfoPanelParts p;
  p.panel = Fill(w, "infoPanel", &owner.transform());
  p.panel->AddComponent<Image>()->color = kDim;
  GameObject* box = Panel(w, "Box", &p.panel->transform(), {0.5f, 0.5f}, {0, 0}, {520, 360});
  Transform* t = &box->transform();
  p.image = Picture(w, "imageHolder", t, {0.5f, 0}, {0, 90}, {96, 96}, "ui/icon_amber.svg");
  p.title = Title(w, "infoTitle", t, {0.5f, 0}, {0, 175}, {460, 60}, "", 44);
  p.message = Label(w, "infoMessage", t, {0.5f, 0}, {0, 230}, {460, 50}, "", 28);
  Ref<GameObject> panelRef = p.panel;
  BigButton(w, "OkButton", t, {0.5f, 1}, {0, -55}, {200, 70}, "OK", 30, [panelRef] {
    if (panelRef) panelRef->SetActive(false);
  });
  // Only the panel is switched off. The owner stays active, so the controller on it keeps running
  // while nothing is shown.
  p.panel->SetActive(false);
  return p;
}

// Hangs a kept controller's info panel on it (IAPManager, AdManager share the fields).
template <class Controller>
Controller* WithInfoPanel(World& w, const char* name, int sortingOrder) {
  GameObject* o = w.CreateObject(name);
  auto* c = o->AddComponent<Controller>();
  InfoPanelParts p = KeptInfoPanel(w, *o, sortingOrder);
  // The fields are filled after AddComponent has returned, so a controller must not count on them
  // while it is being added.
  c->infoPanel = p.panel;
  c->infoTitle = p.title;
  c->infoMessage = p.message;
  c->imageHolder = p.image;
  c->amberIcon = Sprite::File("ui/icon_amber.svg");
  c->errorIcon = Sprite::File("ui/close_x.svg");
  return c;
}

void BuildAdOverlay(World& w) {
  GameObject* o = w.CreateObject("AdOverlay");
  auto* overlay = o->AddComponent<AdOverlay>();
  ScreenCanvas(*o, 400);
  GameObject* panel = Fill(w, "AdPanel", &o->transform());
  // The image is opaque and fills the canvas, so the menu below can be neither seen nor pressed.
  panel->AddComponent<Image>()->color = Color::Rgb(24, 30, 48);  // takes every click while the ad runs
  Transform* t = &panel->transform();
  Picture(w, "AdArt", t, {0.5f, 0.5f}, {0, -90}, {520, 190}, "ui/logo_plate.svg");
  Title(w, "AdTitle", t, {0.5f, 0.5f}, {0, -100}, {480, 80}, "Zidovezi", 64);
  Label(w, "AdBody", t, {0.5f, 0.5f}, {0, 40}, {800, 50}, "Run further, hatch rarer eggs, race your friends!", 30,
        TextAlignment::Center, Color::White());
  Label(w, "AdTag", t, {0, 0}, {90, 36}, {140, 32}, "Ad", 26, TextAlignment::Left, kGold);
  overlay->countdown = Label(w, "Countdown", t, {0.5f, 1}, {0, -130}, {500, 40}, "", 28, TextAlignment::Center, Color::White());
  // The bar of the seconds shown.
  GameObject* bar = Node(w, "Progress", t, {0.5f, 1}, {0, -90}, {700, 16});
  bar->AddComponent<Image>(Sprite::File("ui/loading_bar_frame.svg"))->preserveAspect = false;
  Image* fill = Picture(w, "Fill", &bar->transform(), {0.5f, 0.5f}, {0, 0}, {700, 16}, "ui/loading_bar_fill.svg", false);
  // Filled draws only the fillAmount share of the picture, so the bar starts empty and grows as
  // fillAmount goes from 0 to 1.
  fill->type = Image::Type::Filled;
  fill->fillAmount = 0;
  overlay->progress = fill;
  Ref<AdOverlay> ref = overlay;
  Button* skip = BigButton(w, "SkipButton", t, {1, 0}, {-120, 60}, {200, 70}, "Skip", 28, [ref] {
    if (ref) ref->SkipPressed();
  });
  overlay->skipButton = skip;
  // Relies on BigButton making its label the button's first child. Another child placed before it
  // would make this lookup return the wrong object.
  overlay->skipLabel = skip->gameObject().transform().GetChild(0)->gameObject().GetComponent<Text>();
  overlay->panel = panel;
  // AdOverlay sits on the outer object, not on the panel, so it stays active while hidden and can
  // bring the panel back.
  panel->SetActive(false);
}

}  // namespace

// Can be called again for each scene, since an object is made only when the world has no instance
// of its type. The sorting orders form a stack: amber packs 150, purchase info 300, ad info 301,
// running ad 400. A new canvas has to fit into that order.
void EnsureCommerceObjects(World& w) {
  if (!w.Instance<IAPManager>()) WithInfoPanel<IAPManager>(w, "IAPManager", 300);
  if (!w.Instance<AdManager>())
    WithInfoPanel<AdManager>(w, "AdManager", 301)->emeraldIcon = Sprite::File("ui/icon_emerald.svg");
  if (!w.Instance<AdOverlay>()) BuildAdOverlay(w);
}

void BuildAmberPacks(World& w, Transform* root, MainReferences& hub) {
  // Its own canvas, over the menu's windows and pop-ups.
  GameObject* canvas = w.CreateObject("AmberPacksCanvas");
  ScreenCanvas(*canvas, 150);
  GameObject* win = Fill(w, "AmberPacks", &canvas->transform());
  win->AddComponent<Image>()->color = kDim;
  GameObject* box = Panel(w, "Box", &win->transform(), {0.5f, 0.5f}, {0, 0}, {900, 540});
  Transform* t = &box->transform();
  Title(w, "Title", t, {0.5f, 0}, {0, 60}, {700, 70}, "Amber", 52);
  auto* purchaser = box->AddComponent<Purchaser>();
  purchaser->mr = &hub;
  Ref<Purchaser> ref = purchaser;
  // The amount is both the caption and the value passed to BuyAmber, while its position picks the
  // entry in priceLabels. Reordering or adding amounts therefore also concerns Purchaser, whose
  // priceLabels needs room for every index used here.
  static constexpr std::array<int, 6> kAmounts = {180, 500, 1100, 3000, 6500, 14000};
  for (size_t i = 0; i < kAmounts.size(); ++i) {
    const int amount = kAmounts[i];
    // Three packs per row. The row comes from integer division before the cast: i = 4 gives column
    // 1 and row 1, so x = 0 and y = 190 + 170 = 360.
    const float x = -280.f + 280.f * float(i % 3), y = 190.f + 170.f * float(i / 3);
    GameObject* slot = Node(w, "Pack" + std::to_string(amount), t, {0.5f, 0}, {x, y}, {250, 150});
    Transform* st = &slot->transform();
    Picture(w, "Icon", st, {0.5f, 0}, {-70, 40}, {56, 56}, "ui/icon_amber.svg");
    Label(w, "Amount", st, {0.5f, 0}, {30, 40}, {150, 50}, std::to_string(amount), 34, TextAlignment::Left);
    Button* buy = BigButton(w, "Buy", st, {0.5f, 0}, {0, 110}, {220, 70}, "...", 28, [ref, amount] {
      if (ref) ref->BuyAmber(amount);
    });
    // Keeps the "..." caption reachable so that a price can replace it, again through the button's
    // first child.
    purchaser->priceLabels[i] = buy->gameObject().transform().GetChild(0)->gameObject().GetComponent<Text>();
  }
  // One amber for watching an ad.
  BigButton(w, "AmberAdButton", t, {0.5f, 1}, {0, -50}, {420, 64}, "Watch an ad: +1 Amber", 26, [wp = &w] {
    if (AdManager* ads = AdManager::instance(*wp).Get()) ads->PlayRewardedVideo();
  });
  // Over the packs until the store is ready.
  GameObject* unavailable = Fill(w, "Unavailable", t);
  unavailable->AddComponent<Image>()->color = Color{1, 1, 1, 0.85f};
  Label(w, "Text", &unavailable->transform(), {0.5f, 0.5f}, {0, 0}, {700, 60}, "The store is not available", 32);
  purchaser->unavailablePanels.push_back(unavailable);
  Ref<GameObject> winRef = win;
  // Made after the unavailable panel on purpose: later siblings lie on top, so the window can
  // still be closed while that panel covers the packs.
  MarkBack(IconButton(w, "Close", t, {1, 0}, {-40, 40}, {56, 56}, "ui/close_x.svg", [winRef] {
    if (winRef) winRef->SetActive(false);
  }));
  win->SetActive(false);
  // "+" on the amber balance opens it.
  BigButton(w, "AmberShopButton", root, {1, 0}, {-200, 104}, {56, 48}, "+", 30, [winRef] {
    if (winRef) winRef->SetActive(true);
  });
}

// The bonus pops in: from small to a little too big, then settling.
std::shared_ptr<const AnimatorController> BonusController() {
  // Built on the first call and then shared by every Animator that asks for it, which is why it is
  // handed out as const.
  static const std::shared_ptr<const AnimatorController> c = [] {
    auto ctl = std::make_shared<AnimatorController>();
    AnimationClip pop;
    pop.length = 0.4f;
    pop.loop = false;
    // The last key, scale 1 at 0.4 s, falls on the clip's length, so the pop ends at normal size.
    // The peak of 1.25 comes at 0.2 s, followed by a dip to 0.95 at 0.32 s.
    const AnimationCurve grow{{{0, 0.3f}, {0.2f, 1.25f}, {0.32f, 0.95f}, {0.4f, 1}}};
    pop.tracks.push_back({"", TrackProperty::ScaleX, grow});
    pop.tracks.push_back({"", TrackProperty::ScaleY, grow});
    AnimationClip shown;
    ctl->AddState("Idle", shown).AddState("Emerald x2", pop);
    // Showing the bonus does not start the pop by itself. No transition is set up here, so the
    // "Emerald x2" state has to be played by its exact name.
    ctl->defaultState = "Idle";
    return std::shared_ptr<const AnimatorController>(ctl);
  }();
  return c;
}

// A gold line with the dark outline of the game's texts, readable on the light panel.
void GoldLine(World& w, Transform* parent, const char* name, const std::string& text, float size, Text** filling) {
  Text* t = Label(w, name, parent, {0.5f, 0.5f}, {0, 0}, {200, 50}, text, size, TextAlignment::Center, kGold,
                  "dinofont-Filling");
  t->wordWrapping = false;
  // The outline is a second text stretched over the first. Size, alignment and wrapping must match
  // on both, or the outline drifts away from the letters.
  GameObject* o = Fill(w, "Outline", &t->transform());
  auto* outline = o->AddComponent<Text>(text);
  outline->font = "dinofont-Outline";
  outline->fontSize = size;
  outline->alignment = TextAlignment::Center;
  outline->color = kInk;
  outline->wordWrapping = false;
  // Callers with a fixed text pass null and get nothing back.
  if (filling) *filling = t;
}

void BuildDeathAdButtons(World& w, Transform* deathPanel, MainReferences& hub) {
  Ref<MainReferences> hubRef = &hub;
  // Right of the run's emeralds; the bonus takes its place once the doubling is paid.
  const Vector2 at{200, 252};
  const Vector2 bonusAt{165, 252};  // inside the panel, the width of "+NN Bonus"
  Button* x2 = BigButton(w, "x2GemsButton", deathPanel, {0.5f, 0}, at, {120, 64}, "x2", 34, [hubRef] {
    if (hubRef) hubRef->Adx2ButtonPressed();
  });
  hub.x2GemsButton = &x2->gameObject();
  // Covers the button while its ad is not ready or already shown: the button's own disabled
  // picture, under its label, so it reads as a greyed-out button and not as a box over it.
  GameObject* cover = Fill(w, "x2GemsPanel", &x2->transform());
  cover->AddComponent<Image>(Sprite::File("ui/button_disabled.svg"))->preserveAspect = false;
  // Moves the cover in front of the label in child order, so it is drawn below it. From here on
  // child 0 of this button is the cover and no longer the label.
  cover->transform().SetSiblingIndex(0);
  hub.x2GemsPanel = cover;
  GameObject* bonus = Node(w, "AdFinishedx2Gems", deathPanel, {0.5f, 0}, bonusAt, {200, 50});
  bonus->AddComponent<Animator>(BonusController());
  Text* bonusText = nullptr;
  GoldLine(w, &bonus->transform(), "BonusEmeraldAmount", "", 32, &bonusText);
  hub.BonusEmeraldAmount = bonusText;
  hub.AdFinishedx2Gems = bonus;
  bonus->SetActive(false);
  // Shares its place with the emerald bonus, so only one of the two should be shown at a time.
  GameObject* amber = Node(w, "AdCompletedAmberPanel", deathPanel, {0.5f, 0}, bonusAt, {200, 50});
  GoldLine(w, &amber->transform(), "Text", "+1 Amber", 30, nullptr);
  hub.AdCompletedAmberPanel = amber;
  amber->SetActive(false);
  // Hides the button together with its cover. The cover itself stays switched on, so it shows with
  // the button until it is turned off separately.
  x2->gameObject().SetActive(false);
}

}  // namespace zv
