#include "multiplayer/race/NetworkPlayer.h"

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

void NetworkPlayer::Awake() {
  if (!playerMovement) playerMovement = GetComponent<PlayerMovement>();
  if (auto* view = GetComponent<NetworkView>()) OriginalOwner = view->OwnerActorNr();
}

bool NetworkPlayer::IsOwner() const {
  auto* view = GetComponent<NetworkView>();
  return !view || view->IsMine();
}

void NetworkPlayer::Start() {
  if (auto* rooms = world().GetSystem<RoomService>()) {
    rooms->SetSendRate(20);
    rooms->SetSerializationRate(20);
  }
  if (!IsOwner()) return;
  if (GameObject* refs = world().Find("References"))
    if (auto* mr = refs->GetComponent<MainReferences>()) mr->NP = this;
  SendEverything = true;
  StartRoutine("StartLoop", StartLoopLater());
}

Routine NetworkPlayer::StartLoopLater() {
  co_await WaitForSecondsRealtime(0.1);
  RestartRoutine("SendLoop", SendLoop(true));
}

Routine NetworkPlayer::SendLoop(bool newInput) {
  ++SendLoopStarts;
  auto* rooms = world().GetSystem<RoomService>();
  // Offline there is nobody to tell; online replication is not built yet either.
  if (!rooms || rooms->OfflineMode() || !rooms->InRoom()) co_return;
  SendEverything = false;
  co_return;
}

void NetworkPlayer::Move(float InputMoveSpeed, bool InputCrouch, bool InputJump) {
  if (InputMoveSpeed != LastSentInputMoveSpeed || InputCrouch != LastSentCrouch ||
      InputJump != LastSentJump) {
    LastSentInputMoveSpeed = InputMoveSpeed;
    LastSentCrouch = InputCrouch;
    LastSentJump = InputJump;
    OwnMovementHappened = false;
    RestartRoutine("SendLoop", SendLoop(true));
  }
  InputMoveSpeedInUse = InputMoveSpeed;
  InputCrouchInUse = InputCrouch;
  InputJumpInUse = InputJump;
  OwnMovementHappened = true;
  if (playerMovement) playerMovement->Move(InputMoveSpeedInUse, InputCrouchInUse, InputJumpInUse);
}

}  // namespace zv
