#include "frontend/FormNavigation.h"

#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

void FormNavigation::Start() {
  Ref<FormNavigation> self = this;
  for (auto& field : fields)
    if (field) field->onSubmit.AddListener([self](const std::string&) {
        if (self && self->submit) self->submit();
      });
}

void FormNavigation::Update() {
  const Input& in = Input::Of(world());
  if (!in.GetKeyDown(KeyCode::Tab)) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i] || !fields[i]->isFocused()) continue;
    const bool back = in.GetKey(KeyCode::LeftShift) || in.GetKey(KeyCode::RightShift);
    for (size_t step = 1; step < fields.size(); ++step) {
      const size_t next = (i + fields.size() + (back ? fields.size() - step : step)) % fields.size();
      InputField* target = fields[next].Get();
      if (!target || !target->gameObject().activeInHierarchy()) continue;
      fields[i]->DeactivateInputField();
      target->ActivateInputField();
      return;
    }
    return;
  }
}

}  // namespace zv
