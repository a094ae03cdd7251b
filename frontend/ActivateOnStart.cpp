/*
 * Switches the target object on once at start; an unset target is skipped.
 */
#include "frontend/ActivateOnStart.h"

namespace zv {

void ActivateOnStart::Start() {
  if (target) target->SetActive(true);
}

}  // namespace zv
