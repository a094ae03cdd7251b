/*
 * Moves a platform between two points as a function of time and parents the local player to it
 * during contact. In a race SetBack refreshes TimeToLast at the end of each frame and FixedUpdate
 * reads it; otherwise FixedUpdate sums its own steps. The index taken in Awake identifies the
 * platform in the messages sent on boarding.
 */
#include "world/movingPlatform.h"

#include "core/MainReferences.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "world/HazardRegistry.h"

namespace zv {

float movingPlatform::Fraction(float t, float speed, float timeScale) {
  // At time scale 1 and speed 0.5, t = 3 gives 1.5, which folds back to 0.5: halfway on the
  // return. A smaller scale turns the platform before it reaches B.
  return Mathf::Clamp01(Mathf::PingPong(t * speed, timeScale));
}

double movingPlatform::MatchStartTime() const { return mr && mr->IG ? mr->IG->GameStartTimeR : 0; }
bool movingPlatform::Race() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms && !rooms->OfflineMode();
}

void movingPlatform::Awake() {
  if (!mr)
    if (GameObject* r = world().Find("References")) mr = r->GetComponent<MainReferences>();
  auto& list = HazardRegistry::Of(world()).ParentMovingPlatforms;
  index_ = static_cast<int>(list.size());
  list.emplace_back(this);
}

void movingPlatform::OnEnable() { RestartRoutine("SetBack", SetBack()); }

// A start time of 0 means not started or no references yet, so TimeToLast stays put until then.
Routine movingPlatform::SetBack() {
  while (MatchStartTime() == 0) co_await NextFrame();
  for (;;) {
    co_await WaitForEndOfFrame();
    auto* rooms = world().GetSystem<RoomService>();
    const double now = rooms ? rooms->ServerTime() : world().time().time;
    // Subtracted as doubles first, so a large server time loses no precision in the float.
    TimeToLast = static_cast<float>(now - MatchStartTime());
  }
}

void movingPlatform::FixedUpdate() {
  // Reread every step, so the path follows points that move; an unset point keeps its stored
  // position.
  if (PointA) PointAPos = PointA->transform().position();
  if (PointB) PointBPos = PointB->transform().position();
  float t;
  if (Race()) {
    t = TimeToLast;
  } else {
    elapsedTime += static_cast<float>(world().time().fixedDeltaTime);
    t = elapsedTime;
  }
  const float f = Fraction(t, speed, static_cast<float>(world().time().timeScale));
  transform().SetPosition(PointAPos + (PointBPos - PointAPos) * f);
}

GameObject* movingPlatform::LocalPlayerOf(const Contact2D& contact) const {
  // The body tells the character even while it is a child of the platform (its root changes).
  GameObject* body = contact.rigidbody ? &contact.rigidbody->gameObject() : nullptr;
  GameObject* local = mr ? mr->LocalPlayer.Get() : nullptr;
  return body && body == local && body->CompareTag("Player") ? body : nullptr;
}

void movingPlatform::TellSender(GameObject& player, int platform) {
  // The next movement message carries the change, sent at once, so the others put the character
  // on (or off) their copy of this platform.
  auto* np = player.GetComponent<NetworkPlayer>();
  if (!np) return;
  np->SendEverything = true;
  np->ShouldAddToThisPlatform = static_cast<int16_t>(platform);
  np->RestartSendLoop();
}

void movingPlatform::OnCollisionEnter2D(const Contact2D& contact) {
  GameObject* player = LocalPlayerOf(contact);
  // Only the first of the player's colliders to touch boards; later ones just raise the count.
  if (!player || touching_++ > 0) return;
  player->transform().SetParent(&transform());
  // Offset by 2 because 1 means leaving: platform 0 is sent as 2.
  TellSender(*player, index_ + 2);
}

void movingPlatform::OnCollisionExit2D(const Contact2D& contact) {
  GameObject* player = LocalPlayerOf(contact);
  if (!player || touching_ == 0 || --touching_ > 0) return;
  // A player who has since been given another parent keeps it.
  if (player->transform().parent() == &transform()) player->transform().SetParent(nullptr);
  TellSender(*player, 1);
}

}  // namespace zv
