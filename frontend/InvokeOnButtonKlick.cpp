/*
 * Checks the key each frame and holds back while a form has the keyboard or MenuNavigation took
 * that key. KeyCode::None turns the shortcut off.
 */
#include "frontend/InvokeOnButtonKlick.h"

#include "frontend/FormNavigation.h"
#include "frontend/MenuNavigation.h"

namespace zv {

void InvokeOnButtonKlick::Update() {
  if (key != KeyCode::None && gameObject().activeInHierarchy() && Input::Of(world()).GetKeyDown(key) &&
      !FormNavigation::KeyboardBusy(world()) && !MenuNavigation::TookKey(world(), key))
    callbacks.Invoke();
}

}  // namespace zv
