#pragma once
// UI: canvases of elements anchored to the screen and scaled with it, the controls, pointer events
// to the topmost element, and an immediate-mode overlay for developer information.
// Screen and canvas coordinates have the origin at the top-left corner and y down.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/Math.h"
#include "platform/Render.h"
#include "platform/World.h"

namespace zv {

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float xMax() const { return x + width; }
  float yMax() const { return y + height; }
  Vector2 center() const { return {x + width / 2, y + height / 2}; }
  bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  bool operator==(const Rect&) const = default;
};

// Callbacks configured on a control; each listener is called in the order added.
template <class... Args>
class Callbacks {
 public:
  void AddListener(std::function<void(Args...)> call) { calls_.push_back(std::move(call)); }
  void RemoveAllListeners() { calls_.clear(); }
  size_t count() const { return calls_.size(); }
  void Invoke(Args... args) const {
    auto calls = calls_;  // a listener may change the list
    for (auto& c : calls) c(args...);
  }

 private:
  std::vector<std::function<void(Args...)>> calls_;
};

enum class RenderMode { ScreenSpaceOverlay, WorldSpace };

// The root of a UI tree. A screen canvas covers the screen and scales its units with it (from
// referenceResolution, blending width and height by matchWidthOrHeight like a canvas scaler, or,
// in Expand mode, by the smaller of the two, so the canvas is never smaller than the reference
// and a layout made for it fits any shape of screen with its elements held by their anchors). A
// world canvas is a rectangle in the world: one canvas unit is the transform's scale in world
// units, centred on the transform; it draws among the sprites by its sorting layer and order.
class Canvas : public Component {
 public:
  enum class ScreenMatchMode { MatchWidthOrHeight, Expand };
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
  int sortingOrder = 0;
  std::string sortingLayerName = "Default";
  Vector2 referenceResolution{1280, 720};
  float matchWidthOrHeight = 0.5f;
  Vector2 worldSize{100, 30};  // canvas units of a world canvas without a RectTransform
};

// Placement of an element inside its parent's rectangle, in canvas units. Anchors are fractions
// of the parent (0,0 the top-left corner); the pivot is a fraction of the element itself.
class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 anchoredPosition{};
  Vector2 sizeDelta{100, 100};

  // Fills the parent, inset by the given margins.
  void Stretch(float left = 0, float top = 0, float right = 0, float bottom = 0);
  // Fixed size at an anchor point of the parent.
  void Place(Vector2 anchor, Vector2 position, Vector2 size, Vector2 pivotAt = {0.5f, 0.5f});
  // The laid-out rectangle: screen pixels for a screen canvas, canvas units for a world canvas.
  Rect screenRect() const;
};

// Something drawn on a canvas.
class Graphic : public Component {
 public:
  Color color = Color::White();
  bool raycastTarget = true;
  // Multiplied with color by the control that owns this graphic (pressed, disabled looks).
  Color tint = Color::White();
};

class Image : public Graphic {
 public:
  enum class Type { Simple, Filled };
  enum class FillMethod { Horizontal, Vertical };
  Image() = default;
  explicit Image(Sprite s) : sprite(std::move(s)) {}
  Sprite sprite;  // empty: a plain rectangle in the colour
  bool preserveAspect = false;
  Type type = Type::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  float fillAmount = 1;  // from the left, or from the bottom
};

enum class TextAlignment { TopLeft, Top, TopRight, Left, Center, Right, BottomLeft, Bottom, BottomRight };

// Text in a font from content/fonts/ ("dinofont-Filling", "dinofont-Outline", "default"). An
// outline copy is a second text with an outline font drawn over the first at the same place.
// Inline pictures: `<sprite=0>` from the default sprite asset, `<sprite="Amber" index=0>` from a
// named one; `<link="id">...</link>` marks a clickable span (see LinkAt).
class Text : public Graphic {
 public:
  Text() { raycastTarget = false; }
  explicit Text(std::string t) : text(std::move(t)) { raycastTarget = false; }
  std::string text;
  std::string font = "default";
  float fontSize = 36;  // canvas units
  bool enableAutoSizing = false;  // largest size in fontSizeMin..fontSizeMax that fits the rectangle
  float fontSizeMin = 10, fontSizeMax = 72;
  TextAlignment alignment = TextAlignment::Center;
  bool wordWrapping = true;
  std::string spriteAsset;  // empty: the default sprite asset
  bool richText = true;     // false: tags are shown as typed (input fields)

  // Font size used in the last drawn frame (after automatic sizing).
  float renderedFontSize() const { return renderedFontSize_; }
  // The link id under a screen point, or "" (as of the last drawn frame).
  std::string LinkAt(Vector2 screen) const;

  // Written by the renderer.
  float renderedFontSize_ = 0;
  std::vector<std::pair<std::string, Rect>> linkAreas_;
};

// --- pointer events ---

struct PointerEventData {
  int pointerId = -1;  // -1 the mouse, >= 0 a finger
  Vector2 position, delta, pressPosition;
  Vector2 scrollDelta;
  Ref<GameObject> pointerPress;  // the object that received the down
  Ref<GameObject> pointerEnter;  // the topmost object under the pointer
  bool dragging = false;
};

class IPointerDownHandler {
 public:
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData& e) = 0;
};
class IPointerUpHandler {
 public:
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData& e) = 0;
};
class IPointerEnterHandler {
 public:
  virtual ~IPointerEnterHandler() = default;
  virtual void OnPointerEnter(PointerEventData& e) = 0;
};
class IPointerExitHandler {
 public:
  virtual ~IPointerExitHandler() = default;
  virtual void OnPointerExit(PointerEventData& e) = 0;
};
class IPointerClickHandler {
 public:
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData& e) = 0;
};
class IDragHandler {
 public:
  virtual ~IDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData& e) {}
  virtual void OnDrag(PointerEventData& e) = 0;
  virtual void OnEndDrag(PointerEventData& e) {}
};
class IDropHandler {
 public:
  virtual ~IDropHandler() = default;
  virtual void OnDrop(PointerEventData& e) = 0;
};
class IScrollHandler {
 public:
  virtual ~IScrollHandler() = default;
  virtual void OnScroll(PointerEventData& e) = 0;
};

// Pointer callbacks configured on an object.
class EventTrigger : public Component,
                     public IPointerDownHandler,
                     public IPointerUpHandler,
                     public IPointerEnterHandler,
                     public IPointerExitHandler,
                     public IPointerClickHandler,
                     public IDropHandler {
 public:
  Callbacks<PointerEventData&> onPointerDown, onPointerUp, onPointerEnter, onPointerExit, onPointerClick, onDrop;
  void OnPointerDown(PointerEventData& e) override { onPointerDown.Invoke(e); }
  void OnPointerUp(PointerEventData& e) override { onPointerUp.Invoke(e); }
  void OnPointerEnter(PointerEventData& e) override { onPointerEnter.Invoke(e); }
  void OnPointerExit(PointerEventData& e) override { onPointerExit.Invoke(e); }
  void OnPointerClick(PointerEventData& e) override { onPointerClick.Invoke(e); }
  void OnDrop(PointerEventData& e) override { onDrop.Invoke(e); }
};

// --- controls ---

// A control that reacts to the pointer and shows normal, highlighted, pressed and disabled looks,
// as a colour tint on its target graphic and optionally as other sprites.
class Selectable : public Component,
                   public IPointerDownHandler,
                   public IPointerUpHandler,
                   public IPointerEnterHandler,
                   public IPointerExitHandler {
 public:
  Ref<Graphic> targetGraphic;  // default: the Graphic on the same object
  Color normalColor = Color::White();
  Color highlightedColor = {0.96f, 0.96f, 0.96f, 1};
  Color pressedColor = {0.78f, 0.78f, 0.78f, 1};
  Color disabledColor = {0.78f, 0.78f, 0.78f, 0.5f};
  Sprite pressedSprite, disabledSprite;  // empty: keep the image's own sprite
  // None keeps the control out of keyboard and gamepad navigation (controls used while playing).
  enum class Navigation { Automatic, None };
  Navigation navigation = Navigation::Automatic;

  bool interactable() const { return interactable_; }
  void SetInteractable(bool on) { interactable_ = on; }
  bool IsInteractable() const { return interactable_ && isActiveAndEnabled(); }
  bool isPressed() const { return pressed_; }
  bool isHovered() const { return hovered_; }

  void OnPointerDown(PointerEventData& e) override;
  void OnPointerUp(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;
  void Awake() override;
  void OnDisable() override;
  void LateUpdate() override { ApplyLook(); }
  void ApplyLook();

 private:
  bool interactable_ = true;
  bool pressed_ = false, hovered_ = false;
  Sprite normalSprite_;
  bool spriteKept_ = false;
};

class Button : public Selectable, public IPointerClickHandler {
 public:
  Callbacks<> onClick;
  void OnPointerClick(PointerEventData& e) override;
};

class Toggle : public Selectable, public IPointerClickHandler {
 public:
  Ref<GameObject> graphic;  // shown while on
  Callbacks<bool> onValueChanged;
  bool isOn() const { return isOn_; }
  void SetIsOn(bool on);
  void SetIsOnWithoutNotify(bool on);
  void OnPointerClick(PointerEventData& e) override;
  void Start() override { SetIsOnWithoutNotify(isOn_); }

 private:
  bool isOn_ = false;
};

class Slider : public Selectable, public IDragHandler {
 public:
  float minValue = 0, maxValue = 1;
  bool wholeNumbers = false;
  Ref<RectTransform> fillRect, handleRect;  // their anchors follow the value
  Callbacks<float> onValueChanged;
  float value() const { return value_; }
  float normalizedValue() const;
  void SetValue(float v);
  void SetValueWithoutNotify(float v);
  void OnPointerDown(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void Start() override { SetValueWithoutNotify(value_); }

 private:
  void SetFromPointer(Vector2 screen);
  float Clean(float v) const;
  void UpdateVisuals();
  float value_ = 0;
};

class InputField : public Selectable, public IPointerClickHandler {
 public:
  enum class ContentType { Standard, Password, IntegerNumber, EmailAddress };
  Ref<Text> textComponent;   // shows the text, or the mask for passwords
  Ref<GameObject> placeholder;  // shown while the text is empty
  ContentType contentType = ContentType::Standard;
  int characterLimit = 0;  // 0: none
  char asteriskChar = '*';
  Callbacks<const std::string&> onValueChanged, onEndEdit, onSubmit;

  const std::string& text() const { return text_; }
  void SetText(std::string t);
  void SetTextWithoutNotify(std::string t);
  bool isFocused() const { return focused_; }
  void ActivateInputField();
  void DeactivateInputField();
  // Caret position in characters (code points) of the text.
  int caretPosition() const { return caret_; }
  void SetCaretPosition(int p);
  bool caretVisible() const;
  // The text as shown (masked for passwords).
  std::string DisplayText() const;

  void OnPointerClick(PointerEventData& e) override;
  void Update() override;
  void LateUpdate() override;
  void OnDisable() override;

 private:
  void Insert(std::string_view utf8);
  void Changed();
  std::string text_;
  int caret_ = 0;
  bool focused_ = false;
  double focusTime_ = 0;
};

// Stacks the children top to bottom by their heights (sizeDelta.y), full width by default.
class VerticalLayoutGroup : public Component {
 public:
  float spacing = 0;
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  bool childForceExpandWidth = true;
  // Total height of the stacked children, padding included.
  float PreferredHeight() const;
  void Arrange();
};

// Clips the drawing and the pointer hits of its descendants to its rectangle.
class RectMask : public Component {};

// A vertical list that scrolls its content inside a viewport, by wheel and by dragging.
class ScrollRect : public Component, public IDragHandler, public IScrollHandler {
 public:
  Ref<RectTransform> content;
  Ref<RectTransform> viewport;  // default: this object's rectangle
  float scrollSensitivity = 40;  // canvas units per wheel step
  // 1 at the top, 0 at the bottom.
  float verticalNormalizedPosition() const;
  void SetVerticalNormalizedPosition(float v);
  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnScroll(PointerEventData& e) override;
  void LateUpdate() override { Clamp(); }
  void Clamp();
  float ScrollRange() const;  // content height beyond the viewport, canvas units

 private:
  float dragStartY_ = 0;
};

// The UI of a world: lays the canvases out and routes the pointer to the topmost element.
class UiSystem : public WorldSystem {
 public:
  // Created on first use, after the world's Input.
  static UiSystem& Of(World& world);
  explicit UiSystem(World& w) : world_(w) {}

  void SetScreenSize(Vector2 size) { screenSize_ = size; }
  Vector2 screenSize() const { return screenSize_; }
  float ScaleFactor(const Canvas& canvas) const;

  // The laid-out rectangle of an object under a canvas (see RectTransform::screenRect).
  Rect LayoutRect(GameObject& obj);
  Canvas* CanvasOf(GameObject& obj) const;
  // Clip rectangle from the RectMasks above an object; false when nothing clips.
  bool ClipRect(GameObject& obj, Rect& clip);

  // Elements under a screen point that take the pointer, topmost first (screen canvases only).
  std::vector<GameObject*> RaycastAll(Vector2 screen);
  GameObject* Raycast(Vector2 screen);
  bool IsPointerOverGameObject(int pointerId = -1) const;

  GameObject* currentSelectedGameObject() const { return selected_.Get(); }
  void SetSelectedGameObject(GameObject* obj);

  // Screen canvases in drawing order (sortingOrder, then creation).
  std::vector<Canvas*> ScreenCanvases() const;
  std::vector<Canvas*> WorldCanvases() const;
  // Runs every layout group; called before routing and before drawing.
  void ArrangeLayouts();
  // Starts a new layout pass (the rectangles of the previous one are dropped).
  void BeginPass();

  void Pump(World& world) override;

 private:
  struct PointerState {
    int id = -1;
    Vector2 position;
    bool down = false;
    Ref<GameObject> press, drag;
    std::vector<Ref<GameObject>> hovered;  // the hover chain, topmost first
    bool dragging = false;
    Vector2 pressPosition;
  };
  PointerState& Pointer(int id);
  void Route(World& world, const InputEvent& e);
  void UpdateHover(PointerState& p, GameObject* top, PointerEventData& data);
  World& world_;
  Vector2 screenSize_{1280, 720};
  std::vector<PointerState> pointers_;
  Ref<GameObject> selected_;
  std::unordered_map<const GameObject*, Rect> rects_;
  uint64_t pass_ = 0;
  uint64_t version_ = 0;
};

// Immediate-mode overlay for developer information, used from Component::OnGUI. Rectangles are
// screen pixels; what is asked in one frame is drawn over the UI at the end of it.
class GUI {
 public:
  static void Label(World& world, Rect r, std::string_view text, Color color = Color::White(), float fontSize = 16);
  static void Box(World& world, Rect r, Color color = {0, 0, 0, 0.6f});
  // True in the frame the mouse is released over the button after being pressed on it.
  static bool Button(World& world, Rect r, std::string_view text);
};

// What the overlay was asked to draw this frame (read by the renderer).
struct GuiCommand {
  enum class Kind { Box, Label } kind = Kind::Box;
  Rect rect;
  Color color;
  std::string text;
  float fontSize = 16;
};
class GuiOverlay : public WorldSystem {
 public:
  static GuiOverlay& Of(World& world);
  std::vector<GuiCommand>& commands() { return commands_; }
  // Runs OnGUI of every active component (the renderer calls this once per frame).
  void RunOnGUI(World& world);

 private:
  friend class GUI;
  std::vector<GuiCommand> commands_;
};

}  // namespace zv
