#include "apps/zidovezi/AutoplayBot.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Input.h"
#include "platform/Physics.h"
#include "platform/World.h"
#include "world/comet.h"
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
  out += "], \"biome_seconds\": [";
  for (size_t i = 0; i < biomeSeconds.size(); ++i) {
    char t[32];
    std::snprintf(t, sizeof t, i ? ", %.1f" : "%.1f", biomeSeconds[i]);
    out += t;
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
  if (summary_.biomes.empty() || summary_.biomes.back() != name) {
    summary_.biomes.push_back(name);
    summary_.biomeSeconds.push_back(world().time().realtimeSinceStartup - startTime_);
  }
}

int AutoplayBot::CometDodge(const GameObject& character) {
  // A comet waits a moment after it appears, then flies down and to the left at 45 degrees. Where
  // it crosses the dinosaur's height is where it hits: of running on, standing and backing off,
  // keep running unless that meets a comet, else take the way that keeps farthest from it.
  const double now = world().time().time;
  const Vector2 at = character.transform().position().XY();
  const float runSpeed = 2.5f;
  float clearance[3] = {1e9f, 1e9f, 1e9f};  // run on, stand, back off
  std::erase_if(seenComets_, [](const SeenComet& c) { return !c.comet; });
  for (auto* body : world().FindObjectsOfType<Rigidbody2D>()) {
    GameObject& o = body->gameObject();
    if (o.name() != "comet") continue;
    auto it = std::find_if(seenComets_.begin(), seenComets_.end(), [&](const SeenComet& c) { return c.comet == &o; });
    if (it == seenComets_.end()) {
      seenComets_.push_back({Ref<GameObject>(&o), now});
      it = seenComets_.end() - 1;
    }
    const Vector2 v = body->velocity();
    const bool flying = v.y < -0.1f;
    // In a race a comet flies at its common start time, half a second after it was made on the
    // master and less after it got here; single-player a second after it appears.
    const auto* script = o.GetComponent<comet>();
    const std::optional<double> untilLaunch = script ? script->SecondsUntilLaunch() : std::nullopt;
    const float speed = flying ? -v.y : script ? script->speed * script->RSpeed : 5.8f * 1.1f;
    const double wait = flying ? 0.0 : untilLaunch ? *untilLaunch : std::max(0.0, 1.0 - (now - it->firstSeen));
    const Vector2 c = o.transform().position().XY();
    const float drop = c.y - (at.y + 0.5f);
    if (drop < 0) continue;
    const float t = drop / speed;
    const float hitX = c.x - speed * t;
    const float travel = runSpeed * static_cast<float>(wait + t);
    clearance[0] = std::min(clearance[0], std::fabs(hitX - (at.x + travel)));
    clearance[1] = std::min(clearance[1], std::fabs(hitX - at.x));
    clearance[2] = std::min(clearance[2], std::fabs(hitX - (at.x - travel)));
  }
  if (clearance[0] >= 1.2f) return 0;
  // Backing off only where there is ground behind to back onto.
  const bool groundBehind = static_cast<bool>(Physics2D::Of(world()).Raycast(
      {at.x - 0.6f, at.y + 0.2f}, {0, -1}, 0.45f, LayerMask::Only(layers::Platforms)));
  if (!groundBehind) clearance[2] = -1;
  return static_cast<int>(std::max_element(clearance, clearance + 3) - clearance);
}

void AutoplayBot::Steer(GameObject& character) {
  Input& input = Input::Of(world());
  int way = CometDodge(character);  // 0 run on, 1 stand, 2 back off
  auto& physics = Physics2D::Of(world());
  const Vector2 at = character.transform().position().XY();
  const LayerMask ground = LayerMask::Only(layers::Platforms);
  auto groundBelow = [&](float ahead) {
    return static_cast<bool>(physics.Raycast({at.x + ahead, at.y + 0.2f}, {0, -1}, 0.45f, ground));
  };
  // Over a gap or in a jump, stopping for a comet is a sure fall: run on and take the chance.
  const bool onGround = groundBelow(-0.3f) && groundBelow(0.05f);
  if (way != 0 && !onGround) way = 0;
  // A dawdling bot now and then stops for a moment, so racing bots spread out as players do; only
  // on firm ground with more of it ahead, as a player would: a stop in a jump or at an edge falls.
  const double now = world().time().time;
  const bool firmGround = onGround && groundBelow(0.8f) && groundBelow(1.5f);
  if (Dawdle > 0 && now >= dawdleUntil_ && world().random().Range(0.f, 1.f) < float(Dawdle * world().time().deltaTime) &&
      firmGround)
    dawdleUntil_ = now + 0.2 + 0.4 * double(world().random().Range(0.f, 1.f));
  if (!firmGround) dawdleUntil_ = std::min(dawdleUntil_, now);
  if (way == 0 && now < dawdleUntil_) way = 1;
  auto hold = [&](KeyCode key, bool on, bool& held) {
    if (on && !held) input.Press(key);
    if (!on && held) input.Release(key);
    held = on;
  };
  // Under another racer's invert the arrows swap, and the bot swaps them back as a player does.
  const auto* movement = character.GetComponent<PlayerMovement>();
  const bool inverted = movement && movement->InverteControls;
  hold(KeyCode::RightArrow, inverted ? way == 2 : way == 0, rightHeld_);
  hold(KeyCode::LeftArrow, inverted ? way == 0 : way == 2, leftHeld_);
  if (jumpReleaseAt_ >= 0) {
    // Holding the key a little lifts the jump higher; then let go so the next jump is a new press.
    if (now < jumpReleaseAt_) return;
    input.Release(KeyCode::Space);
    jumpReleaseAt_ = -1;
    return;
  }
  // Jump when the ground ends just ahead of the middle of the dinosaur (gaps, pits, lava pools),
  // so it takes off late and lands well onto the far side, or when a step stands in front.
  const bool edgeAhead = !groundBelow(0.05f);
  const bool stepAhead = static_cast<bool>(physics.Raycast({at.x + 0.3f, at.y + 0.1f}, {1, 0}, 0.25f, ground));
  if (edgeAhead || stepAhead || (UseItems && ItemBoxAhead(at))) {
    input.Press(KeyCode::Space);
    jumpReleaseAt_ = now + kJumpHoldSeconds;
  }
  // A held item is used after a short think, as a player glances at the slot before pressing.
  if (UseItems) {
    GameObject* refs = world().Find("References");
    auto* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
    const bool holding = hub && hub->multiplayerUI && hub->multiplayerUI->CurrentItem >= 0 && !hub->multiplayerUI->rotating;
    if (!holding) {
      useItemAt_ = -1;
      if (input.GetKey(KeyCode::LeftShift)) input.Release(KeyCode::LeftShift);
    } else if (useItemAt_ < 0) {
      useItemAt_ = now + kItemThinkSeconds[0] +
                   (kItemThinkSeconds[1] - kItemThinkSeconds[0]) * double(world().random().Range(0.f, 1.f));
    } else if (now >= useItemAt_ && !input.GetKey(KeyCode::LeftShift)) {
      input.Press(KeyCode::LeftShift);
    }
  }
}

bool AutoplayBot::ItemBoxAhead(Vector2 at) const {
  GameObject* refs = world().Find("References");
  auto* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (!hub || !hub->IG || !hub->multiplayerUI || hub->multiplayerUI->isHoldingItem()) return false;
  for (const Ref<GameObject>& box : hub->IG->AllItems) {
    if (!box || !box->activeInHierarchy()) continue;
    const Vector2 b = box->transform().position().XY();
    if (b.x - at.x > 0.4f && b.x - at.x < 1.2f && b.y - at.y > 0.5f && b.y - at.y < 2.2f) return true;
  }
  return false;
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
