/*
 * Switches the animator off on enabling, then back on after 0.01 to 0.7 random seconds.
 */
#include "world/VineAnmWait.h"

#include "platform/World.h"

namespace zv {

void VineAnmWait::OnEnable() {
  if (anm) anm->SetEnabled(false);
  RestartRoutine("Wait", Wait());
}

Routine VineAnmWait::Wait() {
  co_await WaitForSeconds(world().random().Range(0.01f, 0.7f));
  if (anm) anm->SetEnabled(true);
}

}  // namespace zv
