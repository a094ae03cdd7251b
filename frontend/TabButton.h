#pragma once
// One tab of a TabGroup: it registers at start and reports clicks, pointer enter and exit.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class TabGroup;

class TabButton : public Component,
                  public IPointerClickHandler,
                  public IPointerEnterHandler,
                  public IPointerExitHandler {
 public:
  Ref<TabGroup> tabGroup;
  Ref<Image> background;  // default: the Image on this object
  Callbacks<> onTabSelected, onTabDeselected;

  void Start() override;
  void OnPointerClick(PointerEventData& e) override;
  void OnPointerEnter(PointerEventData& e) override;
  void OnPointerExit(PointerEventData& e) override;
  void Select() { onTabSelected.Invoke(); }
  void Deselect() { onTabDeselected.Invoke(); }
};

}  // namespace zv
