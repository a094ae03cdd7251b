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
  return other ? other->GetComponent<JoystickArrows>() : nullptr;
}

void JoystickArrows::Press() {
  Force = IsLeftArrow ? -1 : 1;
  transform().SetLocalScale(StartScale * 0.8f);
  IsPressed = true;
}

void JoystickArrows::ResetArrow() {
  Force = 0;
  transform().SetLocalScale(StartScale);
}

void JoystickArrows::OnPointerDown(PointerEventData&) { Press(); }

void JoystickArrows::OnPointerEnter(PointerEventData&) {
  JoystickArrows* other = Other();
  if (!IsPressed && !(other && other->IsPressed)) return;
  Press();
  if (other && other->Force != 0) other->ResetArrow();
}

void JoystickArrows::OnPointerUp(PointerEventData&) {
  IsPressed = false;
  ResetArrow();
  if (JoystickArrows* other = Other(); other && !other->IsPressed) other->ResetArrow();
}

}  // namespace zv
