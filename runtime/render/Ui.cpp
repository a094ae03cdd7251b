// UI layout, pointer routing and the controls. Nothing here draws: the renderer reads the
// rectangles and the looks, so the UI also works (and is tested) in worlds without a window.
#include <algorithm>
#include <cmath>

#include "platform/Input.h"
#include "platform/UI.h"

namespace zv {

namespace {

// Counted in screen pixels, not canvas units. An object with a Slider skips this threshold and
// starts dragging on the first move.
constexpr float kDragThreshold = 10;  // pixels before a press on a list becomes a drag

template <class I>
bool Handles(GameObject& obj) {
  for (auto& c : obj.components())
    if (!c->IsDestroying() && c->isActiveAndEnabled() && dynamic_cast<I*>(c.get())) return true;
  return false;
}

// Calls every enabled component of the object that implements the interface.
template <class I, class F>
void Send(GameObject* obj, F&& f) {
  if (!obj) return;
  // The targets are gathered before any is called, so a handler that adds or removes components
  // does not disturb the loop over components().
  std::vector<I*> targets;
  for (auto& c : obj->components())
    if (!c->IsDestroying() && c->isActiveAndEnabled())
      if (auto* h = dynamic_cast<I*>(c.get())) targets.push_back(h);
  for (auto* h : targets) f(*h);
}

// Lists the hit object first and then its ancestors, so a search from the front finds the
// innermost handler. A null top gives an empty chain, which callers use to mean "over nothing".
std::vector<GameObject*> Chain(GameObject* top) {
  std::vector<GameObject*> out;
  for (Transform* t = top ? &top->transform() : nullptr; t; t = t->parent()) {
    out.push_back(&t->gameObject());
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->enabled()) {
      // The chain ends at the root canvas.
      bool outer = false;
      for (Transform* p = t->parent(); p; p = p->parent())
        if (p->gameObject().GetComponent<Canvas>()) outer = true;
      if (!outer) break;
    }
  }
  return out;
}

// The nearest handler wins: a press on a label inside a button reaches the button when the label
// itself handles nothing.
template <class I>
GameObject* FirstWith(const std::vector<GameObject*>& chain) {
  for (auto* o : chain)
    if (Handles<I>(*o)) return o;
  return nullptr;
}

// The rectangles come in by value, so `out` may be one of the inputs, as ClipRect does. Without
// overlap `out` is still written, with a size of zero on the separated axis: {0,0,10,10} and
// {20,0,5,10} give {20,0,0,10} and false. Touching edges also count as no overlap.
bool Intersect(Rect a, Rect b, Rect& out) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
  out = {x0, y0, std::max(0.f, x1 - x0), std::max(0.f, y1 - y0)};
  return x1 > x0 && y1 > y0;
}

}  // namespace

// --- RectTransform and Text ---

void RectTransform::Stretch(float left, float top, float right, float bottom) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  pivot = {0.5f, 0.5f};
  // With both anchors at the parent's edges, sizeDelta is what the width loses and the position
  // shifts the centre. Left 10 and right 30 in a parent 200 wide at scale 1 give sizeDelta.x -40
  // and position -10: width 160, centre 90, so the rectangle runs from 10 to 170.
  sizeDelta = {-(left + right), -(top + bottom)};
  anchoredPosition = {(left - right) / 2, (top - bottom) / 2};
}

void RectTransform::Place(Vector2 anchor, Vector2 position, Vector2 size, Vector2 pivotAt) {
  // Equal anchors take nothing from the parent's size, so sizeDelta is the size itself, in canvas
  // units.
  anchorMin = anchorMax = anchor;
  pivot = pivotAt;
  anchoredPosition = position;
  sizeDelta = size;
}

Rect RectTransform::screenRect() const { return UiSystem::Of(world()).LayoutRect(gameObject()); }

std::string Text::LinkAt(Vector2 screen) const {
  for (auto& [id, r] : linkAreas_)
    if (r.Contains(screen)) return id;
  return {};
}

// --- UiSystem ---

UiSystem& UiSystem::Of(World& world) {
  if (auto* ui = world.GetSystem<UiSystem>()) return *ui;
  Input::Of(world);  // routing reads the input of the same frame, so input pumps first
  return *world.AddSystem(std::make_unique<UiSystem>(world));
}

// Gives screen pixels per canvas unit. Expand takes the smaller ratio, so the whole reference area
// fits on the screen. Otherwise the two ratios are blended as logarithms, which treats halving and
// doubling alike: a 1920x1080 reference on a 960x1080 screen with match 0.5 gives 2^-0.5, about
// 0.71. The reference sides are raised to at least 1 to keep the divisions valid.
float UiSystem::ScaleFactor(const Canvas& canvas) const {
  if (canvas.renderMode == RenderMode::WorldSpace) return 1;
  const float rw = std::max(1.f, canvas.referenceResolution.x), rh = std::max(1.f, canvas.referenceResolution.y);
  if (canvas.screenMatchMode == Canvas::ScreenMatchMode::Expand)
    return std::min(screenSize_.x / rw, screenSize_.y / rh);
  const float lw = std::log2(screenSize_.x / rw), lh = std::log2(screenSize_.y / rh);
  return std::exp2(Mathf::LerpUnclamped(lw, lh, Mathf::Clamp01(canvas.matchWidthOrHeight)));
}

// Walks to the top and keeps overwriting the result, so the outermost enabled canvas is returned,
// or null when there is none.
Canvas* UiSystem::CanvasOf(GameObject& obj) const {
  Canvas* found = nullptr;
  for (Transform* t = &obj.transform(); t; t = t->parent())
    if (auto* c = t->gameObject().GetComponent<Canvas>(); c && c->enabled()) found = c;
  return found;  // the root canvas decides the space
}

// Drops the cached rectangles. Call it after moving an element and before reading a rectangle
// again, otherwise LayoutRect returns the place from before the move.
void UiSystem::BeginPass() {
  rects_.clear();
  ++pass_;
}

// Computes a rectangle from the parent's, recursively, and caches each result until the next
// BeginPass or ArrangeLayouts. Under an overlay canvas the result is in screen pixels, under a
// world canvas in that canvas's own units with the origin at 0,0.
Rect UiSystem::LayoutRect(GameObject& obj) {
  if (auto it = rects_.find(&obj); it != rects_.end()) return it->second;
  Transform* parent = obj.transform().parent();
  Canvas* own = obj.GetComponent<Canvas>();
  bool root = own && own->enabled();
  // A canvas below another enabled canvas is laid out like an ordinary element; only the outermost
  // one defines a space.
  if (root)
    for (Transform* p = parent; p; p = p->parent())
      if (auto* c = p->gameObject().GetComponent<Canvas>(); c && c->enabled()) root = false;
  Rect r;
  if (root) {
    if (own->renderMode == RenderMode::ScreenSpaceOverlay) {
      r = {0, 0, screenSize_.x, screenSize_.y};
    } else {
      auto* rt = obj.GetComponent<RectTransform>();
      const Vector2 size = rt ? rt->sizeDelta : own->worldSize;
      r = {0, 0, size.x, size.y};
    }
  } else {
    const Rect pr = parent ? LayoutRect(parent->gameObject()) : Rect{0, 0, screenSize_.x, screenSize_.y};
    Canvas* canvas = CanvasOf(obj);
    // Offsets and sizes are stored in canvas units and need this factor, while the anchors are
    // fractions of a parent rectangle that is already scaled.
    const float s = canvas ? ScaleFactor(*canvas) : 1.f;
    if (auto* rt = obj.GetComponent<RectTransform>()) {
      const Vector3 ls = obj.transform().localScale();
      // The span between the anchors plus sizeDelta: anchors 0 and 1 in a parent 400 wide,
      // sizeDelta.x -40 and scale 2 give 400 - 80 = 320.
      const float w = (rt->anchorMax.x - rt->anchorMin.x) * pr.width + rt->sizeDelta.x * s;
      const float h = (rt->anchorMax.y - rt->anchorMin.y) * pr.height + rt->sizeDelta.y * s;
      // The pivot also chooses the reference point between the two anchors. The lerp is unclamped,
      // so a pivot outside 0..1 works too.
      const float ax = pr.x + Mathf::LerpUnclamped(rt->anchorMin.x, rt->anchorMax.x, rt->pivot.x) * pr.width;
      const float ay = pr.y + Mathf::LerpUnclamped(rt->anchorMin.y, rt->anchorMax.y, rt->pivot.y) * pr.height;
      const float px = ax + rt->anchoredPosition.x * s, py = ay + rt->anchoredPosition.y * s;
      // The local scale resizes the element around its pivot, which stays at px, py. The absolute
      // value keeps the size positive when a negative scale mirrors the element.
      const float sw = w * std::fabs(ls.x), sh = h * std::fabs(ls.y);
      r = {px - rt->pivot.x * sw, py - rt->pivot.y * sh, sw, sh};
    } else {
      // An object without a RectTransform passes its parent's rectangle on unchanged, so it can
      // group elements without affecting their layout.
      r = pr;
    }
  }
  rects_[&obj] = r;
  return r;
}

// Intersects the rectangles of all enabled masks above the object; a mask on the object itself
// does not clip it. On false nothing clips and `clip` is left unwritten, so check the result
// before reading it. Masks that do not overlap leave an empty rectangle and still return true.
bool UiSystem::ClipRect(GameObject& obj, Rect& clip) {
  bool any = false;
  for (Transform* t = obj.transform().parent(); t; t = t->parent()) {
    GameObject& o = t->gameObject();
    if (auto* m = o.GetComponent<RectMask>(); m && m->enabled()) {
      const Rect r = LayoutRect(o);
      if (!any) clip = r;
      else Intersect(clip, r, clip);
      any = true;
    }
  }
  return any;
}

std::vector<Canvas*> UiSystem::ScreenCanvases() const {
  std::vector<Canvas*> out;
  for (Component* c : world_.Components())
    if (c && !c->IsDestroying())
      if (auto* cv = dynamic_cast<Canvas*>(c);
          cv && cv->isActiveAndEnabled() && cv->renderMode == RenderMode::ScreenSpaceOverlay) {
        // A nested canvas is reached through its parent's tree, so listing it here as well would
        // visit it twice.
        bool nested = false;
        for (Transform* p = cv->transform().parent(); p; p = p->parent())
          if (p->gameObject().GetComponent<Canvas>()) nested = true;
        if (!nested) out.push_back(cv);
      }
  // Lowest order first, which is back to front. The sort is stable, so canvases with equal order
  // keep their order in the component list.
  std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return out;
}

// Unlike ScreenCanvases, this neither sorts the canvases nor leaves out nested ones.
std::vector<Canvas*> UiSystem::WorldCanvases() const {
  std::vector<Canvas*> out;
  for (Component* c : world_.Components())
    if (c && !c->IsDestroying())
      if (auto* cv = dynamic_cast<Canvas*>(c); cv && cv->isActiveAndEnabled() && cv->renderMode == RenderMode::WorldSpace)
        out.push_back(cv);
  return out;
}

void UiSystem::ArrangeLayouts() {
  for (Component* c : world_.Components())
    if (c && !c->IsDestroying() && c->isActiveAndEnabled())
      if (auto* g = dynamic_cast<VerticalLayoutGroup*>(c)) g->Arrange();
  // Arrange writes anchors, positions and sizes, so the rectangles cached before it no longer
  // hold. Arrange itself reads no cached rectangle, so clearing once at the end is enough.
  rects_.clear();
}

namespace {
// Elements that take the pointer, collected in drawing order.
void CollectHits(UiSystem& ui, GameObject& obj, Vector2 p, std::vector<GameObject*>& out, bool isRoot) {
  // An inactive object hides its whole subtree from the pointer.
  if (!obj.activeInHierarchy() || obj.IsDestroying()) return;
  if (!isRoot)
    if (auto* nested = obj.GetComponent<Canvas>(); nested && nested->enabled()) {
      // A nested canvas keeps its place in the tree for hits.
    }
  bool target = false;
  for (auto& c : obj.components())
    if (!c->IsDestroying() && c->enabled())
      if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->raycastTarget) target = true;
  // Only this object is tested here. The children are visited even when the point misses their
  // parent, because they may reach outside it. A parent is added before its children, so after
  // RaycastAll reverses the list a child lies above its parent.
  if (target && ui.LayoutRect(obj).Contains(p)) {
    Rect clip;
    if (!ui.ClipRect(obj, clip) || clip.Contains(p)) out.push_back(&obj);
  }
  for (auto* child : obj.transform().children()) CollectHits(ui, child->gameObject(), p, out, false);
}
}  // namespace

// Returns the hits topmost first. Canvases arrive back to front and each tree in drawing order, so
// one reversal of the joined list puts the last element of the highest canvas at the front.
std::vector<GameObject*> UiSystem::RaycastAll(Vector2 screen) {
  std::vector<GameObject*> all;
  for (Canvas* canvas : ScreenCanvases()) {
    std::vector<GameObject*> hits;
    CollectHits(*this, canvas->gameObject(), screen, hits, true);
    all.insert(all.end(), hits.begin(), hits.end());
  }
  std::reverse(all.begin(), all.end());  // drawn last is on top
  return all;
}

GameObject* UiSystem::Raycast(Vector2 screen) {
  auto hits = RaycastAll(screen);
  return hits.empty() ? nullptr : hits.front();
}

// The front of `hovered` is the object that was hit, since Chain starts there; its ancestors
// follow. An unknown pointer id gives false, and so does a hit object whose reference has become
// null.
bool UiSystem::IsPointerOverGameObject(int pointerId) const {
  for (auto& p : pointers_)
    if (p.id == pointerId && !p.hovered.empty() && p.hovered.front()) return true;
  return false;
}

// Only stores the object. A focused InputField notices the change in its own Update and ends its
// edit there.
void UiSystem::SetSelectedGameObject(GameObject* obj) { selected_ = obj; }

// Finds the state by id or appends a new one. Appending can move the others, so do not keep a
// returned reference across a call for another id.
UiSystem::PointerState& UiSystem::Pointer(int id) {
  for (auto& p : pointers_)
    if (p.id == id) return p;
  pointers_.push_back({});
  pointers_.back().id = id;
  return pointers_.back();
}

// Compares the old and new chains and tells only the objects that differ. Moving from a button's
// label to the button's bare area sends an exit to the label and nothing to the button, which was
// in both chains. Exits go out before enters, and the new chain is stored after both.
void UiSystem::UpdateHover(PointerState& p, GameObject* top, PointerEventData& data) {
  std::vector<GameObject*> now = Chain(top);
  std::vector<GameObject*> before;
  for (auto& r : p.hovered)
    if (r) before.push_back(r.Get());
  data.pointerEnter = top;
  for (auto* o : before)
    if (std::find(now.begin(), now.end(), o) == now.end())
      Send<IPointerExitHandler>(o, [&](IPointerExitHandler& h) { h.OnPointerExit(data); });
  for (auto* o : now)
    if (std::find(before.begin(), before.end(), o) == before.end())
      Send<IPointerEnterHandler>(o, [&](IPointerEnterHandler& h) { h.OnPointerEnter(data); });
  p.hovered.clear();
  for (auto* o : now) p.hovered.emplace_back(o);
}

void UiSystem::Route(World&, const InputEvent& e) {
  if (e.kind == InputEvent::Kind::Wheel) {
    // The wheel event carries the scroll amount in its position field, so the place comes from the
    // last known position of pointer -1, the mouse.
    PointerState& p = Pointer(-1);
    PointerEventData data;
    data.position = p.position;
    data.scrollDelta = e.position;
    GameObject* target = FirstWith<IScrollHandler>(Chain(Raycast(p.position)));
    Send<IScrollHandler>(target, [&](IScrollHandler& h) { h.OnScroll(data); });
    return;
  }
  if (e.kind != InputEvent::Kind::PointerDown && e.kind != InputEvent::Kind::PointerUp &&
      e.kind != InputEvent::Kind::PointerMove)
    return;
  // A pointer's state may move in the list when another pointer is added: take it by id each time.
  PointerState& p = Pointer(e.pointer);
  PointerEventData data;
  data.pointerId = e.pointer;
  // Has to be read before p.position is overwritten below, or the delta would be zero.
  data.delta = e.position - p.position;
  data.position = e.position;
  data.pressPosition = p.pressPosition;
  data.pointerPress = p.press;
  data.dragging = p.dragging;
  p.position = e.position;
  GameObject* top = Raycast(e.position);
  if (e.kind == InputEvent::Kind::PointerMove) {
    UpdateHover(p, top, data);
    if (p.down && p.drag) {
      // A slider follows the pointer at once; a list waits for the threshold so that a slightly
      // shaky click on one of its items remains a click.
      const bool slider = p.drag->GetComponent<Slider>() != nullptr;
      if (!p.dragging && (slider || Vector2::Distance(e.position, p.pressPosition) >= kDragThreshold)) {
        p.dragging = true;
        data.dragging = true;
        Send<IDragHandler>(p.drag.Get(), [&](IDragHandler& h) { h.OnBeginDrag(data); });
      }
      // The move that starts a drag sends both OnBeginDrag and OnDrag, so its own distance is not
      // lost.
      if (p.dragging) Send<IDragHandler>(p.drag.Get(), [&](IDragHandler& h) { h.OnDrag(data); });
    }
    return;
  }
  if (e.kind == InputEvent::Kind::PointerDown) {
    // A finger may touch down without an earlier move, so the hover is brought up to date here
    // too.
    UpdateHover(p, top, data);
    p.down = true;
    p.pressPosition = e.position;
    data.pressPosition = e.position;
    const auto chain = Chain(top);
    // Any pointer-down handler in the chain goes before a click handler, even one nearer to the
    // hit object.
    GameObject* press = FirstWith<IPointerDownHandler>(chain);
    if (!press) press = FirstWith<IPointerClickHandler>(chain);
    p.press = press;
    // Looked up separately from the press, so a button inside a list can take the press while the
    // list around it takes the drag.
    p.drag = FirstWith<IDragHandler>(chain);
    p.dragging = false;
    data.pointerPress = press;
    // Pressing anywhere else takes the selection (and the keyboard focus) away.
    GameObject* selectable = nullptr;
    for (auto* o : chain)
      if (o->GetComponent<Selectable>()) {
        selectable = o;
        break;
      }
    // With no Selectable in the chain this stores null, which clears the selection.
    if (selectable != selected_.Get()) selected_ = selectable;
    Send<IPointerDownHandler>(press, [&](IPointerDownHandler& h) { h.OnPointerDown(data); });
    return;
  }
  // Up: to the pressed object; a click when released over the object that took the press.
  GameObject* press = p.press.Get();
  // The press and drag are copied to locals and the state is reset first, so the pointer is
  // already idle when the handlers run. They are called in the order up, click, drop, end of drag.
  const bool dragging = p.dragging;
  GameObject* drag = p.drag.Get();
  p.down = false;
  p.press.Reset();
  p.drag.Reset();
  p.dragging = false;
  Send<IPointerUpHandler>(press, [&](IPointerUpHandler& h) { h.OnPointerUp(data); });
  const auto chain = Chain(top);
  GameObject* click = FirstWith<IPointerClickHandler>(chain);
  // Dragging a ScrollRect cancels the click: press a button in a list, move 12 pixels and release
  // over the same button, and it gets OnPointerUp but no click. Dragging something else, such as a
  // slider, does not cancel it.
  if (press && click == press && !(dragging && drag && drag->GetComponent<ScrollRect>()))
    Send<IPointerClickHandler>(click, [&](IPointerClickHandler& h) { h.OnPointerClick(data); });
  // Sent for a release without a drag as well; a handler can tell the two apart by data.dragging.
  if (GameObject* drop = FirstWith<IDropHandler>(chain))
    Send<IDropHandler>(drop, [&](IDropHandler& h) { h.OnDrop(data); });
  if (dragging) Send<IDragHandler>(drag, [&](IDragHandler& h) { h.OnEndDrag(data); });
  // A lifted finger leaves whatever it was over; the mouse stays where it is.
  if (e.pointer >= 0) {
    PointerState& q = Pointer(e.pointer);
    UpdateHover(q, nullptr, data);
  }
}

// Frames without input events skip layout and routing. Otherwise the layout is refreshed once for
// all events of the frame, so a handler that moves elements must call BeginPass itself, as
// ScrollRect does.
void UiSystem::Pump(World& world) {
  Input& in = Input::Of(world);
  if (in.FrameEvents().empty()) return;
  BeginPass();
  ArrangeLayouts();
  for (auto& e : in.FrameEvents()) Route(world, e);
  // Lifted fingers are forgotten; the mouse has a negative id and keeps its hover and position.
  // This waits until the loop is over, because Route works on references into the list.
  std::erase_if(pointers_, [](const PointerState& p) { return p.id >= 0 && !p.down; });
}

// --- controls ---

void Selectable::Awake() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();
}

void Selectable::OnDisable() {
  // Send skips disabled components, so the up or exit event that would normally clear these flags
  // may not arrive.
  pressed_ = hovered_ = false;
}

void Selectable::OnPointerDown(PointerEventData&) {
  if (!IsInteractable()) return;
  pressed_ = true;
  ApplyLook();
}

void Selectable::OnPointerUp(PointerEventData&) {
  // Cleared without asking IsInteractable, so a control disabled while held does not stay pressed.
  pressed_ = false;
  ApplyLook();
}

void Selectable::OnPointerEnter(PointerEventData&) {
  hovered_ = true;
  ApplyLook();
}

void Selectable::OnPointerExit(PointerEventData&) {
  hovered_ = false;
  ApplyLook();
}

void Selectable::ApplyLook() {
  if (!targetGraphic) targetGraphic = GetComponent<Graphic>();  // an image added after the control
  Graphic* g = targetGraphic.Get();
  if (!g) return;
  const bool disabled = !interactable_;
  // Disabled goes before pressed, and pressed before hovered.
  g->tint = disabled ? disabledColor : pressed_ ? pressedColor : hovered_ ? highlightedColor : normalColor;
  if (auto* img = dynamic_cast<Image*>(g); img && (!pressedSprite.empty() || !disabledSprite.empty())) {
    // The normal sprite is remembered once, before the first swap. After that a sprite set
    // directly on the image is replaced at the next ApplyLook.
    if (!spriteKept_) {
      normalSprite_ = img->sprite;
      spriteKept_ = true;
    }
    // A state without a sprite of its own falls back to the normal one, which also undoes an
    // earlier swap.
    const Sprite* want = &normalSprite_;
    if (disabled && !disabledSprite.empty()) want = &disabledSprite;
    else if (!disabled && pressed_ && !pressedSprite.empty()) want = &pressedSprite;
    img->sprite = *want;
  }
}

void Button::OnPointerClick(PointerEventData&) {
  if (IsInteractable()) onClick.Invoke();
}

void Toggle::SetIsOnWithoutNotify(bool on) {
  isOn_ = on;
  if (GameObject* g = graphic.Get()) g->SetActive(on);
}

void Toggle::SetIsOn(bool on) {
  // Setting the current value again raises no event.
  if (on == isOn_) return;
  SetIsOnWithoutNotify(on);
  onValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(PointerEventData&) {
  if (IsInteractable()) SetIsOn(!isOn_);
}

float Slider::Clean(float v) const {
  // The bounds are ordered here, so a slider with minValue above maxValue runs backwards and still
  // clamps correctly.
  v = Mathf::Clamp(v, std::min(minValue, maxValue), std::max(minValue, maxValue));
  return wholeNumbers ? std::round(v) : v;
}

float Slider::normalizedValue() const { return Mathf::InverseLerp(minValue, maxValue, value_); }

void Slider::UpdateVisuals() {
  // The anchors are fractions of the parent: the value 2 in a range of 0 to 8 gives 0.25, so the
  // fill's anchors span the first quarter and the handle sits at its end.
  const float n = normalizedValue();
  if (RectTransform* f = fillRect.Get()) {
    f->anchorMin.x = 0;
    f->anchorMax.x = n;
  }
  if (RectTransform* h = handleRect.Get()) h->anchorMin.x = h->anchorMax.x = n;
}

void Slider::SetValueWithoutNotify(float v) {
  value_ = Clean(v);
  UpdateVisuals();
}

void Slider::SetValue(float v) {
  v = Clean(v);
  // The looks are refreshed even for an unchanged value, because the range may have changed and
  // with it the normalized position. Only a real change raises the event.
  if (v == value_) {
    UpdateVisuals();
    return;
  }
  SetValueWithoutNotify(v);
  onValueChanged.Invoke(value_);
}

void Slider::SetFromPointer(Vector2 screen) {
  const Rect r = UiSystem::Of(world()).LayoutRect(gameObject());
  // A track without width has no positions and would divide by zero. Otherwise the pointer is
  // clamped to the track: x 150 on a track from 100, 200 wide, is 0.25, which is 2 in a range of 0
  // to 8.
  if (r.width <= 0) return;
  SetValue(Mathf::LerpUnclamped(minValue, maxValue, Mathf::Clamp01((screen.x - r.x) / r.width)));
}

void Slider::OnPointerDown(PointerEventData& e) {
  Selectable::OnPointerDown(e);
  if (IsInteractable()) SetFromPointer(e.position);
}

void Slider::OnDrag(PointerEventData& e) {
  if (IsInteractable()) SetFromPointer(e.position);
}

namespace {
// Counts UTF-8 characters by skipping continuation bytes, those of the form 10xxxxxx: "é" is two
// bytes and counts as one.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
// Turns a code point index into a byte index: in "aéb" index 2 gives byte 3. An index past the end
// gives the size and a negative one gives 0.
size_t ByteOffset(const std::string& s, int cp) {
  size_t b = 0;
  for (int n = 0; b < s.size() && n < cp; ++n) {
    ++b;
    while (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) ++b;
  }
  return b;
}
}  // namespace

void InputField::SetTextWithoutNotify(std::string t) {
  text_ = std::move(t);
  // The caret counts code points, not bytes. It moves only when the new text is too short for it.
  caret_ = std::min(caret_, static_cast<int>(CodePoints(text_)));
}

void InputField::SetText(std::string t) {
  if (t == text_) return;
  SetTextWithoutNotify(std::move(t));
  onValueChanged.Invoke(text_);
}

void InputField::SetCaretPosition(int p) { caret_ = std::clamp(p, 0, static_cast<int>(CodePoints(text_))); }

std::string InputField::DisplayText() const {
  // One sign per code point, so a caret position means the same in the shown text as in the real
  // one.
  if (contentType == ContentType::Password) return std::string(CodePoints(text_), asteriskChar);
  return text_;
}

bool InputField::caretVisible() const {
  if (!focused_) return false;
  // Timed from the moment of focus, so the caret starts visible.
  const double t = world().time().realtimeSinceStartup - focusTime_;
  return std::fmod(t, 1.06) < 0.53;  // blinks about once a second
}

void InputField::ActivateInputField() {
  if (!IsInteractable()) return;
  // The selection has to be set as well, since Update ends the edit of a field that is not the
  // selected object.
  UiSystem::Of(world()).SetSelectedGameObject(&gameObject());
  // Clicking a field that already has the focus keeps the caret where it is; only a new focus
  // moves it to the end.
  if (!focused_) {
    focused_ = true;
    focusTime_ = world().time().realtimeSinceStartup;
    caret_ = static_cast<int>(CodePoints(text_));
  }
}

void InputField::DeactivateInputField() {
  if (!focused_) return;
  // Cleared before the event is raised, so a handler that deactivates the field again returns
  // early and onEndEdit is not repeated.
  focused_ = false;
  UiSystem& ui = UiSystem::Of(world());
  // After a press on another control the selection already belongs to that control and must be
  // left alone.
  if (ui.currentSelectedGameObject() == &gameObject()) ui.SetSelectedGameObject(nullptr);
  onEndEdit.Invoke(text_);
}

void InputField::OnPointerClick(PointerEventData&) { ActivateInputField(); }

void InputField::OnDisable() {
  Selectable::OnDisable();
  if (focused_) DeactivateInputField();
}

void InputField::Insert(std::string_view utf8) {
  std::string add;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const char ch = utf8[i];
    // Works byte by byte. Control characters, line breaks among them, are dropped, while the bytes
    // of multi-byte characters are 128 or more and pass this test.
    if (static_cast<unsigned char>(ch) < 32) continue;
    if (contentType == ContentType::IntegerNumber &&
        !(std::isdigit(static_cast<unsigned char>(ch)) || (ch == '-' && caret_ == 0 && add.empty() && text_.find('-') == std::string::npos)))
      continue;
    if (contentType == ContentType::EmailAddress && ch == ' ') continue;
    add += ch;
  }
  if (add.empty()) return;
  if (characterLimit > 0) {
    // The comparison avoids an unsigned wrap when the text is already over the limit. The cut
    // falls between characters: with limit 5 and three characters present, pasting "añb" has room
    // for 2 and keeps the three bytes of "añ".
    const size_t room = static_cast<size_t>(characterLimit) > CodePoints(text_) ? characterLimit - CodePoints(text_) : 0;
    size_t keep = ByteOffset(add, static_cast<int>(room));
    add.resize(keep);
    if (add.empty()) return;
  }
  const size_t at = ByteOffset(text_, caret_);
  text_.insert(at, add);
  caret_ += static_cast<int>(CodePoints(add));
  Changed();
}

void InputField::Changed() { onValueChanged.Invoke(text_); }

void InputField::Update() {
  if (!focused_) return;
  // This is how a press elsewhere ends the edit: Route changes the selection and the field sees it
  // here.
  if (UiSystem::Of(world()).currentSelectedGameObject() != &gameObject() || !IsInteractable()) {
    DeactivateInputField();
    return;
  }
  Input& in = Input::Of(world());
  const bool ctrl = in.GetKey(KeyCode::LeftControl) || in.GetKey(KeyCode::RightControl);
  const int len = static_cast<int>(CodePoints(text_));
  if (ctrl && in.GetKeyDown(KeyCode::V)) Insert(world().app().Clipboard());
  if (ctrl && in.GetKeyDown(KeyCode::C) && contentType != ContentType::Password) world().app().SetClipboard(text_);
  // Text typed while Ctrl is held is ignored, so a shortcut does not also insert its letter.
  if (!ctrl && !in.inputString().empty()) Insert(in.inputString());
  if (in.GetKeyRepeat(KeyCode::Backspace) && caret_ > 0) {
    // The two offsets enclose one whole code point, so no partial UTF-8 sequence is left behind.
    const size_t a = ByteOffset(text_, caret_ - 1), b = ByteOffset(text_, caret_);
    text_.erase(a, b - a);
    --caret_;
    Changed();
  }
  if (in.GetKeyRepeat(KeyCode::Delete) && caret_ < len) {
    const size_t a = ByteOffset(text_, caret_), b = ByteOffset(text_, caret_ + 1);
    text_.erase(a, b - a);
    Changed();
  }
  if (in.GetKeyRepeat(KeyCode::LeftArrow)) SetCaretPosition(caret_ - 1);
  if (in.GetKeyRepeat(KeyCode::RightArrow)) SetCaretPosition(caret_ + 1);
  if (in.GetKeyDown(KeyCode::Home)) caret_ = 0;
  if (in.GetKeyDown(KeyCode::End)) caret_ = static_cast<int>(CodePoints(text_));
  // Return raises onSubmit and then onEndEdit. Escape raises only onEndEdit and keeps the edited
  // text; nothing is restored.
  if (in.GetKeyDown(KeyCode::Return)) {
    onSubmit.Invoke(text_);
    DeactivateInputField();
  } else if (in.GetKeyDown(KeyCode::Escape)) {
    DeactivateInputField();
  }
}

void InputField::LateUpdate() {
  Selectable::LateUpdate();
  if (Text* t = textComponent.Get()) {
    // Set on each pass, since the text comes from the user and is to be shown as typed.
    t->richText = false;
    t->text = DisplayText();
  }
  if (GameObject* p = placeholder.Get()) {
    // SetActive is called only when the state has to change.
    if (p->activeSelf() != text_.empty()) p->SetActive(text_.empty());
  }
}

// Counts the same children as Arrange, the active ones with a RectTransform, and must stay in step
// with it. Heights 40, 40 and 20 with spacing 10 and padding 5 above and below give 10 + 100 + 20
// = 130.
float VerticalLayoutGroup::PreferredHeight() const {
  float h = paddingTop + paddingBottom;
  int n = 0;
  for (auto* child : transform().children()) {
    GameObject& c = child->gameObject();
    if (!c.activeSelf()) continue;
    if (auto* rt = c.GetComponent<RectTransform>()) {
      h += rt->sizeDelta.y * std::fabs(child->localScale().y);
      ++n;
    }
  }
  return h + spacing * static_cast<float>(std::max(0, n - 1));
}

// Stacks the children downwards from the top, y growing down, and overwrites their pivots, anchors
// and positions. The group's own height is written only when its vertical anchors coincide, since
// only then is sizeDelta.y the height itself.
void VerticalLayoutGroup::Arrange() {
  float y = paddingTop;
  for (auto* child : transform().children()) {
    GameObject& c = child->gameObject();
    if (!c.activeSelf()) continue;
    auto* rt = c.GetComponent<RectTransform>();
    if (!rt) continue;
    const float h = rt->sizeDelta.y;
    rt->pivot = {0.5f, 0};
    if (childForceExpandWidth) {
      rt->anchorMin = {0, 0};
      rt->anchorMax = {1, 0};
      // Padding of 20 left and 10 right makes the child 30 narrower than the group and moves its
      // centre 5 to the right.
      rt->sizeDelta.x = -(paddingLeft + paddingRight);
      rt->anchoredPosition = {(paddingLeft - paddingRight) / 2, y};
    } else {
      rt->anchorMin = rt->anchorMax = {0.5f, 0};
      rt->anchoredPosition = {0, y};
    }
    y += h * std::fabs(child->localScale().y) + spacing;
  }
  // The list grows with its children so that a scroll view knows how far it can scroll.
  if (auto* own = GetComponent<RectTransform>(); own && own->anchorMin.y == own->anchorMax.y)
    own->sizeDelta.y = PreferredHeight();
}

// How far the content can move, in canvas units, hence the division by the scale. It is 0 when the
// content fits or is not set.
float ScrollRect::ScrollRange() const {
  RectTransform* c = content.Get();
  if (!c) return 0;
  UiSystem& ui = UiSystem::Of(world());
  GameObject& view = viewport ? viewport->gameObject() : gameObject();
  Canvas* canvas = ui.CanvasOf(gameObject());
  const float s = canvas ? ui.ScaleFactor(*canvas) : 1.f;
  const float viewH = ui.LayoutRect(view).height / s;
  const float contentH = ui.LayoutRect(c->gameObject()).height / s;
  return std::max(0.f, contentH - viewH);
}

float ScrollRect::verticalNormalizedPosition() const {
  RectTransform* c = content.Get();
  const float range = ScrollRange();
  if (!c || range <= 0) return 1;
  // The content's y runs from 0 at the top to -range at the bottom, and the result from 1 to 0:
  // range 200 and y -50 give 0.75. Content that cannot scroll reports 1.
  return 1 - Mathf::Clamp01(-c->anchoredPosition.y / range);
}

void ScrollRect::SetVerticalNormalizedPosition(float v) {
  if (RectTransform* c = content.Get()) {
    c->anchoredPosition.y = -(1 - Mathf::Clamp01(v)) * ScrollRange();
    UiSystem::Of(world()).BeginPass();
  }
}

void ScrollRect::Clamp() {
  RectTransform* c = content.Get();
  if (!c) return;
  const float range = ScrollRange();
  // Keeps y within -range..0, so neither end of the content can be pulled into the view.
  const float y = Mathf::Clamp(c->anchoredPosition.y, -range, 0);
  if (y != c->anchoredPosition.y) {
    c->anchoredPosition.y = y;
    UiSystem::Of(world()).BeginPass();
  }
}

void ScrollRect::OnBeginDrag(PointerEventData&) {
  if (RectTransform* c = content.Get()) dragStartY_ = c->anchoredPosition.y;
}

void ScrollRect::OnDrag(PointerEventData& e) {
  RectTransform* c = content.Get();
  if (!c) return;
  UiSystem& ui = UiSystem::Of(world());
  Canvas* canvas = ui.CanvasOf(gameObject());
  const float s = canvas ? ui.ScaleFactor(*canvas) : 1.f;
  // Measured from the press rather than summed from deltas, so a drag past the end does not
  // accumulate an error. At scale 2 a finger 30 pixels above the press puts the content 15 units
  // above its start.
  c->anchoredPosition.y = dragStartY_ + (e.position.y - e.pressPosition.y) / s;
  ui.BeginPass();
  Clamp();
}

void ScrollRect::OnScroll(PointerEventData& e) {
  RectTransform* c = content.Get();
  if (!c) return;
  c->anchoredPosition.y += e.scrollDelta.y * scrollSensitivity;
  UiSystem::Of(world()).BeginPass();
  Clamp();
}

// --- developer overlay ---

GuiOverlay& GuiOverlay::Of(World& world) {
  if (auto* g = world.GetSystem<GuiOverlay>()) return *g;
  return *world.AddSystem(std::make_unique<GuiOverlay>());
}

void GuiOverlay::RunOnGUI(World& world) {
  // The list is rebuilt on every run, so a component has to issue its commands again each time to
  // stay visible.
  commands_.clear();
  const auto comps = world.Components();  // OnGUI may create objects
  for (Component* c : comps)
    if (c && !c->IsDestroying() && c->isActiveAndEnabled()) c->OnGUI();
}

void GUI::Label(World& world, Rect r, std::string_view text, Color color, float fontSize) {
  GuiCommand cmd;
  cmd.kind = GuiCommand::Kind::Label;
  cmd.rect = r;
  cmd.color = color;
  cmd.text = std::string(text);
  cmd.fontSize = fontSize;
  // Only queues the command; anything queued outside OnGUI lasts until the next RunOnGUI clears
  // the list.
  GuiOverlay::Of(world).commands_.push_back(std::move(cmd));
}

void GUI::Box(World& world, Rect r, Color color) {
  GuiCommand cmd;
  cmd.rect = r;
  cmd.color = color;
  GuiOverlay::Of(world).commands_.push_back(std::move(cmd));
}

bool GUI::Button(World& world, Rect r, std::string_view text) {
  Input& in = Input::Of(world);
  const bool over = r.Contains(in.mousePosition());
  Box(world, r, over && in.GetMouseButton(0) ? Color{0.3f, 0.3f, 0.3f, 0.9f} : Color{0.1f, 0.1f, 0.1f, 0.8f});
  Label(world, {r.x + 6, r.y + 4, r.width - 12, r.height - 8}, text);
  // True only in the frame in which the mouse button is released over the rectangle; where the
  // press began is not checked.
  return over && in.GetMouseButtonUp(0);
}

}  // namespace zv
