/*
 * Switches its object off whenever it is enabled on a listed platform; an empty list hides
 * nothing.
 */
#include "frontend/DisableOnPlattform.h"

#include <algorithm>

#include "platform/World.h"

namespace zv {

void DisableOnPlattform::OnEnable() {
  if (std::find(platforms.begin(), platforms.end(), world().app().Platform()) != platforms.end())
    gameObject().SetActive(false);
}

}  // namespace zv
