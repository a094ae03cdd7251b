#pragma once
// The owner side of movement replication. On the owner's client the controller hands it the input
// every frame; it applies the input through the controller and runs the send loop: MovementInput
// at once on a change of the input that travels (reliable on jump, crouch or a platform change),
// else MovementState at SendRate per second, skipped while the character rests. On the other
// clients it takes the owner's emeralds, ping, resends and platform from the messages and hands
// the movement to NetworkSync.
#include "multiplayer/NetworkMessages.h"
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;
class NetworkSync;
class PlayerMovement;
class PlayerReferences;

class NetworkPlayer : public Component {
 public:
  static constexpr double kPingSampleSeconds = 1.2;
  static constexpr int kMaxSkips = 10;

  int SendRate = 40;
  float LastSentInputMoveSpeed = 0;
  bool LastSentCrouch = false, LastSentJump = false;
  float InputMoveSpeedInUse = 0;
  bool InputCrouchInUse = false, InputJumpInUse = false;
  bool OwnMovementHappened = false;
  Vector2 LastPosSent, LastVelocitySent;
  bool CurrentFacingRight = true;
  Vector3 LastPositionNonInputSend;
  double MovementLastSendTime = 0;
  bool SendEverything = false;
  int16_t ShouldAddToThisPlatform = 0;
  bool DontSendMovement = false;
  int SendOncePer10 = 0;
  int PingR = 100;
  int ResentCommands = 0, ResentCommandsL = 0;
  int MsgLastSecond = 0, MsgGlobal = 0;
  double LastMovementReceived = 0;
  int OriginalOwner = 0;
  int SendLoopStarts = 0;  // how often the loop was (re)started with new input
  Ref<PlayerMovement> playerMovement;
  Ref<NetworkSync> sync;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;
  // The owner's input of this frame; applies it through the controller's Move.
  void Move(float InputMoveSpeed, bool InputCrouch, bool InputJump);
  double GetWaitTime() const;
  // Restarts the send loop with new input (moving platforms, a changed input).
  void RestartSendLoop();

  // The receiving side, for messages whose sender owns this character.
  void OnMovementState(const net::MovementState& m);
  void OnMovementInput(const net::MovementInput& m);

 private:
  bool IsOwner() const;
  int Owner() const;
  MainReferences* Hub() const;
  Routine SendLoop(bool newInput);
  Routine StartLoopLater();
  Routine PingSampler();
  Routine MessageStats();
  bool SendInput();
  void SendState();
  double lastRestart_ = -1;
  bool pendingRestart_ = false;  // a changed input waits for the restart cap
  uint64_t listener_ = 0;
};

}  // namespace zv
