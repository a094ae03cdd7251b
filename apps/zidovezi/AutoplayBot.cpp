#include "apps/zidovezi/AutoplayBot.h"

#include <sys/resource.h>

#include <cstdio>

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/World.h"
#include "world/PhysicsLayers.h"
#include "world/levels/LevelLibrary.h"

namespace zv {

std::string RunSummary::Json() const {
  char buf[320];
  const double fps = wallMs > 0 ? static_cast<double>(frames) * 1000.0 / wallMs : 0;
  std::snprintf(buf, sizeof buf,
                "{\"distance\": %d, \"emeralds\": %d, \"cause\": %d, \"frames\": %llu, \"simulated_ms\": %.0f, "
                "\"wall_ms\": %.0f, \"fps\": %.0f, \"peak_memory_kb\": %ld, \"biomes\": [",
                distance, emeralds, cause, static_cast<unsigned long long>(frames), simulatedMs, wallMs, fps,
                peakMemoryKb);
  std::string out = buf;
  for (size_t i = 0; i < biomes.size(); ++i) {
    out += i ? ", \"" : "\"";
    out += biomes[i];
    out += '"';
  }
  out += "]}";
  return out;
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
  NoteBiome(*mr->LocalPlayer);
  Steer(*mr->LocalPlayer);
}

void AutoplayBot::NoteBiome(const GameObject& character) {
  const Vector2 at = character.transform().position().XY();
  RaycastHit2D hit = Physics2D::Of(world()).Raycast({at.x, at.y + 0.3f}, {0, -1}, 2.f, LayerMask::Only(layers::Platforms));
  if (!hit) return;
  auto found = LevelLibrary::Of(world()).plan().CheckLevelPartStage(hit.collider->transform().root().gameObject().name());
  if (!found) return;
  const auto& stages = LevelLibrary::Of(world()).plan().Groups()[static_cast<size_t>(found->group)].Stages;
  const std::string& name = stages[static_cast<size_t>(found->stage)].def->NameOfStage;
  if (summary_.biomes.empty() || summary_.biomes.back() != name) summary_.biomes.push_back(name);
}

void AutoplayBot::Steer(GameObject& character) {
  Input& input = Input::Of(world());
  if (!rightHeld_) {
    input.Press(KeyCode::RightArrow);
    rightHeld_ = true;
  }
  if (jumpFrames_ > 0) {
    // Holding the key a little lifts the jump higher; then let go so the next jump is a new press.
    if (--jumpFrames_ == 0) input.Release(KeyCode::Space);
    return;
  }
  auto& physics = Physics2D::Of(world());
  const Vector2 at = character.transform().position().XY();
  const LayerMask ground = LayerMask::Only(layers::Platforms);
  // Jump when the ground ends just ahead of the middle of the dinosaur (gaps, pits, lava pools),
  // so it takes off late and lands well onto the far side, or when a step stands in front.
  const bool edgeAhead = !physics.Raycast({at.x + 0.05f, at.y + 0.2f}, {0, -1}, 0.45f, ground);
  const bool stepAhead = static_cast<bool>(physics.Raycast({at.x + 0.3f, at.y + 0.1f}, {1, 0}, 0.25f, ground));
  if (edgeAhead || stepAhead) {
    input.Press(KeyCode::Space);
    jumpFrames_ = kJumpHoldFrames;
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
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) summary_.peakMemoryKb = usage.ru_maxrss;
}

}  // namespace zv
