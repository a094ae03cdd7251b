/*
 * Builds the widgets of the menus on bare game objects. Node and Fill make the object with its
 * RectTransform. The other builders add images, texts and controls on top and return the component
 * or object the caller still has to wire up, except ScreenCanvas, which turns an existing object
 * into a full-screen canvas. Positions count from the anchor with y growing downwards, so an
 * anchor y of 1 goes with a negative offset. Handlers are attached last, and an empty one is
 * skipped.
 */
#include "scenes/menus/MenuUi.h"

#include "frontend/FontHandler.h"
#include "frontend/NavigationRole.h"
#include "platform/Application.h"
#include "platform/World.h"

namespace zv::menu_ui {

// A failed load is logged and leaves texts_ in its default state, so the menu is still built. The
// system language is read here once and stays fixed for the life of the object.
Say::Say(World& w) : german_(w.app().SystemLanguage() == "German") {
  std::string error;
  if (auto t = LoadMenuTexts(MenuTextsPath(), error)) texts_ = std::move(*t);
  else w.log().Error("Menu texts: " + error);
}

// An empty string gives back the key itself, so a gap shows on screen as, say, "close" instead of
// a blank button. A missing German text falls back to the key, not to the English text.
std::string Say::operator()(const std::string& key) const {
  const MenuText& t = texts_.Of(key);
  const std::string& s = german_ ? t.German : t.English;
  return s.empty() ? key : s;
}

// With the default pivot, pos is the centre of the element; with pivot {0, 0} it is the top left
// corner, which suits containers that are filled from the top.
GameObject* Node(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                 Vector2 pivot) {
  GameObject* o = w.CreateObject(name, parent);
  o->AddComponent<RectTransform>()->Place(anchor, pos, size, pivot);
  return o;
}

GameObject* Fill(World& w, const std::string& name, Transform* parent) {
  GameObject* o = w.CreateObject(name, parent);
  o->AddComponent<RectTransform>()->Stretch();
  return o;
}

Text* Label(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
            const std::string& text, float fontSize, TextAlignment align, Color color, const char* font) {
  GameObject* o = Node(w, name, parent, anchor, pos, size);
  auto* t = o->AddComponent<Text>(text);
  t->fontSize = fontSize;
  t->alignment = align;
  t->color = color;
  t->font = font;
  return t;
}

Text* Title(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
            const std::string& text, float fontSize, TextAlignment align) {
  // The fill font and white are fixed here because the outline comes from the FontHandler added
  // next; use Label for plain text in another colour.
  Text* t = Label(w, name, parent, anchor, pos, size, text, fontSize, align, Color::White(), FontHandler::kFillFont);
  t->gameObject().AddComponent<FontHandler>();
  return t;
}

Image* Picture(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
               const std::string& art, bool keepAspect) {
  GameObject* o = Node(w, name, parent, anchor, pos, size);
  auto* img = o->AddComponent<Image>(art.empty() ? Sprite{} : Sprite::File(art));
  // Without art there is no shape to keep, so the flag stays off even when keepAspect is true.
  // Callers pass an empty name for pictures whose sprite is set later.
  img->preserveAspect = keepAspect && !art.empty();
  img->raycastTarget = false;
  return img;
}

GameObject* Panel(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
  GameObject* o = Node(w, name, parent, anchor, pos, size);
  auto* img = o->AddComponent<Image>(Sprite::File("ui/panel.svg"));
  img->preserveAspect = false;
  return o;  // it takes the pointer, so clicks on a panel do not fall through to what is behind
}

// The dimmer is the panel's parent, and it is what has to be shown or hidden; callers reach it
// through transform().parent(). The dialog is left visible, so a caller that wants it closed at
// first must hide the dimmer itself. The close button covers 20 to 240 units right of the centre,
// which leaves the left half of the bottom row for other buttons.
GameObject* Dialog(World& w, const std::string& name, Transform* root, Vector2 size, const std::string& title) {
  GameObject* shade = Fill(w, name, root);
  shade->AddComponent<Image>()->color = kDim;
  GameObject* win = Panel(w, "Panel", &shade->transform(), {0.5f, 0.5f}, {0, 0}, size);
  Transform* t = &win->transform();
  Title(w, "Title", t, {0.5f, 0}, {0, 56}, {size.x - 160, 70}, title, 44);
  Ref<GameObject> shadeRef = shade;
  MarkBack(BigButton(w, "CloseButton", t, {0.5f, 1}, {130, -56}, {220, 76}, Say(w)("close"), 32, [shadeRef] {
    if (shadeRef) shadeRef->SetActive(false);
  }));
  return win;
}

Canvas* ScreenCanvas(GameObject& o, int sortingOrder) {
  auto* c = o.AddComponent<Canvas>();
  c->referenceResolution = {1280, 720};
  c->screenMatchMode = Canvas::ScreenMatchMode::Expand;  // fits from 4:3 to 21:9 and wide strips
  c->sortingOrder = sortingOrder;
  o.AddComponent<RectTransform>()->Stretch();
  return c;
}

Button* BigButton(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                  const std::string& label, float fontSize, std::function<void()> onClick) {
  GameObject* o = Node(w, name, parent, anchor, pos, size);
  auto* img = o->AddComponent<Image>(Sprite::File("ui/button_normal.svg"));
  img->preserveAspect = false;
  auto* b = o->AddComponent<Button>();
  b->pressedSprite = Sprite::File("ui/button_pressed.svg");
  b->disabledSprite = Sprite::File("ui/button_disabled.svg");
  b->disabledColor = Color::White();  // the disabled picture already reads as disabled
  // Keep this the button's first child with its Text: the inventory window fetches it with
  // GetChild(0), and the lobby row searches the children for it. For a 220 by 76 button the insets
  // are 17.6 at the sides, 9.12 at the top and 15.2 at the bottom.
  GameObject* l = w.CreateObject("Label", &o->transform());
  // The label sits above the button's lip (the picture's text box).
  l->AddComponent<RectTransform>()->Stretch(size.x * 0.08f, size.y * 0.12f, size.x * 0.08f, size.y * 0.2f);
  auto* t = l->AddComponent<Text>(label);
  t->fontSize = fontSize;
  t->color = kInk;
  // Long captions shrink from fontSize down to 14, so fontSize should not be below 14.
  t->enableAutoSizing = true;
  t->fontSizeMin = 14;
  t->fontSizeMax = fontSize;
  if (onClick) b->onClick.AddListener(std::move(onClick));
  return b;
}

Button* IconButton(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                   const std::string& art, std::function<void()> onClick) {
  GameObject* o = Node(w, name, parent, anchor, pos, size);
  o->AddComponent<Image>(Sprite::File(art))->preserveAspect = true;
  auto* b = o->AddComponent<Button>();
  if (onClick) b->onClick.AddListener(std::move(onClick));
  return b;
}

// Hands the same button back, so it can wrap a builder call; null passes through untouched.
Button* MarkBack(Button* b) {
  if (b) b->gameObject().AddComponent<NavigationRole>()->kind = NavigationRole::Kind::Back;
  return b;
}

Toggle* ToggleBox(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos,
                  std::function<void(bool)> onChange) {
  GameObject* o = Node(w, name, parent, anchor, pos, {64, 64});
  o->AddComponent<Image>(Sprite::File("ui/item_slot.svg"))->preserveAspect = true;
  auto* t = o->AddComponent<Toggle>();
  GameObject* check = Node(w, "Checkmark", &o->transform(), {0.5f, 0.5f}, {0, 0}, {48, 48});
  auto* img = check->AddComponent<Image>(Sprite::File("ui/check.svg"));
  img->preserveAspect = true;
  // The mark must not catch the pointer, or clicks on its 48 units would miss the 64 unit box that
  // carries the Toggle.
  img->raycastTarget = false;
  t->graphic = check;
  if (onChange) t->onValueChanged.AddListener(std::move(onChange));
  return t;
}

Slider* SliderBar(World& w, const std::string& name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size,
                  float min, float max, bool whole, std::function<void(float)> onChange) {
  GameObject* o = Node(w, name, parent, anchor, pos, size);
  o->AddComponent<Image>(Sprite::File("ui/loading_bar_frame.svg"))->preserveAspect = false;
  auto* s = o->AddComponent<Slider>();
  // The range and the whole-number mode are set before onChange is attached, so nothing done while
  // building reaches the caller.
  s->minValue = min;
  s->maxValue = max;
  s->wholeNumbers = whole;
  GameObject* area = w.CreateObject("FillArea", &o->transform());
  area->AddComponent<RectTransform>()->Stretch(8, 8, 8, 8);
  GameObject* fill = w.CreateObject("Fill", &area->transform());
  auto* fr = fill->AddComponent<RectTransform>();
  fr->Stretch();
  auto* fi = fill->AddComponent<Image>(Sprite::File("ui/loading_bar_fill.svg"));
  fi->preserveAspect = false;
  fi->raycastTarget = false;
  s->fillRect = fr;
  // The handle shares the inset area with the fill, so both are measured along the same length. It
  // is a square 14 units larger than the bar is high: a bar of 30 gets a handle of 44.
  GameObject* handle = w.CreateObject("Handle", &area->transform());
  auto* hr = handle->AddComponent<RectTransform>();
  hr->anchorMin = {0, 0.5f};
  hr->anchorMax = {0, 0.5f};
  hr->sizeDelta = {size.y + 14, size.y + 14};
  auto* hi = handle->AddComponent<Image>(Sprite::File("ui/joystick_knob.svg"));
  hi->preserveAspect = true;
  hi->raycastTarget = false;
  s->handleRect = hr;
  s->targetGraphic = hi;
  if (onChange) s->onValueChanged.AddListener(std::move(onChange));
  return s;
}

}  // namespace zv::menu_ui
