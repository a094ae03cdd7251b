/*
 * Carries a thrown bomb from flight to blast. A collision with the level, or a fall below y = -8,
 * freezes it in Land; the owning client then raises an ImpulseExplode message holding the blast
 * time, and OnRoomEvent places the bomb and starts Explode, which waits for that time. Exploded is
 * set on landing, not at the blast, and from then on the trigger stuns the local dinosaur.
 */
#include "character/impulse.h"

#include <algorithm>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/InGameNetwork.h"
#include "platform/World.h"
#include "world/HazardRegistry.h"
#include "world/movingPlatform.h"

namespace zv {

namespace {
// What a bomb may land on: the level's ground and its moving platforms.
bool IsMovingPlatform(const GameObject* o) {
  return o && (o->CompareTag("LevelPart_moving") || o->name() == "MovingPlatform");
}
bool IsLevel(const Contact2D& c) {
  for (std::string_view t : {"Level", "Platforms"})
    if (c.tag() == t || c.rootTag() == t) return true;
  return IsMovingPlatform(c.gameObject) || c.rootTag() == "LevelPart_moving";
}
}  // namespace

// Uses the world's own clock when there is no RoomService, so the wait in Explode still ends.
double impulse::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

void impulse::Start() {
  if (!rigid) rigid = GetComponent<Rigidbody2D>();
  if (!sprite) sprite = gameObject().GetComponentInChildren<SpriteRenderer>();
  // OnCollisionEnter2D ignores contacts while this collider is off, so the bomb cannot land before
  // EnableSolid has run.
  if (circleNonTrigger) circleNonTrigger->SetEnabled(false);
  StartRoutine("EnableSolid", EnableSolid());
}

// Only after it has left the thrower's body.
Routine impulse::EnableSolid() {
  co_await WaitForSecondsRealtime(0.35);
  if (circleNonTrigger) circleNonTrigger->SetEnabled(true);
}

void impulse::OnEnable() {
  if (RoomService* r = world().GetSystem<RoomService>())
    listener_ = r->AddEventListener(this, [this](const RoomEvent& e) { OnRoomEvent(e); });
}

void impulse::OnDisable() {
  // The listener captures a bare this, so it must be removed before the component goes away.
  if (RoomService* r = world().GetSystem<RoomService>(); r && listener_) r->RemoveEventListener(listener_);
  listener_ = 0;
}

void impulse::Land(GameObject* platform) {
  // Parented before localPosition is read below, so the position sent is relative to the platform,
  // however far that has moved.
  if (platform) transform().SetParent(&platform->transform());
  if (rigid) {
    rigid->SetVelocity({0, 0});
    rigid->SetBodyType(RigidbodyType2D::Kinematic);
  }
  Exploded = true;
  // On other clients the copy only freezes here and waits for the owner's message.
  if (!IsMine) return;
  net::ImpulseExplode m;
  m.time = ServerTime() + 0.6;
  const Vector3 lp = transform().localPosition();
  m.localPosition = {lp.x, lp.y};
  // -1 stands for no platform; a bomb on the third listed platform sends 2.
  m.platformId = -1;
  if (platform) {
    // The platforms are numbered as the level's parts build them, alike on every client.
    const auto& list = HazardRegistry::Of(world()).ParentMovingPlatforms;
    auto it = std::find_if(list.begin(), list.end(), [&](const Ref<movingPlatform>& r) { return r && &r->gameObject() == platform; });
    if (it != list.end()) m.platformId = int32_t(it - list.begin());
  }
  m.ownerThisID = ImpulseOwner ? ImpulseOwner->ThisID : 0;
  RoomService* rooms = world().GetSystem<RoomService>();
  // Without a room, or when raising fails, the same message goes straight to the own handler, so
  // the blast still comes.
  if (!rooms || !net::Raise(*rooms, m)) {
    RoomEvent local;
    local.code = net::ImpulseExplode::Code;
    local.content = m.ToPayload();
    OnRoomEvent(local);
  }
}

void impulse::OnCollisionEnter2D(const Contact2D& contact) {
  if (Exploded || !circleNonTrigger || !circleNonTrigger->enabled() || !IsLevel(contact)) return;
  // The touched object if it is a moving platform, else its tagged root; plain ground gives null.
  GameObject* platform = IsMovingPlatform(contact.gameObject) ? contact.gameObject
                         : (contact.rootObject && contact.rootObject->CompareTag("LevelPart_moving"))
                             ? contact.rootObject
                             : nullptr;
  Land(platform);
}

void impulse::Update() {
  if (!Exploded && transform().position().y < -8) Land(nullptr);
}

void impulse::OnRoomEvent(const RoomEvent& e) {
  if (e.code != net::ImpulseExplode::Code) return;
  auto m = net::ImpulseExplode::FromPayload(e.content);
  if (!m || !ImpulseOwner || m->ownerThisID != ImpulseOwner->ThisID) return;
  WaitUntilExplode = m->time;
  const auto& platforms = HazardRegistry::Of(world()).ParentMovingPlatforms;
  // The sign is tested first, because -1 cast to size_t would be a huge index.
  if (m->platformId >= 0 && size_t(m->platformId) < platforms.size())
    if (movingPlatform* p = platforms[size_t(m->platformId)].Get()) transform().SetParent(&p->transform());
  // Set after the parenting, as x and y are in the platform's space; z stays as it was.
  transform().SetLocalPosition({m->localPosition.x, m->localPosition.y, transform().localPosition().z});
  Exploded = true;
  if (rigid) {
    rigid->SetVelocity({0, 0});
    rigid->SetBodyType(RigidbodyType2D::Kinematic);
  }
  // A repeated message starts no second blast; the running routine reads the new WaitUntilExplode.
  if (!IsRoutineRunning("Explode")) StartRoutine("Explode", Explode());
}

Routine impulse::Explode() {
  while (ServerTime() < WaitUntilExplode) co_await NextFrame();
  if (anm) anm->Play("Explode");
  if (sprite) sprite->SetEnabled(false);
  world().Destroy(&gameObject(), 1.0);
}

void impulse::OnTriggerEnter2D(const Contact2D& contact) {
  if (!Exploded || !contact.gameObject || !mr) return;
  if (!contact.CompareTag("Player") && !contact.CompareTag("PlayerDino")) return;
  if (!mr->IsMyDino(&contact.gameObject->transform())) return;
  PlayerMovement* pm = mr->playerMovement.Get();
  PlayerReferences* refs = mr->playerReferences.Get();
  if (!pm || !refs) return;
  pm->Stunned = true;
  // The timer runs on the character: the bomb is gone a second after its blast.
  refs->RestartRoutine("WaitForStunned", WaitForStunned(pm));
}

// Static, with its own Ref, so it needs nothing from the bomb. Touches at 0 s and 1 s end the stun
// at 2.8 s, since the second restarts the timer.
Routine impulse::WaitForStunned(Ref<PlayerMovement> pm) {
  co_await WaitForSecondsRealtime(kStunSeconds);
  if (pm) pm->Stunned = false;
}

}  // namespace zv
