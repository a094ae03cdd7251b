#include "frontend/InvokeOnButtonKlick.h"

namespace zv {

void InvokeOnButtonKlick::Update() {
  if (key != KeyCode::None && gameObject().activeInHierarchy() && Input::Of(world()).GetKeyDown(key))
    callbacks.Invoke();
}

}  // namespace zv
