/*
 * Moves the characters this client does not own according to their owners' messages. Receive,
 * reached from both message handlers, applies velocity, facing and animation at once, works out a
 * target position and stores it in the buffer. Update then runs Correct every frame, which picks
 * one way of closing the gap between the drawn position and that target according to its size.
 * Corrections stay off until the first message has arrived and the starting wait is over. All
 * message ages are measured with Now, so sender and receiver must share the server clock.
 */
#include "multiplayer/race/NetworkSync.h"

#include <algorithm>
#include <cmath>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "platform/NetworkView.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

// ------------------------------------------------------------------ the buffer

bool ProxyBuffer::Push(const State& s) {
  // An equal time is accepted, so two neighbours can carry the same time; Sample allows for that.
  if (count_ > 0 && s.time < states_[0].time) return false;
  // Shifts from the back so that no state is overwritten before it is copied. When the buffer is
  // full the start index is the last slot, and the oldest state drops out.
  for (size_t i = std::min(count_, kCapacity - 1); i > 0; --i) states_[i] = states_[i - 1];
  states_[0] = s;
  count_ = std::min(count_ + 1, kCapacity);
  return true;
}

std::optional<Vector3> ProxyBuffer::Sample(double t, double extrapolationLimit) const {
  if (count_ == 0) return std::nullopt;
  const State& newest = states_[0];
  if (newest.time <= t) {
    const double ahead = t - newest.time;
    // Correct asks for 0.2 seconds ago, so with the default limit of 0.5 it gets nothing once the
    // newest state is more than 0.7 seconds old.
    if (ahead > extrapolationLimit) return std::nullopt;
    return newest.position + newest.velocity * float(ahead);
  }
  // The first state not newer than t (or the oldest), and its newer neighbour.
  size_t i = 1;
  while (i < count_ - 1 && states_[i].time > t) ++i;
  // With a single state there is no older neighbour, so this must come before the index is used.
  if (count_ == 1) return newest.position;
  const State& older = states_[i];
  const State& newer = states_[i - 1];
  const double span = newer.time - older.time;
  // Avoids dividing by zero for states with equal times.
  if (span <= 0.0001) return older.position;
  // With states at 10.0, 9.9 and 9.8, a time of 9.85 falls between the last two and gives 0.5. A
  // time before the oldest state clamps to 0 and yields the oldest position.
  const float f = float(std::clamp((t - older.time) / span, 0.0, 1.0));
  const Vector3 a = older.position, b = newer.position;
  return Vector3{Mathf::Lerp(a.x, b.x, f), Mathf::Lerp(a.y, b.y, f), Mathf::Lerp(a.z, b.z, f)};
}

// ------------------------------------------------------------------ the component

void NetworkSync::Awake() {
  if (!movement) movement = GetComponent<PlayerMovement>();
  if (!refs) refs = GetComponent<PlayerReferences>();
  if (!networkPlayer) networkPlayer = GetComponent<NetworkPlayer>();
}

void NetworkSync::Start() { StartRoutine("WaitUntilStart", WaitUntilStartIE()); }

Routine NetworkSync::WaitUntilStartIE() {
  co_await WaitForSecondsRealtime(kCorrectionsAfter);
  // Until this is cleared, messages still set the body's velocity, but Update corrects nothing.
  WaitUntilStart = false;
}

bool NetworkSync::IsMine() const {
  auto* view = GetComponent<NetworkView>();
  return !view || view->IsMine();
}

double NetworkSync::Now() const {
  RoomService* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

void NetworkSync::OnMovementState(const net::MovementState& m) {
  Receive(false, m.time, {m.velocityX, m.velocityY}, {m.localX, m.localY}, m.positionDelta, m.input,
          m.facingRight, false);
}

void NetworkSync::OnMovementInput(const net::MovementInput& m) {
  Receive(true, m.time, {m.velocityX, m.velocityY}, {m.localX, m.localY}, m.positionDelta, m.input,
          m.facingRight, m.jump);
}

void NetworkSync::Face(bool right) {
  PlayerMovement* pm = movement.Get();
  // Flip toggles the facing, so it may be called only when the facing differs.
  if (pm && pm->m_FacingRight != right) pm->Flip();
}

void NetworkSync::Receive(bool input, double time, Vector2 vel, Vector2 pos, Vector3 delta, uint8_t inputByte,
                          bool facingRight, bool jump) {
  if (IsMine()) return;
  // Anything older than the newest accepted message is stale: a late resend must not pull the
  // character back to where it was.
  if (received && time < StartTime) return;
  // The first message is accepted whatever its time, since StartTime has no meaning before it.
  const bool first = !received;
  received = true;
  LastReceivedWasInput = input;
  StartTime = time;
  PlayerMovement* pm = movement.Get();
  if (input) {
    if (pm) pm->crouch = false;  // crouching is not carried
    if (jump && !lastreceivedjump && Now() - LastInputJumpTime > 0.3) LastInputJumpTime = Now();
    // Only inputs change this flag. It stays set until Correct performs the jump or a later input
    // withdraws it, so a frame spent on a snap does not lose the jump.
    lastreceivedjump = jump;
  }
  LastFacingRight = facingRight;
  Face(facingRight);
  const float speed = net::InputFromByte(inputByte);
  lastreceivedmovespeed = speed;
  if (pm) pm->movespeed = speed;
  if (refs)
    for (Animator* a : {refs->AnmPlayerCurrent.Get(), refs->AnmDinoCurrent.Get()})
      if (a) {
        a->SetFloat("Speed", std::fabs(speed));
        a->SetFloat("RealSpeed", speed);
        a->SetBool("IsMoving", speed != 0);
      }
  if (networkPlayer) networkPlayer->LastPosSent = pos;
  Rigidbody2D* body = pm ? pm->rigid.Get() : nullptr;
  // Physics carries the character between messages with this velocity.
  if (body) body->SetVelocity(vel);
  const float frame = float(world().time().deltaTime);
  const bool onPlatform = transform().parent() != nullptr;
  Vector3 change = (input || onPlatform) ? Vector3{vel.x * frame, vel.y * frame, 0} : delta;

  // The owner is dt ahead of this message: advance the target along the velocity unless ground
  // is in the way.
  const double dt = std::max(0.0, Now() - StartTime);
  Vector2 target = pos;
  const Vector2 step{float(vel.x * dt), float(vel.y * dt)};
  const float len = std::sqrt(step.x * step.x + step.y * step.y);
  bool blocked = false;
  // The ray needs a unit direction, so a step of nearly zero length skips it instead of dividing
  // by zero.
  if (len > 1e-6f && pm) {
    const Vector2 at = transform().position().XY();
    blocked = bool(Physics2D::Of(world()).Raycast(at, {step.x / len, step.y / len}, 10.f, pm->m_WhatIsGround));
  }
  if (!blocked) target = {pos.x + step.x, pos.y + step.y};
  LastReceivedPos = target;
  LastReceivedVel = vel;
  proxyStates.Push({StartTime, {target.x, target.y, 1}, change});
  // A copy made after the race began (a late joiner's, a spectator's) starts at the spawn point
  // while its owner is far along: it goes there at once rather than running from the start line
  // until corrections begin.
  if (first && WaitUntilStart) {
    const Vector3 at = transform().position();
    const float dx = target.x - at.x, dy = target.y - at.y;
    if (std::sqrt(dx * dx + dy * dy) > kSnapDistance) {
      transform().SetPosition({target.x, target.y, at.z});
      // The stopped routine can no longer clear the flag, so it is cleared here.
      StopRoutine("WaitUntilStart");
      WaitUntilStart = false;
    }
  }
}

void NetworkSync::Update() {
  if (IsMine() || !received || WaitUntilStart) return;
  Correct();
}

void NetworkSync::Correct() {
  PlayerMovement* pm = movement.Get();
  Rigidbody2D* body = pm ? pm->rigid.Get() : nullptr;
  if (!body) return;
  const Vector2 at = transform().position().XY();
  const Vector2 off{LastReceivedPos.x - at.x, LastReceivedPos.y - at.y};
  const float dist = std::sqrt(off.x * off.x + off.y * off.y);
  auto place = [&](Vector2 p) {
    const Vector3 cur = transform().position();
    transform().SetPosition({p.x, p.y, cur.z});
  };
  if (dist > kSnapDistance) {
    place(LastReceivedPos);
    return;
  }
  const Vector2 v = body->velocity();
  // A nearly still body gets the tight tolerance of 0.5, a moving one 2, since its target is
  // always shifting.
  MinLerpDistance = std::sqrt(v.x * v.x + v.y * v.y) < MinVelChange ? MinLerpDistanceVel0 : MinLerpDistanceVelB;
  const bool grounded = pm->m_Grounded;
  // Hard correction applies to the first correction, to more than 4 units in the air or 2.5 on the
  // ground, and to an owner who is nearly still at a different height.
  if (posNeverChanged || dist > 4 || (dist > 2.5f && grounded) ||
      (LastReceivedVel.y == 0 && std::fabs(LastReceivedVel.x) < 1 && std::fabs(off.y) > MaxYOnStillDiff)) {
    // Covers the whole offset in any frame of 10 ms or longer; a 5 ms frame covers half.
    const float f = std::clamp(float(world().time().deltaTime) * 100, 0.f, 1.f);
    place({at.x + off.x * f, at.y + off.y * f});
    body->SetVelocity(LastReceivedVel);
    posNeverChanged = false;
    Face(LastFacingRight);
    return;
  }
  Face(LastFacingRight);
  if (lastreceivedjump && !justjumped) {
    if (refs)
      for (Animator* a : {refs->AnmPlayerCurrent.Get(), refs->AnmDinoCurrent.Get()})
        if (a) a->SetBool("IsJumping", true);
    body->SetVelocity({body->velocity().x, pm->m_JumpForce});
    // Consumes the jump so that one message gives one impulse; justjumped blocks another for 0.2
    // seconds.
    lastreceivedjump = false;
    justjumped = true;
    RestartRoutine("JustJumped", JustJumpedIE());
  }
  const bool onPlatform = transform().parent() != nullptr;
  // Only the horizontal part is imposed, leaving the vertical to local gravity and the jump above.
  if (LastReceivedWasInput || onPlatform) body->SetVelocity({LastReceivedVel.x, body->velocity().y});
  const Vector2 bv = body->velocity();
  if (lastreceivedmovespeed == 0 && std::fabs(bv.x) < 0.3f && std::fabs(bv.y) < 0.3f && grounded) {
    // Close enough at rest: stopping here avoids visible sliding over less than half a unit.
    if (dist < 0.5f) {
      body->SetVelocity({0, bv.y});
      return;
    }
    if (dist < MinLerpDistance) {
      // Eases by a share of the gap: a 60 Hz frame covers about 15 percent of it.
      const float f = std::clamp(float(world().time().deltaTime) * 9, 0.f, 1.f);
      place({at.x + off.x * f, at.y + off.y * f});
    }
  }
  if (dist < MinLerpDistance) {
    // Slow bodies drift toward the target by velocity; at 3 or more on either axis the body is
    // left to its own motion.
    if (std::fabs(bv.x) < MinVelToCorrect && std::fabs(bv.y) < MinVelToCorrect)
      body->SetVelocity({bv.x + off.x, bv.y + off.y});
    return;
  }
  // Without a sample the position stays with the physics body.
  if (auto p = proxyStates.Sample(Now() - interpolationBackTime, extrapolationLimit)) place({p->x, p->y});
}

Routine NetworkSync::JustJumpedIE() {
  co_await WaitForSecondsRealtime(0.2);
  justjumped = false;
  lastreceivedjump = false;
  if (refs)
    for (Animator* a : {refs->AnmPlayerCurrent.Get(), refs->AnmDinoCurrent.Get()})
      if (a) a->SetBool("IsJumping", false);
}

void NetworkSync::LateUpdate() {
  const Vector3 p = transform().position();
  // Measured from the world position despite the name, and zero in the first frame, when there is
  // no earlier position. NetworkPlayer sends it with its messages.
  localPositionDelta = haveLastPosition_ ? p - lastPosition_ : Vector3{};
  lastPosition_ = p;
  haveLastPosition_ = true;
}

}  // namespace zv
