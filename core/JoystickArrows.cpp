/*
 * Turns touches on an arrow into its Force and a shrunken button, and finds the opposite arrow
 * through the references hub so that a slide hands the force over.
 */
#include "core/JoystickArrows.h"

#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

void JoystickArrows::Start() {
  StartScale = transform().localScale();
  if (!mr)
    if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
}

JoystickArrows* JoystickArrows::Other() const {
  if (!mr) return nullptr;
  GameObject* other = IsLeftArrow ? mr->RightArrow.Get() : mr->LeftArrow.Get();
  JoystickArrows* a = other ? other->GetComponent<JoystickArrows>() : nullptr;
  return a == this ? nullptr : a;
}

void JoystickArrows::Push() {
  Force = IsLeftArrow ? -1 : 1;
  // Scaled from the start size, not the current one, so a repeated Push does not shrink the arrow
  // further.
  transform().SetLocalScale(StartScale * 0.8f);
}

void JoystickArrows::ResetArrow() {
  Force = 0;
  transform().SetLocalScale(StartScale);
}

void JoystickArrows::OnPointerDown(PointerEventData&) {
  Push();
  IsPressed = true;
}

void JoystickArrows::OnPointerEnter(PointerEventData&) {
  JoystickArrows* other = Other();
  if (!IsPressed && !(other && other->IsPressed)) return;  // a hovering mouse is no finger
  Push();
  if (other && other->Force != 0) other->ResetArrow();
}

void JoystickArrows::OnPointerUp(PointerEventData&) {
  IsPressed = false;
  ResetArrow();
  // An arrow reached by sliding has Force but not IsPressed, so it is released here; one held by
  // its own finger keeps its force.
  if (JoystickArrows* other = Other(); other && !other->IsPressed) other->ResetArrow();
}

}  // namespace zv
