#include "frontend/InvokeOnButtonKlick.h"

#include "frontend/FormNavigation.h"

namespace zv {

void InvokeOnButtonKlick::Update() {
  if (key != KeyCode::None && gameObject().activeInHierarchy() && Input::Of(world()).GetKeyDown(key) &&
      !FormNavigation::KeyboardBusy(world()))
    callbacks.Invoke();
}

}  // namespace zv
