#pragma once
// The receiver side of movement replication: on the clients that do not own a character it turns
// the owner's MovementState and MovementInput into the body's velocity, facing and animation, and
// corrects the drawn position toward where the owner has it (a snap when far off, a hard correction,
// a velocity nudge when close, else interpolation of the buffered states at now - 0.2 s). On every
// client it measures the character's position change of the last frame.
#include <array>
#include <cstddef>
#include <optional>

#include "multiplayer/NetworkMessages.h"
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"

namespace zv {

class NetworkPlayer;
class PlayerMovement;
class PlayerReferences;

// The received states, newest first. A state older than the newest one held is refused (a late
// reliable resend would otherwise pull the character back), so the buffer stays sorted by time.
class ProxyBuffer {
 public:
  static constexpr size_t kCapacity = 20;
  struct State {
    double time = 0;
    Vector3 position;
    Vector3 velocity;
  };

  // False when the state is older than the newest held.
  bool Push(const State& s);
  size_t Count() const { return count_; }
  const State& operator[](size_t i) const { return states_[i]; }
  State& Newest() { return states_[0]; }
  // Where the character should be drawn at time t: between the two states around t, or the
  // newest advanced by its velocity when t is past it, at most `extrapolationLimit` seconds;
  // nothing when t is further past the newest state (or nothing is held).
  std::optional<Vector3> Sample(double t, double extrapolationLimit) const;
  void Clear() { count_ = 0; }

 private:
  std::array<State, kCapacity> states_{};
  size_t count_ = 0;
};

class NetworkSync : public Component {
 public:
  double interpolationBackTime = 0.2;
  double extrapolationLimit = 0.5;
  static constexpr double kCorrectionsAfter = 1.2;  // seconds after creation
  static constexpr float kSnapDistance = 5;
  float MinLerpDistance = 1.5f;
  float MinLerpDistanceVel0 = 0.5f, MinLerpDistanceVelB = 2, MinVelChange = 0.2f;
  float MaxYOnStillDiff = 0.5f;
  float MinVelToCorrect = 3;
  bool posNeverChanged = true;
  bool WaitUntilStart = true;
  ProxyBuffer proxyStates;
  Vector3 localPositionDelta;
  Vector2 LastReceivedPos, LastReceivedVel;
  bool lastreceivedjump = false;
  float lastreceivedmovespeed = 0;
  bool LastFacingRight = true;
  bool LastReceivedWasInput = false;
  bool received = false;  // any state arrived
  double StartTime = 0;
  double LastInputJumpTime = -10;
  bool justjumped = false;
  Ref<PlayerMovement> movement;
  Ref<PlayerReferences> refs;
  Ref<NetworkPlayer> networkPlayer;

  void Awake() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;

  void OnMovementState(const net::MovementState& m);
  void OnMovementInput(const net::MovementInput& m);

 private:
  void Receive(bool input, double time, Vector2 vel, Vector2 pos, Vector3 delta, uint8_t inputByte,
               bool facingRight, bool jump);
  void Correct();
  void Face(bool right);
  bool IsMine() const;
  double Now() const;
  Routine WaitUntilStartIE();
  Routine JustJumpedIE();
  Vector3 lastPosition_;
  bool haveLastPosition_ = false;
};

}  // namespace zv
