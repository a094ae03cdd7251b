/*
 * Keeps the tabs' looks and the pages in step with selectedTab. Hover and exit first return the
 * unselected tabs to idle, so at most one shows the hover look.
 */
#include "frontend/TabGroup.h"

#include <algorithm>

#include "frontend/TabButton.h"

namespace zv {

void TabGroup::Subscribe(TabButton* button) {
  if (!button) return;
  for (auto& t : tabButtons)
    if (t.Get() == button) return;
  tabButtons.push_back(button);
  // A tab chosen before its button started (the page a window opens on) gets its look now.
  if (selectedTab.Get() == button) Look(button, tabActive, activeColor);
}

void TabGroup::Look(TabButton* button, const Sprite& sprite, Color color) {
  if (!button || !button->background) return;
  // An empty sprite keeps the current image; the colour is still set.
  if (!sprite.empty()) button->background->sprite = sprite;
  button->background->color = color;
}

void TabGroup::OnTabEnter(TabButton* button) {
  ResetTabs();
  if (!selectedTab || selectedTab.Get() != button) Look(button, tabHover, hoverColor);
}

void TabGroup::OnTabExit(TabButton*) { ResetTabs(); }

void TabGroup::OnTabSelected(TabButton* button) {
  if (!button) return;
  // The old tab is told before selectedTab changes. Clicking the selected tab again calls Select
  // without a Deselect.
  if (selectedTab && selectedTab.Get() != button) selectedTab->Deselect();
  selectedTab = button;
  button->Select();
  ResetTabs();
  Look(button, tabActive, activeColor);
  // Pages follow the order of siblings, not of subscription; an index beyond the list hides every
  // page.
  const size_t index = button->transform().GetSiblingIndex();
  for (size_t i = 0; i < objectsToSwap.size(); ++i)
    if (objectsToSwap[i]) objectsToSwap[i]->SetActive(i == index);
}

void TabGroup::ResetTabs() {
  for (auto& t : tabButtons) {
    if (!t || (selectedTab && selectedTab.Get() == t.Get())) continue;
    Look(t.Get(), tabIdle, idleColor);
  }
}

}  // namespace zv
