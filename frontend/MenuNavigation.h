#pragma once
// Keyboard and gamepad use of every menu: the arrows (the d-pad, the stick) move the focus to the
// nearest control that way, Tab and Shift+Tab step through the controls in reading order, Enter or
// Space (the pad's A) presses the focused one, Left and Right move a focused slider, and Escape
// (the pad's Start) presses the way back of the window on top. Only controls the pointer could
// reach take part, so a window over the others keeps the focus inside it. A gold frame shows the
// focus from the first key until the pointer is used again.
#include <cstdint>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Input.h"
#include "platform/UI.h"

namespace zv {

class MenuNavigation : public Component {
 public:
  float RingPadding = 6;    // canvas units between the control and its frame
  float RingThickness = 5;  // gold, inside a dark edge

  void Awake() override;
  void Update() override;
  void LateUpdate() override;

  GameObject* focused() const { return focus_.Get(); }
  bool focusShown() const { return shown_ && focus_; }
  GameObject* focusRing() const { return ring_.Get(); }
  // Moves the focus to a control and shows it.
  void Focus(GameObject* control);

  // The control that takes the focus first when a window with it comes up (a window's main choice).
  static void PreferFirst(World& world, GameObject& control);
  // True when the navigator uses the key this frame; a scene's own shortcut for it stands back, so
  // Enter on a focused tab does not also start a run and Escape closes one window only.
  static bool TookKey(World& world, KeyCode key);

  // The controls the keyboard can reach now, in reading order (top to bottom, left to right).
  std::vector<GameObject*> Reachable() const;

 private:
  bool Active() const;
  bool Reaches(GameObject& control) const;
  GameObject* FirstChoice(const std::vector<GameObject*>& reachable) const;
  GameObject* Nearest(const std::vector<GameObject*>& reachable, Vector2 direction) const;
  GameObject* TopmostBack() const;
  void Press(GameObject& control);
  bool Nudge(GameObject& control, float direction);
  void PlaceRing();

  Ref<GameObject> focus_;
  bool shown_ = false;
  bool duplicate_ = false;
  Ref<GameObject> ringCanvas_, ring_;
  uint64_t tookEnterFrame_ = ~uint64_t(0), tookBackFrame_ = ~uint64_t(0);
};

}  // namespace zv
