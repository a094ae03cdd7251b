/*
 * Only ever activates the target; on other platforms its state stays untouched.
 */
#include "frontend/ShowOnAndroid.h"

#include "platform/World.h"

namespace zv {

void ShowOnAndroid::OnEnable() {
  if (target && world().app().Platform() == PlatformKind::Android) target->SetActive(true);
}

}  // namespace zv
