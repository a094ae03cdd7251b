#pragma once
// Pieces of level parts built by hand beside a headless run.
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/World.h"
#include "tests/character/RunWorld.h"
#include "world/HazardsAssembly.h"
#include "world/PhysicsLayers.h"
#include "world/ZoneMove.h"

namespace zv::test {

inline GameObject* TestPart(World& w) {
  GameObject* part = w.CreateObject("TestPart");
  part->SetTag("Platforms");
  part->SetLayer(layers::Platforms);
  return part;
}

// A spawner with `n` emeralds in a row starting at `at`, dressed as the level parts dress theirs.
inline GameObject* EmeraldRow(World& w, Vector3 at, int n) {
  World::Construction scope(w);
  GameObject* spawner = w.CreateObject("EmeraldSpawner", &TestPart(w)->transform());
  spawner->transform().SetPosition(at);
  for (int i = 0; i < n; ++i)
    w.CreateObject("Emerald", &spawner->transform())->transform().SetLocalPosition({0.4f * float(i), 0, 0});
  DressEmeraldRow(w, *spawner);
  return spawner;
}

inline GameObject* Flytrap(World& w, Vector3 at) {
  World::Construction scope(w);
  GameObject* trap = w.CreateObject("Flytrap", &TestPart(w)->transform());
  trap->SetTag("Flytrap");
  trap->SetLayer(layers::Hazards);
  trap->transform().SetPosition(at);
  auto* box = trap->AddComponent<BoxCollider2D>();
  box->SetSize({0.3f, 0.2f});
  box->SetOffset({0, 0.1f});
  box->SetIsTrigger(true);
  trap->AddComponent<SpriteRenderer>(Sprite::File("hazards/flytrap_open.svg", {0.6f, 0.6f}, {0.5f, 0}));
  DressFlytrap(*trap);
  return trap;
}

// A run on the flat ground with the zone held back, so a test may stand still for long.
inline bool StartCalmRun(RunWorld& run) {
  if (!run.StartRun()) return false;
  run.tw().RunFor(0.5, true);
  if (auto* hub = run.hub(); hub && hub->zoneScript) hub->zoneScript->ToggleMoveOn();
  return true;
}

}  // namespace zv::test
