/*
 * Ties a row of emeralds to the level generator and applies the kinds the master client drew for
 * it. Awake takes the next spawner id and numbers the emeralds; SendKinds, tried by both the
 * CheckEmeralds routine and the generator, raises one event for the row once the match runs and
 * the kinds are drawn. That event ends in OnEmeraldKinds, reached through the room listener while
 * the row is enabled or through the generator's DeliverEmeralds hook.
 */
#include "world/EmeraldSpawner.h"

#include <algorithm>
#include <string>

#include "core/MainReferences.h"
#include "multiplayer/NetworkMessages.h"
#include "platform/World.h"
#include "world/Emerald.h"
#include "world/LevelGeneratorN.h"

namespace zv {

namespace {
LevelGeneratorN* GeneratorOf(World& w, MainReferences* hub) {
  if (hub && hub->LevelGenerator) return hub->LevelGenerator.Get();
  return w.FindObjectOfType<LevelGeneratorN>(true);
}
}  // namespace

bool EmeraldSpawner::IsMaster() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode() || rooms->IsMasterClient();
}

void EmeraldSpawner::Awake() {
  World& w = world();
  if (GameObject* r = w.Find("References")) mr = r->GetComponent<MainReferences>();
  LevelGeneratorN* gen = GeneratorOf(w, mr.Get());
  if (gen) {
    // The id is the row's index in AllEmeraldSpawner. EmeraldsReceived must grow in step, because
    // the generator reads both lists with that index.
    SpawnerID = static_cast<int>(gen->AllEmeraldSpawner.size());
    gen->AllEmeraldSpawner.emplace_back(&gameObject());
    gen->EmeraldsReceived.push_back(false);
    if (!gen->DeliverEmeralds)
      gen->DeliverEmeralds = [](GameObject& spawner, const RoomEvent& e) {
        if (auto* s = spawner.GetComponent<EmeraldSpawner>()) s->OnEmeraldKinds(e);
      };
  }
  for (Transform* child : transform().children()) {
    Emerald* e = child->gameObject().GetComponent<Emerald>();
    // A child already listed is skipped; one without an Emerald still adds a null entry, so the
    // emeralds after it keep their place.
    if (e && std::any_of(EmeraldScript.begin(), EmeraldScript.end(), [e](const Ref<Emerald>& r) { return r.Get() == e; }))
      continue;
    EmeraldScript.emplace_back(e);
  }
  ShouldSpawn = w.random().Range(0, 4) > 1;
  // With 40 emeralds registered before, a row of 5 gets ids 40 to 44. Null entries use up a number
  // too and are also appended to AllEmeralds below, so an id stays the index into that list.
  const int first = gen ? static_cast<int>(gen->AllEmeralds.size()) : 0;
  for (size_t i = 0; i < EmeraldScript.size(); ++i) {
    Emerald* e = EmeraldScript[i].Get();
    if (!e) {
      w.log().Warning("Emerald is null at level part " + transform().root().gameObject().name());
      continue;
    }
    e->emeraldSpawner = this;
    e->mr = mr;
    e->ID = first + static_cast<int>(i);
  }
  if (gen) gen->AllEmeralds.insert(gen->AllEmeralds.end(), EmeraldScript.begin(), EmeraldScript.end());
}

void EmeraldSpawner::OnEnable() {
  if (auto* rooms = world().GetSystem<RoomService>())
    listener_ = rooms->AddEventListener(this, [this](const RoomEvent& e) {
      if (e.code == net::EmeraldRarities::Code) OnEmeraldKinds(e);
    });
}

void EmeraldSpawner::OnDisable() {
  if (auto* rooms = world().GetSystem<RoomService>(); rooms && listener_) rooms->RemoveEventListener(listener_);
  listener_ = 0;
}

void EmeraldSpawner::Start() { RestartRoutine("CheckEmeralds", CheckEmeralds()); }

bool EmeraldSpawner::SendKinds() {
  if (EmeraldsSent || !IsMaster() || !(mr && mr->MatchStarted())) return false;
  // The kinds are drawn when the generator finishes a pack; a part switched on while its pack
  // is still being built waits for them rather than sending "none" for every emerald.
  if (!std::all_of(EmeraldScript.begin(), EmeraldScript.end(), [](const Ref<Emerald>& e) { return !e || e->RarenessSet; }))
    return false;
  net::EmeraldRarities kinds;
  kinds.spawnerId = SpawnerID;
  for (auto& e : EmeraldScript)
    if (e) kinds.rarities.push_back(static_cast<uint8_t>(std::clamp(e->CurrentRarenessN, 0, 4)));
  // Set before the event is raised, so neither the routine nor the generator's ShareEmeraldKinds
  // sends the row a second time.
  EmeraldsSent = true;
  if (auto* rooms = world().GetSystem<RoomService>())
    if (!net::Raise(*rooms, kinds)) world().log().Warning("The emerald kinds could not be sent");
  return true;
}

Routine EmeraldSpawner::CheckEmeralds() {
  while (!(mr && mr->MatchStarted())) co_await WaitForSecondsRealtime(0.2);
  // The generator may send the row first. SendKinds returns false in that case too, so without the
  // EmeraldsSent test the loop would go on waiting.
  if (IsMaster())
    while (!EmeraldsSent && !SendKinds()) co_await WaitForSecondsRealtime(0.2);
  co_await WaitForSecondsRealtime(1);
}

void EmeraldSpawner::OnEmeraldKinds(const RoomEvent& e) {
  auto kinds = net::EmeraldRarities::FromPayload(e.content);
  if (!kinds) {
    world().log().Warning("A malformed emerald event was dropped");
    return;
  }
  if (kinds->spawnerId == SpawnerID) {
    for (auto& em : EmeraldScript)
      if (em) em->gameObject().SetActive(true);
    EmeraldsReceived = true;
    // Marks the row in the generator as well, so a buffered copy of this event is not applied
    // again and ShareEmeraldKinds passes the row over.
    if (LevelGeneratorN* gen = GeneratorOf(world(), mr.Get());
        gen && SpawnerID >= 0 && size_t(SpawnerID) < gen->EmeraldsReceived.size())
      gen->EmeraldsReceived[size_t(SpawnerID)] = true;
    for (size_t i = 0; i < kinds->rarities.size(); ++i) {
      Emerald* em = i < EmeraldScript.size() ? EmeraldScript[i].Get() : nullptr;
      if (!em) continue;
      if (kinds->rarities[i] != net::EmeraldRarities::kNoEmerald) em->gameObject().SetActive(true);
      em->SetEmeraldRareness(kinds->rarities[i]);
    }
    StopRoutine("CheckEmeralds");
  }
  for (auto& em : EmeraldScript)
    if (em && em->coinValue != -1) em->gameObject().SetActive(true);
}

}  // namespace zv
