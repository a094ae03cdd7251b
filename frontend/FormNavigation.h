#pragma once
// Keyboard use of a form: Tab moves to the next text field (Shift+Tab to the previous one) and
// Enter in any field submits the form.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class FormNavigation : public Component {
 public:
  std::vector<Ref<InputField>> fields;  // in tab order
  std::function<void()> submit;

  void Start() override;
  void LateUpdate() override;

  // A form has the keyboard: one of its fields is focused, or Enter submitted it this frame. The
  // menus' own keys wait meanwhile, so Enter in a login field does not also start a run.
  static bool KeyboardBusy(World& world);

 private:
  uint64_t submittedFrame_ = ~uint64_t(0);
};

}  // namespace zv
