/*
 * Plays a run without a person by driving the game's key state: it keeps D held and presses Space
 * when the ground ends or something solid or deadly is close in front. Start() fixes the time
 * origin, and Update() acts until a stop condition is met, lets go of the keys and from then on
 * does nothing. SummaryJson() reads the results from the hub, which is looked up anew in each
 * call, so no pointer to it is kept between frames.
 */
#include "scenes/AutoplayBot.h"

#include <cstdio>

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/World.h"
#include "world/PhysicsLayers.h"

namespace zv {

namespace {

// Null when there is no "References" object; the callers test for that.
MainReferences* Hub(World& w) {
  GameObject* refs = w.Find("References");
  return refs ? refs->GetComponent<MainReferences>() : nullptr;
}

}  // namespace

// The limit is assigned after the component exists. Start() does not read it, only Update() does.
AutoplayBot* AutoplayBot::Attach(World& world, double seconds) {
  GameObject* obj = world.CreateObject("AutoplayBot");
  world.DontDestroyOnLoad(obj);
  auto* bot = obj->AddComponent<AutoplayBot>();
  bot->seconds = seconds;
  return bot;
}

void AutoplayBot::Start() { startTime_ = world().time().time; }

bool AutoplayBot::GapOrObstacleAhead() const {
  World& w = world();
  MainReferences* hub = Hub(w);
  PlayerMovement* pm = hub ? hub->playerMovement.Get() : nullptr;
  if (!pm) return false;
  Physics2D& physics = Physics2D::Of(w);
  const Vector2 at = pm->transform().position().XY();
  const float dir = pm->m_FacingRight ? 1.f : -1.f;
  // A gap: no ground under a point a little ahead of the feet.
  RaycastHit2D ground = physics.Raycast({at.x + dir * 0.75f, at.y + 0.3f}, {0, -1}, 1.5f, pm->m_WhatIsGround);
  // The ray starts 0.3 above the position and is 1.5 long, so ground down to 1.2 below still
  // counts and a small step down causes no jump.
  if (!ground) return true;
  // An obstacle: something solid, or a deadly trigger, at knee height just ahead.
  for (const RaycastHit2D& hit : physics.RaycastAll({at.x + dir * 0.45f, at.y + 0.25f}, {dir, 0}, 0.8f)) {
    GameObject* obj = hit.gameObject();
    // The ray starts close to the character and can meet its own colliders.
    if (!obj || obj->transform().IsChildOf(pm->transform()) || obj == &pm->gameObject()) continue;
    if (!hit.collider->isTrigger() && pm->m_WhatIsGround.Contains(obj->layer())) return true;
    // The root's tag counts too, since the collider hit may sit on an untagged child.
    for (const char* deadly : {"Lava", "Cactus", "Flytrap"})
      if (obj->CompareTag(deadly) || obj->transform().root().gameObject().CompareTag(deadly)) return true;
  }
  return false;
}

void AutoplayBot::Update() {
  if (done_) return;
  World& w = world();
  Input& in = Input::Of(w);
  MainReferences* hub = Hub(w);
  PlayerMovement* pm = hub ? hub->playerMovement.Get() : nullptr;
  // Without the time scale test, stopped game time could keep the limit from being reached.
  if (w.time().time - startTime_ >= seconds || (pm && !pm->isAlive) || w.time().timeScale == 0) {
    done_ = true;
    in.ReleaseAll();
    return;
  }
  if (!hub || !pm || !hub->GameStarted) return;
  // The flag alone would not notice that D was let go elsewhere.
  if (!holdingRight_ || !in.GetKey(KeyCode::D)) {
    in.Press(KeyCode::D);
    holdingRight_ = true;
  }
  // Set to 8 in one frame, the count reaches 0 eight updates later; no new jump starts meanwhile.
  if (jumpFrames_ > 0) {
    if (--jumpFrames_ == 0) in.Release(KeyCode::Space);
    return;
  }
  if (pm->m_Grounded && GapOrObstacleAhead()) {
    in.Press(KeyCode::Space);
    jumpFrames_ = 8;  // held a little: the held jump carries over wider gaps
  }
}

std::string AutoplayBot::SummaryJson(double wallMs) const {
  World& w = world();
  MainReferences* hub = Hub(w);
  PlayerMovement* pm = hub ? hub->playerMovement.Get() : nullptr;
  ScoreManager* score = hub ? hub->scoreManager.Get() : nullptr;
  const int metres = score ? score->meterRun : 0;
  // Whole-number division drops the rest: 17 gives 2.
  const int emeralds = score ? score->emeraldRun / 8 : 0;
  const int death = pm && !pm->isAlive ? pm->DeathReason : 0;
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"metres\":%d, \"emeralds\":%d, \"death\":%d, \"frames\":%llu, \"sim_ms\":%.0f, \"wall_ms\":%.0f}",
                metres, emeralds, death, static_cast<unsigned long long>(w.time().frameCount),
                w.time().time * 1000.0, wallMs);
  return buf;
}

}  // namespace zv
