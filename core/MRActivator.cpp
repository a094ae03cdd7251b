#include "core/MRActivator.h"

#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

void MRActivator::Start() { StartRoutine("Activate", Activate()); }

Routine MRActivator::Activate() {
  co_await WaitForSeconds(0.2);
  // Find returns active objects only; the hub's object is active, only the hub waits.
  if (GameObject* refs = world().Find("References"))
    if (auto* hub = refs->GetComponent<MainReferences>()) hub->SetEnabled(true);
  co_await WaitForSeconds(1);
  world().store().Save();
}

}  // namespace zv
