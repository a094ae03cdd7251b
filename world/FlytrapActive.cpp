/*
 * Runs a flytrap's snap from the first touch to the bite. OnTriggerEnter2D only announces a snap
 * for a server time; the room event then starts WaitForFly, which plays the clip, and events in
 * the clip open and close the window in which OnTriggerStay2D can bite. Each client judges only
 * its own dinosaur, and `busy` holds back new announcements while a snap is running.
 */
#include "world/FlytrapActive.h"

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "multiplayer/NetworkMessages.h"
#include "platform/World.h"
#include "world/HazardRegistry.h"

namespace zv {

double FlytrapActive::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  return rooms ? rooms->ServerTime() : world().time().time;
}

void FlytrapActive::OnEnable() {
  // Numbered on the first enable only: registering again when the part is switched back on would
  // add a second entry and change the id that snap events carry.
  if (!registered_) {
    registered_ = true;
    if (!mr)
      if (GameObject* r = world().Find("References")) mr = r->GetComponent<MainReferences>();
    auto& traps = HazardRegistry::Of(world()).AllFlytraps;
    ID = static_cast<int>(traps.size());
    traps.emplace_back(this);
  }
  if (auto* rooms = world().GetSystem<RoomService>())
    listener_ = rooms->AddEventListener(this, [this](const RoomEvent& e) { OnRoomEvent(e); });
}

void FlytrapActive::OnDisable() {
  if (auto* rooms = world().GetSystem<RoomService>(); rooms && listener_) rooms->RemoveEventListener(listener_);
  listener_ = 0;
}

bool FlytrapActive::IsLocalDino(const Contact2D& contact) const {
  return mr && contact.gameObject && mr->IsMyDino(&contact.gameObject->transform());
}

bool FlytrapActive::BubbleActive() const {
  PlayerReferences* p = mr ? mr->playerReferences.Get() : nullptr;
  return p && p->AllCollectableItems[PlayerReferences::kBubble].ItemActive;
}

void FlytrapActive::OnTriggerEnter2D(const Contact2D& contact) {
  if (busy || !IsLocalDino(contact) || BubbleActive()) return;
  // Set before the event comes back, so another touch in between announces no second snap.
  busy = true;
  if (auto* rooms = world().GetSystem<RoomService>())
    if (!net::Raise(*rooms, net::FlytrapSnap{ServerTime() + kSnapLead, ID}))
      world().log().Warning("A flytrap snap could not be sent");
}

void FlytrapActive::OnRoomEvent(const RoomEvent& e) {
  if (e.code != net::FlytrapSnap::Code) return;
  auto snap = net::FlytrapSnap::FromPayload(e.content);
  if (!snap || snap->flytrapId != ID) return;
  busy = true;
  RestartRoutine("WaitForFly", WaitForFly(snap->time));
}

// An event that arrives after `time` starts the clip at once. `busy` then holds for 2.3 s, and
// `Closed` is cleared here as well in case the clip did not reach its own closing event.
Routine FlytrapActive::WaitForFly(double time) {
  while (ServerTime() < time) co_await WaitForEndOfFrame();
  if (anm) anm->Play("Fly");
  co_await WaitForSecondsRealtime(kSnapSeconds);
  busy = false;
  Closed = false;
}

void FlytrapActive::OnTriggerStay2D(const Contact2D& contact) {
  if (!Closed || !IsLocalDino(contact) || BubbleActive()) return;
  PlayerReferences* p = mr->playerReferences.Get();
  PlayerMovement* move = p ? p->playerMovement.Get() : nullptr;
  if (!move || !move->isAlive) return;
  HazardRegistry& registry = HazardRegistry::Of(world());
  if (const int item = registry.ProtectingItem(*p); item != -1) {
    registry.EndItem(*p, item);
  } else {
    move->StartStopKill(PlayerMovement::kFlytrap);
  }
  // One snap bites once: without this the next contact step would cost the same dinosaur another
  // item.
  Closed = false;
}

std::shared_ptr<const AnimatorController> FlytrapActive::SnapController() {
  static const std::shared_ptr<const AnimatorController> controller = [] {
    auto c = std::make_shared<AnimatorController>();
    const Sprite open = Sprite::File("hazards/flytrap_open.svg", {0.6f, 0.6f}, {0.5f, 0});
    const Sprite snapping = Sprite::File("hazards/flytrap_snap_1.svg", {0.6f, 0.6f}, {0.5f, 0});
    const Sprite shut = Sprite::File("hazards/flytrap_closed.svg", {0.6f, 0.6f}, {0.5f, 0});
    c->AddState("Idle", AnimationClip::Frames({open}, 1, true));
    AnimationClip fly = AnimationClip::Frames({snapping, shut, shut, shut, shut, snapping, open}, 7, false);
    // One controller serves all traps, so the clip events cannot hold a particular trap and look
    // it up on the animator's object.
    auto trap = [](Animator& a) { return a.gameObject().GetComponent<FlytrapActive>(); };
    // At 7 frames a second the first shut frame begins at 1/7 = 0.143 s and the last ends at 5/7 =
    // 0.714 s, so the window from 0.14 to 0.72 s spans the shut frames.
    fly.events.push_back({0.14f, [trap](Animator& a) {
                            if (FlytrapActive* f = trap(a)) f->Closed = true;
                          }});
    fly.events.push_back({0.72f, [trap](Animator& a) {
                            if (FlytrapActive* f = trap(a)) f->Closed = false;
                          }});
    c->AddState("Fly", std::move(fly));
    c->defaultState = "Idle";
    c->AddTransition(AnimatorTransition::AfterPlaying("Fly", "Idle"));
    return c;
  }();
  return controller;
}

}  // namespace zv
