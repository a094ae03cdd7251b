/*
 * The check runs at every enabling, so a panel shown again is hidden again.
 */
#include "frontend/DisablePanelOnPC.h"

#include "platform/World.h"

namespace zv {

void DisablePanelOnPC::OnEnable() {
  PlatformKind p = world().app().Platform();
  if (p == PlatformKind::Windows || p == PlatformKind::Linux) gameObject().SetActive(false);
}

}  // namespace zv
