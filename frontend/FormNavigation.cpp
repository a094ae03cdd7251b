/*
 * Start hooks each field's submit event, which stamps the frame and runs the form's submit
 * callback. LateUpdate moves the focus on Tab, and KeyboardBusy lets other key handlers ask
 * whether any form is using the keyboard.
 */
#include "frontend/FormNavigation.h"

#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

void FormNavigation::Start() {
  Ref<FormNavigation> self = this;
  for (auto& field : fields)
    if (field) field->onSubmit.AddListener([self](const std::string&) {
        if (!self) return;
        self->submittedFrame_ = self->world().time().frameCount;
        if (self->submit) self->submit();
      });
}

bool FormNavigation::KeyboardBusy(World& world) {
  for (FormNavigation* form : world.FindObjectsOfType<FormNavigation>()) {
    // The stamp covers the rest of the frame in which Enter was pressed, even if the field has
    // lost its focus by then.
    if (form->submittedFrame_ == world.time().frameCount) return true;
    for (auto& field : form->fields)
      if (field && field->isFocused()) return true;
  }
  return false;
}

// After the fields' own Update, so a letter typed in the same frame as Tab stays in its field.
void FormNavigation::LateUpdate() {
  const Input& in = Input::Of(world());
  if (!in.GetKeyDown(KeyCode::Tab)) return;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (!fields[i] || !fields[i]->isFocused()) continue;
    const bool back = in.GetKey(KeyCode::LeftShift) || in.GetKey(KeyCode::RightShift);
    for (size_t step = 1; step < fields.size(); ++step) {
      // The index is unsigned, so going back adds size - step. With 3 fields and field 0 focused,
      // Shift+Tab gives (0 + 3 + 2) % 3 = 2, the last one.
      const size_t next = (i + fields.size() + (back ? fields.size() - step : step)) % fields.size();
      InputField* target = fields[next].Get();
      // Unset or hidden fields are passed over; if no other field can take the focus, it stays
      // where it is.
      if (!target || !target->gameObject().activeInHierarchy()) continue;
      fields[i]->DeactivateInputField();
      target->ActivateInputField();
      return;
    }
    return;
  }
}

}  // namespace zv
