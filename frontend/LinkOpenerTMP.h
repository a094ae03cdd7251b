#pragma once
// A click on a link inside its text opens the link's id as a web address.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class LinkOpenerTMP : public Component, public IPointerClickHandler {
 public:
  Ref<Text> text;  // default: the Text on this object (it must take the pointer)
  void Awake() override;
  void OnPointerClick(PointerEventData& e) override;
};

}  // namespace zv
