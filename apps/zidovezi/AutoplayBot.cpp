#include "apps/zidovezi/AutoplayBot.h"

#include <cstdio>

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/World.h"
#include "world/PhysicsLayers.h"

namespace zv {

std::string RunSummary::Json() const {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "{\"distance\": %d, \"emeralds\": %d, \"cause\": %d, \"frames\": %llu, \"simulated_ms\": %.0f, "
                "\"wall_ms\": %.0f}",
                distance, emeralds, cause, static_cast<unsigned long long>(frames), simulatedMs, wallMs);
  return buf;
}

void AutoplayBot::Start() {
  startTime_ = world().time().realtimeSinceStartup;
  startFrame_ = world().time().frameCount;
  wallStart_ = std::chrono::steady_clock::now();
}

void AutoplayBot::Update() {
  if (finished_) return;
  World& w = world();
  if (w.time().realtimeSinceStartup - startTime_ >= seconds_) {
    Finish(0);
    return;
  }
  GameObject* refs = w.Find("References");
  MainReferences* mr = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (!mr || !mr->LocalPlayer) return;
  auto* movement = mr->LocalPlayer->GetComponent<PlayerMovement>();
  if (movement && (!movement->isAlive || movement->DeathReason != 0)) {
    // The death sequence stops time when it is done; the cause is known from its start.
    if (w.time().timeScale == 0) Finish(movement->DeathReason);
    return;
  }
  if (!mr->GameStarted) return;
  Steer(*mr->LocalPlayer);
}

void AutoplayBot::Steer(GameObject& character) {
  Input& input = Input::Of(world());
  if (!rightHeld_) {
    input.Press(KeyCode::RightArrow);
    rightHeld_ = true;
  }
  if (jumpHeld_) {
    // A press is a key going down: let go so the next jump is a new press.
    input.Release(KeyCode::Space);
    jumpHeld_ = false;
    return;
  }
  auto& physics = Physics2D::Of(world());
  const Vector2 at = character.transform().position().XY();
  const LayerMask ground = LayerMask::Only(layers::Platforms);
  // Something to jump: no ground a little ahead, a step in front of the feet, or a hazard ahead.
  const bool gapAhead = !physics.Raycast({at.x + 0.55f, at.y + 0.3f}, {0, -1}, 0.9f, ground);
  const bool stepAhead = static_cast<bool>(physics.Raycast({at.x, at.y + 0.12f}, {1, 0}, 0.7f, ground));
  bool hazardAhead = false;
  for (Collider2D* c : physics.OverlapCircleAll({at.x + 0.8f, at.y + 0.1f}, 0.35f, LayerMask::Only(layers::Hazards)))
    if (c->CompareTag("Lava") || c->CompareTag("Cactus") || c->CompareTag("Flytrap")) hazardAhead = true;
  if (gapAhead || stepAhead || hazardAhead) {
    input.Press(KeyCode::Space);
    jumpHeld_ = true;
  }
}

void AutoplayBot::Finish(int cause) {
  finished_ = true;
  World& w = world();
  summary_.cause = cause;
  summary_.frames = w.time().frameCount - startFrame_;
  summary_.simulatedMs = (w.time().realtimeSinceStartup - startTime_) * 1000.0;
  summary_.wallMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart_).count();
  if (GameObject* sm = w.Find("ScoreManager"))
    if (auto* score = sm->GetComponent<ScoreManager>()) {
      summary_.distance = score->meterRun;
      summary_.emeralds = score->emeraldRun / 8;
    }
  Input::Of(w).ReleaseAll();
}

}  // namespace zv
