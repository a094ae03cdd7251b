#pragma once
// Stand-in for the owner side of movement replication until the multiplayer subsystem builds it:
// the controller hands it the input every frame and it applies the input in use by calling the
// controller back. Offline nothing is sent, so the send loop ends at once; online sending is not
// built here.
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class PlayerMovement;

class NetworkPlayer : public Component {
 public:
  int SendRate = 40;
  float LastSentInputMoveSpeed = 0;
  bool LastSentCrouch = false, LastSentJump = false;
  float InputMoveSpeedInUse = 0;
  bool InputCrouchInUse = false, InputJumpInUse = false;
  bool OwnMovementHappened = false;
  bool SendEverything = false;
  bool DontSendMovement = false;
  int PingR = 100;
  int ResentCommands = 0;
  double LastMovementReceived = 0;
  int OriginalOwner = 0;
  int SendLoopStarts = 0;  // how often the loop was (re)started with new input
  Ref<PlayerMovement> playerMovement;

  void Awake() override;
  void Start() override;
  // The owner's input of this frame; applies it through the controller's Move.
  void Move(float InputMoveSpeed, bool InputCrouch, bool InputJump);

 private:
  bool IsOwner() const;
  Routine SendLoop(bool newInput);
  Routine StartLoopLater();
};

}  // namespace zv
