/*
 * Replicates one character's movement between the clients of a room. On the owning client Move
 * records changed input in the LastSent fields and restarts SendLoop, whose first pass sends that
 * input through SendInput and whose later passes send the body's measured state through SendState.
 * Both senders update the same LastSent and LastPosition fields, which decide whether the next
 * send is needed. On other clients the room listener set up in Awake decodes the owner's messages
 * and passes them to the receiving methods, which keep the statistics and platform parent and
 * leave the motion to NetworkSync.
 */
#include "multiplayer/race/NetworkPlayer.h"

#include <cmath>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/NetworkSync.h"
#include "platform/NetworkView.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "world/HazardRegistry.h"
#include "world/movingPlatform.h"

namespace zv {

void NetworkPlayer::Awake() {
  if (!playerMovement) playerMovement = GetComponent<PlayerMovement>();
  if (!sync) sync = GetComponent<NetworkSync>();
  if (auto* view = GetComponent<NetworkView>()) OriginalOwner = view->OwnerActorNr();
  if (auto* rooms = world().GetSystem<RoomService>())
    listener_ = rooms->AddEventListener(this, [this](const RoomEvent& e) {
      // The owner is looked up for each event, so a change of ownership takes effect without
      // registering again. Sender 0 is refused because Owner returns 0 when there is no view, and
      // the two would otherwise match.
      if (e.sender == 0 || e.sender != Owner() || IsOwner()) return;
      if (e.code == net::MovementState::Code) {
        // A payload that does not decode into a message is dropped.
        if (auto m = net::MovementState::FromPayload(e.content)) OnMovementState(*m);
      } else if (e.code == net::MovementInput::Code) {
        if (auto m = net::MovementInput::FromPayload(e.content)) OnMovementInput(*m);
      }
    });
}

void NetworkPlayer::OnDestroy() {
  // The listener captures this, so it must be gone before the component is. Zeroing the handle
  // keeps a second call from removing it twice.
  if (auto* rooms = world().GetSystem<RoomService>(); rooms && listener_) rooms->RemoveEventListener(listener_);
  listener_ = 0;
}

bool NetworkPlayer::IsOwner() const {
  auto* view = GetComponent<NetworkView>();
  // Without a view the character counts as local, so it is driven by this client's input.
  return !view || view->IsMine();
}

int NetworkPlayer::Owner() const {
  auto* view = GetComponent<NetworkView>();
  return view ? view->OwnerActorNr() : 0;
}

MainReferences* NetworkPlayer::Hub() const {
  GameObject* refs = world().Find("References");
  return refs ? refs->GetComponent<MainReferences>() : nullptr;
}

void NetworkPlayer::Start() {
  if (auto* rooms = world().GetSystem<RoomService>()) {
    rooms->SetSendRate(20);
    rooms->SetSerializationRate(20);
  }
  // Started on every client, before the owner check: the routine tests ownership at each sample,
  // so it begins measuring if this client becomes the owner later.
  StartRoutine("Ping", PingSampler());
  if (!IsOwner()) return;
  if (MainReferences* mr = Hub()) mr->NP = this;
  // Forces the first SendInput to go out even if nothing differs from the default field values.
  SendEverything = true;
  StartRoutine("StartLoop", StartLoopLater());
  StartRoutine("MessageStats", MessageStats());
}

double NetworkPlayer::GetWaitTime() const {
  // Prefers the race's own clock, then the server time, then local time when there is no room
  // service.
  if (MainReferences* mr = Hub())
    if (mr->IG) return mr->IG->GetWaitTime();
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

Routine NetworkPlayer::StartLoopLater() {
  co_await WaitForSecondsRealtime(0.1);
  RestartSendLoop();
}

void NetworkPlayer::RestartSendLoop() {
  // Move measures its restart cap from this stamp, so restarts made by other callers delay the
  // next one too.
  lastRestart_ = world().time().realtimeSinceStartup;
  pendingRestart_ = false;
  ++SendLoopStarts;
  RestartRoutine("SendLoop", SendLoop(true));
}

Routine NetworkPlayer::PingSampler() {
  for (;;) {
    co_await WaitForSecondsRealtime(kPingSampleSeconds);
    // On other clients PingR and ResentCommands come from the owner's messages, and sampling here
    // would overwrite them.
    if (!IsOwner()) continue;
    auto* rooms = world().GetSystem<RoomService>();
    if (!rooms || rooms->OfflineMode()) continue;
    PingR = rooms->RoundTripTime();
    const int total = rooms->ResentReliableCommands();
    // The service reports a running total, so the difference from the last sample is kept: 12
    // after 9 gives 3. A total that has dropped, as after a counter reset, gives 0 instead of a
    // negative number.
    ResentCommands = std::max(0, total - ResentCommandsL);
    ResentCommandsL = total;
  }
}

Routine NetworkPlayer::MessageStats() {
  for (;;) {
    co_await WaitForSecondsRealtime(1);
    MainReferences* mr = Hub();
    auto* rooms = world().GetSystem<RoomService>();
    if (!mr || !rooms || rooms->OfflineMode()) continue;
    const double since = world().time().time - (mr->IG ? mr->IG->StartLocalTimeInRoom : 0);
    // Average since the race's local start, rounded down: 450 messages in 30 seconds show as 15.
    // The check avoids dividing by zero at the very start.
    const int global = since > 0 ? int(MsgGlobal / since) : 0;
    if (mr->FPSText)
      if (auto* t = mr->FPSText->GetComponent<Text>())
        t->text = "Msg/s: " + std::to_string(MsgLastSecond) + " global: " + std::to_string(global);
    MsgLastSecond = 0;
  }
}

// ------------------------------------------------------------------ sending

bool NetworkPlayer::SendInput() {
  auto* rooms = world().GetSystem<RoomService>();
  PlayerMovement* pm = playerMovement.Get();
  Rigidbody2D* body = pm ? pm->rigid.Get() : nullptr;
  // Returns before SendEverything is cleared, so a forced send stays pending until the body
  // exists.
  if (!rooms || !pm || !body) return false;
  const double t = GetWaitTime();
  const float s = LastSentInputMoveSpeed;
  const bool j = LastSentJump;
  bool c = LastSentCrouch;
  PlayerReferences* refs = GetComponent<PlayerReferences>();
  Animator* anim = refs ? refs->AnmPlayerCurrent.Get() : nullptr;
  if (anim) {
    // The animator can hold the crouch after the button is released, so either source counts, and
    // the result is written back to the controller.
    c = anim->GetBool("Crouch") || c;
    pm->crouch = c;
  }
  // Built from the input instead of the measured body, so a new direction or jump is sent before
  // physics has acted on it. An input of 0.4 gives a horizontal velocity of 1.
  const Vector2 vel{s * 2.5f, j ? pm->m_JumpForce : body->velocity().y};
  const Vector2 pos = transform().localPosition().XY();
  const bool facing = pm->m_FacingRight;
  const float dvx = vel.x - LastVelocitySent.x, dvy = vel.y - LastVelocitySent.y;
  const float dpx = pos.x - LastPosSent.x, dpy = pos.y - LastPosSent.y;
  const bool hang = anim && anim->GetBool("Hang");
  // The velocity test compares squares: 1e-10 means a change of 0.00001. Position must move more
  // than 0.2 to count by itself.
  const bool send = SendEverything || facing != CurrentFacingRight || dvx * dvx + dvy * dvy >= 1e-10f ||
                    std::sqrt(dpx * dpx + dpy * dpy) > 0.2f || c != InputCrouchInUse || j != InputJumpInUse ||
                    hang || ShouldAddToThisPlatform != 0 || std::fabs(s - InputMoveSpeedInUse) > 0.3f;
  if (SendEverything || ShouldAddToThisPlatform != 0) net::Raise(*rooms, net::InputStartTime{t});
  bool sent = false;
  if (send && !DontSendMovement) {
    MovementLastSendTime = rooms->ServerTime();
    CurrentFacingRight = facing;
    net::MovementInput m;
    m.time = GetWaitTime();
    m.velocityX = vel.x;
    m.velocityY = vel.y;
    m.localX = pos.x;
    m.localY = pos.y;
    m.jump = j;
    m.positionDelta = sync ? sync->localPositionDelta : Vector3{};
    m.input = net::InputToByte(pm->movespeed);
    m.platformChange = ShouldAddToThisPlatform;
    // The direction of travel wins over the drawn facing, which is used only at zero horizontal
    // velocity.
    m.facingRight = vel.x > 0 ? true : vel.x < 0 ? false : facing;
    net::Raise(*rooms, m, m.Reliable(c));
    // A platform change is sent once. While DontSendMovement is set this line is not reached, so
    // the change stays pending.
    ShouldAddToThisPlatform = 0;
    SendOncePer10 = 0;
    LastPosSent = pos;
    LastVelocitySent = vel;
    LastPositionNonInputSend = transform().position();
    sent = true;
  }
  SendEverything = false;
  return sent;
}

void NetworkPlayer::SendState() {
  auto* rooms = world().GetSystem<RoomService>();
  PlayerMovement* pm = playerMovement.Get();
  Rigidbody2D* body = pm ? pm->rigid.Get() : nullptr;
  if (!rooms || !pm || !body) return;
  SendOncePer10 = 0;
  const Vector2 vel = body->velocity();
  const Vector3 pos = transform().localPosition();
  net::MovementState m;
  m.time = rooms->ServerTime();
  m.velocityX = vel.x;
  m.velocityY = vel.y;
  m.localX = pos.x;
  m.localY = pos.y;
  m.positionDelta = sync ? sync->localPositionDelta : Vector3{};
  m.input = net::InputToByte(pm->movespeed);
  m.facingRight = pm->m_FacingRight;
  if (MainReferences* mr = Hub())
    if (mr->scoreManager) m.emeralds = mr->scoreManager->emeraldRun;
  m.ping = PingR;
  m.resentCommands = ResentCommands;
  net::Raise(*rooms, m);
  CurrentFacingRight = m.facingRight;
  // Move compares the next input with this value, so it has to follow what was last sent.
  LastSentInputMoveSpeed = pm->movespeed;
  LastPosSent = pos.XY();
  LastVelocitySent = vel;
  LastPositionNonInputSend = transform().position();
  MovementLastSendTime = m.time;
}

Routine NetworkPlayer::SendLoop(bool newInput) {
  for (;;) {
    auto* rooms = world().GetSystem<RoomService>();
    // Offline there is nobody to tell.
    if (!rooms || rooms->OfflineMode() || !rooms->InRoom()) co_return;
    if (newInput) {
      SendInput();
    } else {
      const Vector3 p = transform().position();
      auto r2 = [](float v) { return std::round(v * 100) / 100; };
      // Compares world positions in hundredths, so 1.234 and 1.231 count as rest, while standing
      // on a moving platform does not.
      const bool rest = r2(p.x) == r2(LastPositionNonInputSend.x) && r2(p.y) == r2(LastPositionNonInputSend.y);
      // Rest is still reported now and then: after ten skips of 0.02 seconds, about 0.2 seconds, a
      // state is sent and SendState resets the counter.
      if (rest && SendOncePer10 < kMaxSkips) {
        ++SendOncePer10;
        co_await WaitForSeconds(0.02);
        continue;
      }
      if (!DontSendMovement) SendState();
    }
    // Flushes at once, because this loop runs at SendRate, 40 by default, and the room's own rates
    // are set to 20 in Start.
    rooms->SendAllOutgoingCommands();
    ++MsgLastSecond;
    ++MsgGlobal;
    co_await WaitForSecondsRealtime(1.0 / std::max(1, SendRate));
    while (!OwnMovementHappened) co_await NextFrame();
    newInput = false;
  }
}

void NetworkPlayer::Move(float InputMoveSpeed, bool InputCrouch, bool InputJump) {
  // What travels is the input byte: an analog stick wobbling within a tenth is no new input.
  if (net::InputToByte(InputMoveSpeed) != net::InputToByte(LastSentInputMoveSpeed) || InputCrouch != LastSentCrouch ||
      InputJump != LastSentJump) {
    LastSentInputMoveSpeed = InputMoveSpeed;
    LastSentCrouch = InputCrouch;
    LastSentJump = InputJump;
    OwnMovementHappened = false;
    // The flag outlives this call. At a SendRate of 40, a change 10 ms after a restart waits until
    // the first Move at least 25 ms after it, which then sends the latest values.
    pendingRestart_ = true;
  }
  // Restarts are capped at SendRate: the room server drops a client that floods it.
  if (pendingRestart_ &&
      (lastRestart_ < 0 || world().time().realtimeSinceStartup - lastRestart_ >= 1.0 / std::max(1, SendRate)))
    RestartSendLoop();
  // Updated after the restart because SendInput compares the new input with these values to find a
  // change.
  InputMoveSpeedInUse = InputMoveSpeed;
  InputCrouchInUse = InputCrouch;
  InputJumpInUse = InputJump;
  OwnMovementHappened = true;
  if (playerMovement) playerMovement->Move(InputMoveSpeedInUse, InputCrouchInUse, InputJumpInUse);
}

// ------------------------------------------------------------------ receiving

void NetworkPlayer::OnMovementState(const net::MovementState& m) {
  LastMovementReceived = m.time;
  PingR = m.ping;
  ResentCommands = m.resentCommands;
  if (MainReferences* mr = Hub())
    if (auto* refs = GetComponent<PlayerReferences>(); refs && refs->ThisID >= 1 &&
                                                     size_t(refs->ThisID) <= mr->playerProfiles.size())
      mr->playerProfiles[size_t(refs->ThisID - 1)].EmeraldsCollected = m.emeralds / 8;
  if (sync) sync->OnMovementState(m);
}

void NetworkPlayer::OnMovementInput(const net::MovementInput& m) {
  // An input that arrives late must not move this time backwards.
  LastMovementReceived = std::max(LastMovementReceived, m.time);
  // 0 means no change, 1 leaves the platform, and from 2 up the value is the platform's index plus
  // 2, so 5 selects index 3. An unknown or inactive platform leaves the parent as it is.
  if (m.platformChange == 1) {
    transform().SetParent(nullptr);
  } else if (m.platformChange >= 2) {
    const size_t id = size_t(m.platformChange - 2);
    const auto& platforms = HazardRegistry::Of(world()).ParentMovingPlatforms;
    if (id < platforms.size())
      if (movingPlatform* p = platforms[id].Get(); p && p->gameObject().activeInHierarchy())
        transform().SetParent(&p->transform());
  }
  // Runs after the parent is set, because NetworkSync treats a parented character differently.
  if (sync) sync->OnMovementInput(m);
}

}  // namespace zv
