#pragma once
// A row of tabs over pages: one tab selected (active background), hover shown on the others, and
// only the page at the selected tab's position among its siblings shown.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class TabButton;

class TabGroup : public Component {
 public:
  std::vector<Ref<TabButton>> tabButtons;
  std::vector<Ref<GameObject>> objectsToSwap;  // the pages, by tab position
  Sprite tabIdle, tabHover, tabActive;
  Color idleColor = Color::White(), hoverColor = Color::White(), activeColor = Color::White();
  Ref<TabButton> selectedTab;

  void Subscribe(TabButton* button);
  void OnTabEnter(TabButton* button);
  void OnTabExit(TabButton* button);
  void OnTabSelected(TabButton* button);
  void ResetTabs();

 private:
  void Look(TabButton* button, const Sprite& sprite, Color color);
};

}  // namespace zv
