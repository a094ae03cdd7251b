#pragma once
// A yes/no question: the title and what each answer does are set when it is asked.
#include <functional>
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class PopupPanel : public Component {
 public:
  Ref<Text> title;
  Ref<GameObject> panel;  // shown by SetPopup; default: this object
  Callbacks<> positive, negative;

  void SetPopup(std::string titleText, std::function<void()> positiveEvent, std::function<void()> negativeEvent);
  void OnClickedYES() { positive.Invoke(); }
  void OnClickedNO() { negative.Invoke(); }
};

}  // namespace zv
