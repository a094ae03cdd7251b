#pragma once
// Keyboard use of a form: Tab moves to the next text field (Shift+Tab to the previous one) and
// Enter in any field submits the form.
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
  void Update() override;
};

}  // namespace zv
