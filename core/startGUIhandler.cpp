#include "core/startGUIhandler.h"

#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "platform/World.h"

namespace zv {

void startGUIhandler::OnEnable() {
  KeyValueStore& store = world().store();
  const int bank = store.GetInt(keys::emeraldTotal, 0);
  // A negative balance (which the wallet never stores) leaves the hints as the scene has them.
  if (bank >= 0)
    for (auto* hint : {Slidetext.Get(), Taptext.Get()})
      if (hint) hint->SetActive(bank == 0);
  if (store.GetInt(keys::DidJumpHold, 0) != 0 && JumpHoldText) JumpHoldText->SetActive(false);
  jumpHoldShown_ = 0;
}

void startGUIhandler::Update() {
  GameObject* hint = JumpHoldText.Get();
  if (!hint || !hint->activeSelf()) return;
  MainReferences* hub = mr.Get();
  if (hub && !hub->GameStarted) return;
  jumpHoldShown_ += world().time().deltaTime;
  if (jumpHoldShown_ >= JumpHoldHintSeconds) hint->SetActive(false);
}

}  // namespace zv
