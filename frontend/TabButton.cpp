/*
 * Passes pointer events to the group, which decides the looks.
 */
#include "frontend/TabButton.h"

#include "frontend/TabGroup.h"

namespace zv {

void TabButton::Start() {
  // Found before subscribing, because Subscribe may colour the background of an already selected
  // tab at once.
  if (!background) background = GetComponent<Image>();
  if (tabGroup) tabGroup->Subscribe(this);
}

void TabButton::OnPointerClick(PointerEventData&) {
  if (tabGroup) tabGroup->OnTabSelected(this);
}

void TabButton::OnPointerEnter(PointerEventData&) {
  if (tabGroup) tabGroup->OnTabEnter(this);
}

void TabButton::OnPointerExit(PointerEventData&) {
  if (tabGroup) tabGroup->OnTabExit(this);
}

}  // namespace zv
