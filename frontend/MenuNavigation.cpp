/*
 * Turns key presses into focus moves, slider steps and clicks on menu controls, and draws a frame
 * around the focused one. Update reads the keys and works on a fresh list from Reachable, so
 * focus_ may go stale between frames and is checked again before use. LateUpdate then places the
 * frame and picks a new focus if the old one was covered. shown_ is kept apart from focus_, so the
 * pointer can hide the frame without losing the place. Other code asks TookKey, which relies on
 * the frame numbers Update records when it presses something.
 */
#include "frontend/MenuNavigation.h"

#include <algorithm>
#include <cmath>

#include "frontend/FormNavigation.h"
#include "frontend/NavigationRole.h"
#include "frontend/TabButton.h"
#include "platform/World.h"

namespace zv {

namespace {

constexpr float kRowTolerance = 24;  // screen pixels: controls this close in height share a row

// A Selectable decides alone: if it is disabled or not set to automatic navigation, a TabButton on
// the same object is not consulted.
bool Navigable(GameObject& o) {
  if (!o.activeInHierarchy()) return false;
  if (auto* s = o.GetComponent<Selectable>()) return s->IsInteractable() && s->navigation == Selectable::Navigation::Automatic;
  auto* tab = o.GetComponent<TabButton>();
  return tab && tab->isActiveAndEnabled();
}

// Walks up from the object hit, so a hit on a button's label or icon counts as the button itself.
// No hit gives false.
bool IsUnder(GameObject* hit, GameObject& control) {
  for (Transform* t = hit ? &hit->transform() : nullptr; t; t = t->parent())
    if (&t->gameObject() == &control) return true;
  return false;
}

// A control can be both a window's first choice and its way back ("No" in a question).
bool HasRole(GameObject& o, NavigationRole::Kind kind) {
  // Goes through all the components because one object may carry several roles, and looking at a
  // single NavigationRole could miss the wanted kind.
  for (auto& c : o.components())
    if (auto* role = dynamic_cast<NavigationRole*>(c.get()); role && role->kind == kind) return true;
  return false;
}

// One edge of the focus frame, along a side of its parent.
GameObject* Bar(World& w, Transform* parent, Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot, Vector2 size,
                Color color) {
  GameObject* o = w.CreateObject("Edge", parent);
  auto* rt = o->AddComponent<RectTransform>();
  rt->anchorMin = anchorMin;
  rt->anchorMax = anchorMax;
  rt->pivot = pivot;
  rt->sizeDelta = size;
  auto* img = o->AddComponent<Image>();
  img->color = color;
  // The frame must stay out of raycasts, or it could take pointer hits and make Reaches see a
  // neighbouring control as covered.
  img->raycastTarget = false;
  return o;
}

}  // namespace

void MenuNavigation::Awake() {
  // A second navigator builds no frame, and duplicate_ keeps its Update and LateUpdate idle, so
  // one key press is not handled twice.
  if (!world().ClaimSingleton(this)) {
    duplicate_ = true;
    return;
  }
  World& w = world();
  GameObject* canvasObj = w.CreateObject("FocusCanvas", &transform());
  auto* canvas = canvasObj->AddComponent<Canvas>();
  canvas->sortingOrder = 900;  // over every window, under nothing the player aims at
  canvasObj->AddComponent<RectTransform>()->Stretch();
  ringCanvas_ = canvasObj;
  GameObject* ring = w.CreateObject("FocusRing", &canvasObj->transform());
  ring->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, {10, 10}, {0, 0});
  Transform* r = &ring->transform();
  // A dark edge outside a gold one reads on the light panels and on the green buttons alike.
  const Color ink = Color::Rgb(0x33, 0x33, 0x33), gold = Color::Rgb(250, 200, 60);
  // With a thickness of 5 the dark bars are 8 thick and the gold ones 5, which leaves 3 units of
  // dark outside the gold. Each bar's pivot lies on the side facing the ring, so the bars grow
  // outwards, and the extra 2 * edge on the horizontal ones fills the corners.
  const float edge = RingThickness + 3;
  Bar(w, r, {0, 0}, {1, 0}, {0.5f, 1}, {2 * edge, edge}, ink);
  Bar(w, r, {0, 1}, {1, 1}, {0.5f, 0}, {2 * edge, edge}, ink);
  Bar(w, r, {0, 0}, {0, 1}, {1, 0.5f}, {edge, 0}, ink);
  Bar(w, r, {1, 0}, {1, 1}, {0, 0.5f}, {edge, 0}, ink);
  Bar(w, r, {0, 0}, {1, 0}, {0.5f, 1}, {2 * RingThickness, RingThickness}, gold);
  Bar(w, r, {0, 1}, {1, 1}, {0.5f, 0}, {2 * RingThickness, RingThickness}, gold);
  Bar(w, r, {0, 0}, {0, 1}, {1, 0.5f}, {RingThickness, 0}, gold);
  Bar(w, r, {1, 0}, {1, 1}, {0, 0.5f}, {RingThickness, 0}, gold);
  ring_ = ring;
  ring->SetActive(false);
}

// Adds a role and leaves existing ones alone, so a control that is already a way back becomes the
// first choice as well.
void MenuNavigation::PreferFirst(World&, GameObject& control) {
  control.AddComponent<NavigationRole>()->kind = NavigationRole::Kind::FirstChoice;
}

// Has to answer alike whether the caller runs before or after Update in the frame: the recorded
// frame numbers cover a press already made, the remaining checks foresee one still to come.
bool MenuNavigation::TookKey(World& world, KeyCode key) {
  auto& nav = world.Instance<MenuNavigation>();
  if (!nav || nav->duplicate_ || !nav->Active()) return false;
  const uint64_t frame = world.time().frameCount;
  const Input& in = Input::Of(world);
  // Once Update has pressed the way back, its window may be gone and TopmostBack may find nothing,
  // so the frame number is looked at first.
  if (key == KeyCode::Escape) return nav->tookBackFrame_ == frame || nav->TopmostBack() != nullptr;
  if (key == KeyCode::Return || key == KeyCode::Space) {
    if (nav->tookEnterFrame_ == frame) return true;
    const bool moving = in.GetKeyDown(KeyCode::Tab) || in.GetKeyDown(KeyCode::UpArrow) ||
                        in.GetKeyDown(KeyCode::DownArrow) || in.GetKeyDown(KeyCode::LeftArrow) ||
                        in.GetKeyDown(KeyCode::RightArrow);
    // Enter together with a movement key counts even without a visible focus, because Update first
    // sets the focus and then presses it in the same frame.
    return (nav->focusShown() && nav->Reaches(*nav->focus_)) || (moving && !nav->Reachable().empty());
  }
  return false;
}

// A text field that has the keyboard keeps it; its form moves between fields itself.
bool MenuNavigation::Active() const { return !FormNavigation::KeyboardBusy(world()); }

bool MenuNavigation::Reaches(GameObject& control) const {
  if (!Navigable(control)) return false;
  UiSystem& ui = UiSystem::Of(world());
  const Rect r = ui.LayoutRect(control);
  const Vector2 screen = ui.screenSize();
  const Vector2 c = r.center();
  // Only the centre is tested: a control half off the screen still counts while its centre is
  // inside and uncovered. The far edges are exclusive, so x = 1920 is outside a screen 1920 wide.
  if (r.width <= 0 || r.height <= 0 || c.x < 0 || c.y < 0 || c.x >= screen.x || c.y >= screen.y) return false;
  return IsUnder(ui.Raycast(c), control);
}

std::vector<GameObject*> MenuNavigation::Reachable() const {
  World& w = world();
  UiSystem& ui = UiSystem::Of(w);
  std::vector<GameObject*> out;
  auto consider = [&](GameObject& o) {
    // An object can turn up twice, for instance when it has both a Selectable and a TabButton. A
    // second entry would make Tab stop on it twice.
    if (&o == ringCanvas_.Get() || std::find(out.begin(), out.end(), &o) != out.end()) return;
    if (Reaches(o)) out.push_back(&o);
  };
  for (Canvas* canvas : ui.ScreenCanvases()) {
    for (Selectable* s : canvas->gameObject().GetComponentsInChildren<Selectable>()) consider(s->gameObject());
    for (TabButton* t : canvas->gameObject().GetComponentsInChildren<TabButton>()) consider(t->gameObject());
  }
  std::vector<std::pair<Vector2, GameObject*>> placed;
  for (GameObject* o : out) placed.push_back({ui.LayoutRect(*o).center(), o});
  std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
    if (std::fabs(a.first.y - b.first.y) > kRowTolerance) return a.first.y < b.first.y;
    return a.first.x < b.first.x;
  });
  out.clear();
  for (auto& p : placed) out.push_back(p.second);
  return out;
}

GameObject* MenuNavigation::FirstChoice(const std::vector<GameObject*>& reachable) const {
  // The list is in reading order, so among several marked controls the topmost, leftmost one wins.
  // Without a mark the first control is taken.
  for (GameObject* o : reachable)
    if (HasRole(*o, NavigationRole::Kind::FirstChoice)) return o;
  return reachable.empty() ? nullptr : reachable.front();
}

// The nearest control whose centre lies that way, a sideways step counting double, so Down from a
// tab row goes to what is under it rather than to a far neighbour at nearly the same height.
GameObject* MenuNavigation::Nearest(const std::vector<GameObject*>& reachable, Vector2 direction) const {
  // Needs a live focus_; Update calls this only after finding it in the reachable list.
  UiSystem& ui = UiSystem::Of(world());
  const Vector2 from = ui.LayoutRect(*focus_).center();
  GameObject* best = nullptr;
  float bestScore = 0;
  for (GameObject* o : reachable) {
    if (o == focus_.Get()) continue;
    const Vector2 c = ui.LayoutRect(*o).center();
    const float dx = c.x - from.x, dy = c.y - from.y;
    const float along = dx * direction.x + dy * direction.y;
    if (along <= 1) continue;
    // Going down, a control 100 pixels straight below scores 100, while one 20 below and 200 to
    // the side scores 20 + 2 * 200 = 420 and loses.
    const float score = along + 2 * std::fabs(dx * direction.y - dy * direction.x);
    if (!best || score < bestScore) {
      best = o;
      bestScore = score;
    }
  }
  return best;
}

GameObject* MenuNavigation::TopmostBack() const {
  World& w = world();
  UiSystem& ui = UiSystem::Of(w);
  GameObject* found = nullptr;
  // Canvases come in drawing order, so the last reachable one is on top.
  for (Canvas* canvas : ui.ScreenCanvases())
    for (NavigationRole* role : canvas->gameObject().GetComponentsInChildren<NavigationRole>())
      if (role->kind == NavigationRole::Kind::Back && Reaches(role->gameObject())) found = &role->gameObject();
  return found;
}

// Null clears the focus and hides the frame with it.
void MenuNavigation::Focus(GameObject* control) {
  focus_ = control;
  shown_ = control != nullptr;
}

void MenuNavigation::Press(GameObject& control) {
  PointerEventData data;
  data.pointerPress = &control;
  // Only the first enabled click handler gets the event. Returning right after it also avoids
  // walking on through components the click may have changed.
  for (auto& c : control.components())
    if (auto* click = dynamic_cast<IPointerClickHandler*>(c.get()); click && c->enabled()) {
      click->OnPointerClick(data);
      return;
    }
}

bool MenuNavigation::Nudge(GameObject& control, float direction) {
  auto* slider = control.GetComponent<Slider>();
  if (!slider) return false;
  const float range = std::fabs(slider->maxValue - slider->minValue);
  // Sliders move a twentieth of their range, so 0 to 1 goes in steps of 0.05. Whole-number sliders
  // with a range up to 20 move by 1, as a twentieth would be less than one whole step.
  const float step = slider->wholeNumbers && range <= 20 ? 1 : range / 20;
  // The sign makes Right always head for maxValue, also on a slider whose maxValue is the smaller
  // end.
  slider->SetValue(slider->value() + direction * step * (slider->maxValue >= slider->minValue ? 1 : -1));
  return true;
}

void MenuNavigation::Update() {
  if (duplicate_) return;
  const Input& in = Input::Of(world());
  const uint64_t frame = world().time().frameCount;
  // Comes before the Active check so that a click into a text field hides the frame too. focus_ is
  // kept, and the next movement key shows it again in the same place.
  if (in.GetMouseButtonDown(0) || in.touchCount() > 0) shown_ = false;  // the pointer is in use again
  if (!Active()) return;

  const bool tab = in.GetKeyDown(KeyCode::Tab);
  const bool up = in.GetKeyDown(KeyCode::UpArrow), down = in.GetKeyDown(KeyCode::DownArrow);
  const bool left = in.GetKeyDown(KeyCode::LeftArrow), right = in.GetKeyDown(KeyCode::RightArrow);
  const bool press = in.GetKeyDown(KeyCode::Return) || in.GetKeyDown(KeyCode::Space);
  const bool back = in.GetKeyDown(KeyCode::Escape);
  if (!tab && !up && !down && !left && !right && !press && !back) return;

  // Escape goes first and ends the frame's work when it finds a way back; otherwise the other keys
  // pressed still count.
  if (back) {
    if (GameObject* b = TopmostBack()) {
      // Recorded before the press, so code run by the click already sees the key as used.
      tookBackFrame_ = frame;
      Press(*b);
      return;
    }
  }
  // Enter with no visible focus is left alone, free for the scene's own shortcut.
  if (!tab && !up && !down && !left && !right && !(press && focusShown())) return;

  const std::vector<GameObject*> reachable = Reachable();
  if (reachable.empty()) return;
  const bool moving = tab || up || down || left || right;
  if (!focus_ || std::find(reachable.begin(), reachable.end(), focus_.Get()) == reachable.end()) {
    // The first key only shows where the focus is; it does not move it yet.
    if (!moving) return;
    Focus(FirstChoice(reachable));
  } else if (!shown_ && moving) {
    shown_ = true;
  } else if (tab) {
    const bool backwards = in.GetKey(KeyCode::LeftShift) || in.GetKey(KeyCode::RightShift);
    const auto at = std::find(reachable.begin(), reachable.end(), focus_.Get()) - reachable.begin();
    const auto n = static_cast<std::ptrdiff_t>(reachable.size());
    // Adding n - 1 steps back without going negative: with 4 controls, back from 0 gives 3 % 4 =
    // 3, and forward from 3 gives 4 % 4 = 0.
    Focus(reachable[static_cast<size_t>((at + (backwards ? n - 1 : 1)) % n)]);
  } else if ((left || right) && Nudge(*focus_, right ? 1.f : -1.f)) {
  } else if (up || down || left || right) {
    // Screen y grows downwards, so up is -1. With several arrows down at once, up wins, then down,
    // then left.
    const Vector2 dir = up ? Vector2{0, -1} : down ? Vector2{0, 1} : left ? Vector2{-1, 0} : Vector2{1, 0};
    if (GameObject* next = Nearest(reachable, dir)) Focus(next);
  }
  // Runs after the move, so Tab and Enter in one frame press the newly focused control, as TookKey
  // foretells.
  if (press && focus_) {
    tookEnterFrame_ = frame;
    Press(*focus_);
  }
}

void MenuNavigation::LateUpdate() {
  if (duplicate_) return;
  PlaceRing();
}

void MenuNavigation::PlaceRing() {
  GameObject* ring = ring_.Get();
  if (!ring) return;
  // A window came up over the focused control, or the scene changed: its first choice takes over.
  if (shown_ && (!focus_ || !Reaches(*focus_)) && Active()) {
    const std::vector<GameObject*> reachable = Reachable();
    if (!reachable.empty()) focus_ = FirstChoice(reachable);
  }
  const bool show = shown_ && focus_ && Reaches(*focus_);
  if (ring->activeSelf() != show) ring->SetActive(show);
  if (!show) return;
  UiSystem& ui = UiSystem::Of(world());
  Canvas* canvas = ringCanvas_ ? ringCanvas_->GetComponent<Canvas>() : nullptr;
  // The lower limit keeps the divisions below away from zero.
  const float s = canvas ? std::max(0.01f, ui.ScaleFactor(*canvas)) : 1.f;
  const Rect r = ui.LayoutRect(*focus_);
  auto* rt = ring->GetComponent<RectTransform>();
  // Layout rectangles are in screen pixels and the ring is in canvas units. At scale 2 with a
  // padding of 6, a control at x 200 and 100 wide gets a ring at 200 / 2 - 6 = 94, with a width of
  // 100 / 2 + 12 = 62.
  const Vector2 at{r.x / s - RingPadding, r.y / s - RingPadding};
  const Vector2 size{r.width / s + 2 * RingPadding, r.height / s + 2 * RingPadding};
  if (rt->anchoredPosition != at) rt->anchoredPosition = at;  // a still menu stays untouched
  if (rt->sizeDelta != size) rt->sizeDelta = size;
}

}  // namespace zv
