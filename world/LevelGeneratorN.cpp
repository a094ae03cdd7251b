#include "world/LevelGeneratorN.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "character/ItemBoxFill.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/InGameNetwork.h"
#include "platform/NetworkView.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/World.h"
#include "world/Emerald.h"
#include "world/EmeraldSpawner.h"
#include "world/ZoneMove.h"
#include "world/levels/LevelLibrary.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {

using net::CometCreationData;
using net::LevelChunk;

namespace {
constexpr float kMetre = 0.4f;
constexpr int kFirstPartsSingle = 20;
constexpr int kFirstPartsRace = 35;
constexpr int kPartsPerPack = 15;
constexpr float kActivateRadius = 20;
constexpr float kLeadReach = 10;
constexpr float kStageLookAhead = 24;

float Distance2D(Vector3 a, Vector3 b) { return Vector2::Distance(a.XY(), b.XY()); }
}  // namespace

const LevelPlan& LevelGeneratorN::plan() const { return LevelLibrary::Of(world()).plan(); }

RoomService* LevelGeneratorN::Rooms() const { return world().GetSystem<RoomService>(); }
bool LevelGeneratorN::Offline() const {
  RoomService* r = Rooms();
  return !r || r->OfflineMode();
}
bool LevelGeneratorN::IsMaster() const {
  RoomService* r = Rooms();
  return !r || r->OfflineMode() || r->IsMasterClient();
}
double LevelGeneratorN::ServerTime() const {
  RoomService* r = Rooms();
  return r ? r->ServerTime() : world().time().time;
}

// --- moments ---

void LevelGeneratorN::Awake() {
  StartRoutine("CheckForMissingEmeralds", CheckForMissingEmeralds());
  if (GameObject* s = world().Find("ScoreManager")) sc = s->GetComponent<ScoreManager>();
  if (!mr)
    if (GameObject* r = world().Find("References")) mr = r->GetComponent<MainReferences>();
  plan();  // builds the catalogue (and logs the 255-part error) now
}

void LevelGeneratorN::Start() {
  if (levelPart_Start && levelPart_Start->transform().childCount() > 0) {
    Transform* land = levelPart_Start->transform().GetChild(0);
    Transform* end = land->childCount() > 0 ? land->GetChild(0) : land;
    lastEndPosition = end->position();
  } else {
    lastEndPosition = transform().position();
  }
  BeginningEndPos = lastEndPosition;
  lastActive = lastEndPosition;
  StartRoutine("Comets", Comets());
  StartRoutine("CheckForLevelParts", CheckForLevelParts());
}

void LevelGeneratorN::OnEnable() {
  if (RoomService* r = Rooms()) listener_ = r->AddEventListener(this, [this](const RoomEvent& e) { OnRoomEvent(e); });
}

void LevelGeneratorN::OnDisable() {
  if (RoomService* r = Rooms(); r && listener_) r->RemoveEventListener(listener_);
  listener_ = 0;
}

// --- characters ---

std::vector<GameObject*> LevelGeneratorN::Characters() const {
  std::vector<GameObject*> out;
  if (mr)
    for (auto& p : mr->AllPlayerReferences)
      if (p) out.push_back(&p->gameObject());
  return out;
}

GameObject* LevelGeneratorN::Rear() const {
  GameObject* rear = nullptr;
  for (GameObject* c : Characters())
    if (!rear || c->transform().position().x < rear->transform().position().x) rear = c;
  return rear ? rear : player.Get();
}

GameObject* LevelGeneratorN::Lead() const {
  GameObject* lead = nullptr;
  for (GameObject* c : Characters()) {
    const float x = c->transform().position().x;
    if (x > 0 && (!lead || x > lead->transform().position().x)) lead = c;
  }
  return lead ? lead : player.Get();
}

// --- building ---

uint8_t LevelGeneratorN::NextPackId() const {
  // The id after the last pack this client started or built, not after the last one it heard of:
  // the master's own pack may come back after it has started the next, which must not share its
  // id. One byte on the wire: it wraps after 255.
  return lastPackId_ < 0 ? 0 : static_cast<uint8_t>(lastPackId_ + 1);
}

bool LevelGeneratorN::PackBuilt(uint8_t id) const {
  // Packs are built in order, so an id that wrapped round is told from an old one by looking
  // only at the latest ones.
  const size_t from = TilePacksAdded.size() > kPackIdWindow ? TilePacksAdded.size() - kPackIdWindow : 0;
  return std::find(TilePacksAdded.begin() + static_cast<std::ptrdiff_t>(from), TilePacksAdded.end(), id) !=
         TilePacksAdded.end();
}

void LevelGeneratorN::MarkPackBuilt(uint8_t id) {
  if (!PackBuilt(id)) TilePacksAdded.push_back(id);
}

void LevelGeneratorN::StartPack() {
  TilesToSend.clear();
  const uint8_t id = NextPackId();
  TilesToSend.push_back(id);
  lastPackId_ = id;
}

void LevelGeneratorN::StartGame() {
  Started = true;
  StartPack();
  const int parts = Offline() ? kFirstPartsSingle : kFirstPartsRace;
  for (int i = 0; i < parts; ++i) SpawnLevelPart();
  world().log().Info("length: " + std::to_string(AllEmeralds.size()));
  AskRarenessAgain();
  SendPack();
}

void LevelGeneratorN::SpawnLevelPart() {
  StageState state{CurrentStageGroupID, StageToSpawnNow, CurrentLengthAwait};
  const int index = plan().ChooseNextPart(lastEndPosition.XY(), state, world().random());
  CurrentStageGroupID = state.CurrentStageGroupID;
  StageToSpawnNow = state.StageToSpawnNow;
  CurrentLengthAwait = state.CurrentLengthAwait;
  GameObject* part = SpawnLevelPart(index, lastEndPosition, true);
  if (!part) return;
  if (Transform* end = part->transform().Find("EndPosition")) lastEndPosition = end->position();
  TurnOffBehind();
}

GameObject* LevelGeneratorN::SpawnLevelPart(int index, Vector3 spawnPosition, bool CreateBytes) {
  const std::string* name = index >= 0 ? plan().PartAt(static_cast<size_t>(index)) : nullptr;
  if (!name) return nullptr;
  // One index per placed part: a client builds exactly what the master placed, even when a stage
  // sits in several groups and its parts appear more than once in the catalogue.
  if (CreateBytes) TilesToSend.push_back(static_cast<uint8_t>(index));
  GameObject* part = world().Instantiate(*name, spawnPosition, 0);
  if (!part) return nullptr;
  if (LastStageTouched == -1) LastStageTouched = CheckLevelPartStage(*part);
  if (!AllTileObjects.empty())
    if (const GameObject* before = AllTileObjects.back().Get()) BlendAfter(*before, *part);
  if (AllTileObjects.size() > 2) part->SetActive(false);
  AllTileObjects.emplace_back(part);  // its emerald spawners registered themselves as it was built
  return part;
}

void LevelGeneratorN::BlendAfter(const GameObject& before, GameObject& part) {
  auto def = [&](const GameObject& o) -> const StageDef* {
    const auto found = plan().CheckLevelPartStage(o.name());
    if (!found || found->group >= static_cast<int>(plan().Groups().size())) return nullptr;
    const auto& stages = plan().Groups()[static_cast<size_t>(found->group)].Stages;
    return found->stage < static_cast<int>(stages.size()) ? stages[static_cast<size_t>(found->stage)].def : nullptr;
  };
  const StageDef* from = def(before);
  const StageDef* to = def(part);
  if (from && to && from->art != to->art) BlendFromBiome(world(), part, *from);
}

void LevelGeneratorN::TurnOffBehind() {
  GameObject* rear = Rear();
  if (!rear || AllTileObjects.size() <= 5) return;
  const Vector3 at = rear->transform().position();
  for (auto& ref : AllTileObjects) {
    GameObject* part = ref.Get();
    if (!part || !part->activeSelf()) continue;
    const Vector3 p = part->transform().position();
    if (p.x < at.x && Distance2D(p, at) > MaxDeleteDistance) {
      world().log().Info("Turn OFF: " + part->name());
      part->SetActive(false);  // switched off, kept: a character coming back turns it on again
    }
  }
  ReleaseBehindZone();
}

void LevelGeneratorN::ReleaseBehindZone() {
  // Nothing alive is behind the zone, which only moves on: a switched-off part that ends farther
  // behind it than a character can switch parts on from is never seen again, and is released.
  ZoneMove* zone = mr ? mr->zoneScript.Get() : nullptr;
  if (!zone) return;
  const float limit = zone->transform().position().x - kActivateRadius;
  bool frontier = true;  // every part before this one is gone
  for (size_t i = releasedBefore_; i < AllTileObjects.size(); ++i) {
    GameObject* part = AllTileObjects[i].Get();
    if (part && !part->IsDestroying()) {
      const Transform* end = part->transform().Find("EndPosition");
      const float endX = end ? end->position().x : part->transform().position().x;
      if (endX >= limit) break;  // the parts lie in order: the rest are ahead
      if (part->activeSelf()) {
        frontier = false;
        continue;
      }
      world().Destroy(part);
    }
    if (frontier) releasedBefore_ = i + 1;
  }
}

int LevelGeneratorN::CheckLevelPartStage(const GameObject& levelPart) {
  auto found = plan().CheckLevelPartStage(levelPart.name());
  if (!found) return -1;
  LastStageTouchedGroup = found->group;
  return found->stage;
}

void LevelGeneratorN::CheckLevelPartStage(const GameObject& levelPart, int& Group, int& Stage) {
  auto found = plan().CheckLevelPartStage(levelPart.name());
  if (!found) {
    world().log().Error("Stage not found");
    Group = Stage = 0;
    return;
  }
  Group = found->group;
  Stage = found->stage;
}

void LevelGeneratorN::ClearLevel() {
  for (auto& p : AllTileObjects)
    if (p) world().Destroy(p.Get());
  AllTileObjects.clear();
  releasedBefore_ = 0;
  lastEndPosition = BeginningEndPos;
}

// --- emeralds ---

void LevelGeneratorN::AskRarenessAgain() {
  // Only the master draws; a client's own draw would stand until (and where) the master's kinds
  // do not reach it, and its level would differ from everyone else's.
  if (!IsMaster()) return;
  StageState state{CurrentStageGroupID, StageToSpawnNow, CurrentLengthAwait};
  const PlanStage* stage = plan().Stage(state);
  const int blue = stage ? stage->def->RarenessMultiBlue : 10;
  const int red = stage ? stage->def->RarenessMultiRed : 20;
  const int gold = stage ? stage->def->RarenessMultiGold : 50;
  for (auto& ref : AllEmeralds) {
    Emerald* e = ref.Get();
    if (!e || e->RarenessSet) continue;
    EmeraldSpawner* spawner = e->emeraldSpawner.Get();
    e->SetEmeraldRareness(DrawEmeraldKind(!spawner || spawner->ShouldSpawn, blue, red, gold, world().random()));
  }
}

// --- packs ---

void LevelGeneratorN::SendPack() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  LevelChunk pack;
  pack.time = ServerTime();
  pack.itemBoxDecisions = AllItemsToSpawn;
  pack.chunk = TilesToSend;
  pack.lengthToWait = CurrentLengthAwait;
  pack.stageGroup = CurrentStageGroupID;
  pack.stage = StageToSpawnNow;
  if (!net::Raise(*rooms, pack)) world().log().Warning("A level pack could not be sent");
}

void LevelGeneratorN::OnRoomEvent(const RoomEvent& e) {
  switch (e.code) {
    case LevelChunk::Code: ReceivePack(e); break;
    case 25: {
      const auto* a = e.content.AsArray();
      if (a && a->size() > 1)
        if (const int32_t* id = (*a)[1].Get<int32_t>()) world().log().Info("ID: " + std::to_string(*id));
      auto taken = net::EmeraldTaken::FromPayload(e.content);
      if (!taken || taken->index < 0) break;
      // An emerald that listens and knows its kind takes the event itself; the others wait here.
      Emerald* em = static_cast<size_t>(taken->index) < AllEmeralds.size()
                        ? AllEmeralds[static_cast<size_t>(taken->index)].Get()
                        : nullptr;
      if (!em || !em->TakesPickupsNow()) MissingTakenEmeralds.push_back({taken->respawnTime, taken->index});
      break;
    }
    case 26: {
      const auto* a = e.content.AsArray();
      const int32_t* spawner = a && !a->empty() ? (*a)[0].Get<int32_t>() : nullptr;
      if (!spawner) {
        world().log().Warning("An emerald event without a spawner id was dropped");
        break;
      }
      MissingEmeralds.push_back({e, *spawner});
      break;
    }
    default: break;
  }
}

void LevelGeneratorN::ReceivePack(const RoomEvent& e) {
  auto pack = LevelChunk::FromPayload(e.content);
  if (!pack) {
    world().log().Warning("A malformed level pack was dropped");
    return;
  }
  LastPackSent = pack->time;
  RoomService* rooms = Rooms();
  const bool mine = rooms && e.sender == rooms->LocalPlayer().actorNumber;
  TilePack.push_back(pack->chunk);
  if (mine) {
    // The master built these parts when it chose them.
    for (; packsHandled_ < TilePack.size(); ++packsHandled_)
      if (!TilePack[packsHandled_].empty()) MarkPackBuilt(TilePack[packsHandled_][0]);
    return;
  }
  AllItemsToSpawn = pack->itemBoxDecisions;
  StartRoutine("SpawnTilesFromMaster", SpawnTilesFromMaster(pack->lengthToWait, pack->stageGroup, pack->stage));
  AskRarenessAgain();
}

Routine LevelGeneratorN::SpawnTilesFromMaster(float lengthAwait, int group, int stage) {
  // A late joiner hears the cached packs as the scene loads: the level starts where the start
  // land ends, which is known once the generator has started.
  while (!started()) co_await NextFrame();
  while (StillExecuting != 0 && ServerTime() - StillExecuting < 5000) co_await WaitForEndOfFrame();
  CurrentLengthAwait = lengthAwait;
  CurrentStageGroupID = group;
  StageToSpawnNow = stage;
  StillExecuting = ServerTime();
  // Every kept pack not handled yet, in arrival order; one whose id was built already (a pack
  // heard twice) is skipped.
  for (; packsHandled_ < TilePack.size(); ++packsHandled_) {
    const std::vector<uint8_t> pack = TilePack[packsHandled_];  // a copy: the list may grow while we wait
    if (pack.empty() || PackBuilt(pack[0])) continue;
    for (size_t i = 1; i < pack.size(); ++i) {
      if (GameObject* part = SpawnLevelPart(pack[i], lastEndPosition, false))
        if (Transform* end = part->transform().Find("EndPosition")) lastEndPosition = end->position();
      co_await WaitForSecondsRealtime(0.1);
      StillExecuting = ServerTime();
    }
    MarkPackBuilt(pack[0]);
    lastPackId_ = pack[0];  // should this client become master, its first pack follows this one
  }
  // The boxes of the parts just built take the kinds the master chose for them, by index.
  if (mr && mr->IG && ItemBoxFiller()) {
    const std::vector<Ref<GameObject>>& boxes = mr->IG->AllItems;
    for (size_t i = 0; i < boxes.size() && i < AllItemsToSpawn.size(); ++i) {
      GameObject* box = boxes[i].Get();
      if (box && ItemBoxFiller()(*box, AllItemsToSpawn[i])) co_await WaitForEndOfFrame();
    }
  }
  AskRarenessAgain();
  StillExecuting = 0;
}

Routine LevelGeneratorN::CheckForLevelParts() {
  for (;;) {
    co_await WaitForSecondsRealtime(1);
    // Whoever is master keeps the level growing: a client that took over from a departed master
    // never ran StartGame, but it has the level so far (once it has built what it was sent).
    if (!IsMaster() || AllTileObjects.empty() || StillExecuting != 0 ||
        AllTileObjects.size() >= static_cast<size_t>(lastActiveN + 5))
      continue;
    StartPack();
    for (int i = 0; i < kPartsPerPack; ++i) {
      SpawnLevelPart();
      co_await WaitForSecondsRealtime(0.1);
    }
    world().log().Info("length: " + std::to_string(AllEmeralds.size()));
    AskRarenessAgain();
    SendPack();
  }
}

Routine LevelGeneratorN::CheckForMissingEmeralds() {
  for (;;) {
    co_await WaitForSecondsRealtime(0.5);
    std::vector<EmeraldData> waiting;
    for (auto& m : MissingEmeralds) {
      const bool known = m.SpawnerIDR >= 0 && static_cast<size_t>(m.SpawnerIDR) < AllEmeraldSpawner.size() &&
                         AllEmeraldSpawner[static_cast<size_t>(m.SpawnerIDR)];
      if (!known) {
        waiting.push_back(m);
        continue;
      }
      const size_t id = static_cast<size_t>(m.SpawnerIDR);
      auto* spawner = AllEmeraldSpawner[id]->GetComponent<EmeraldSpawner>();
      if (!EmeraldsReceived[id] || (spawner && !spawner->EmeraldsReceived)) {
        EmeraldsReceived[id] = true;
        if (DeliverEmeralds) DeliverEmeralds(*AllEmeraldSpawner[id], m.event);
      }
    }
    MissingEmeralds = std::move(waiting);

    // Pickups by others, once their emerald exists and has its kind (the kinds come first).
    std::vector<TakenEmeraldData> stillMissing;
    for (const auto& t : MissingTakenEmeralds) {
      if (static_cast<size_t>(t.ID) >= AllEmeralds.size()) {
        stillMissing.push_back(t);
        continue;
      }
      Emerald* em = AllEmeralds[static_cast<size_t>(t.ID)].Get();
      if (!em) continue;  // its part is gone
      if (!em->KindKnown()) {
        stillMissing.push_back(t);
        continue;
      }
      em->TakenByOther(t.respawnTime);
    }
    MissingTakenEmeralds = std::move(stillMissing);
    ShareEmeraldKinds();
  }
}

void LevelGeneratorN::ShareEmeraldKinds() {
  if (Offline() || !IsMaster() || !(mr && mr->MatchStarted())) return;
  for (size_t id = 0; id < AllEmeraldSpawner.size(); ++id) {
    GameObject* o = AllEmeraldSpawner[id].Get();
    auto* spawner = o ? o->GetComponent<EmeraldSpawner>() : nullptr;
    if (!spawner || spawner->EmeraldsSent || spawner->EmeraldsReceived || EmeraldsReceived[id]) continue;
    // A former master's kinds still on their way are not drawn over.
    if (std::any_of(MissingEmeralds.begin(), MissingEmeralds.end(),
                    [id](const EmeraldData& m) { return m.SpawnerIDR == static_cast<int>(id); }))
      continue;
    spawner->SendKinds();
  }
}

// --- the frame ---

void LevelGeneratorN::Update() {
  const bool spectating = mr && mr->IG && mr->IG->JustSpectator;
  if (!player && !spectating) return;
  if (sc) meterX = sc->playerDistanceRecent / kMetre;
  respawnTime = CometInterval(meterX, world().random());

  GameObject* lead = Lead();
  for (size_t i = static_cast<size_t>(std::max(lastActiveN, 0)); i < AllTileObjects.size(); ++i)
    if (AllTileObjects[i] && AllTileObjects[i]->activeSelf()) {
      lastActive = AllTileObjects[i]->transform().position();
      lastActiveN = static_cast<int>(i);
    }

  // Everything near a living character is switched on.
  std::vector<GameObject*> watchers;
  if (mr)
    for (auto& profile : mr->playerProfiles)
      if (profile.playerReferences && profile.playerReferences->gameObject().activeInHierarchy())
        watchers.push_back(&profile.playerReferences->gameObject());
  if (watchers.empty() && player && player->activeInHierarchy()) watchers.push_back(player.Get());
  for (GameObject* w : watchers) {
    const Vector3 at = w->transform().position();
    for (auto& p : AllTileObjects)
      if (p && !p->activeSelf() && Distance2D(p->transform().position(), at) < kActivateRadius) p->SetActive(true);
  }

  if (lead && Distance2D(lead->transform().position(), lastActive) < kLeadReach) {
    auto on = [&](int i) {
      if (i >= 0 && static_cast<size_t>(i) < AllTileObjects.size() && AllTileObjects[static_cast<size_t>(i)])
        AllTileObjects[static_cast<size_t>(i)]->SetActive(true);
    };
    on(lastActiveN + 1);
    on(lastActiveN);
    if (lastActiveN >= 2) {
      on(lastActiveN - 1);
      on(lastActiveN - 2);
    }
  }

  // The stage of the part a little ahead of what the camera watches names the biome there.
  GameObject* followed = mr && mr->CMCamera ? mr->CMCamera->followed() : nullptr;
  if (followed && followed->activeInHierarchy()) {
    const Vector3 at = followed->transform().position();
    GameObject* nearest = nullptr;
    float best = std::numeric_limits<float>::max();
    for (auto& p : AllTileObjects) {
      if (!p) continue;
      const Vector3 pos = p->transform().position();
      if (pos.x <= at.x + kStageLookAhead) continue;
      const float d = Distance2D(pos, at);
      if (d < best) {
        best = d;
        nearest = p.Get();
      }
    }
    if (!nearest && !AllTileObjects.empty()) nearest = AllTileObjects.front().Get();
    if (nearest) LastStageTouched = CheckLevelPartStage(*nearest);
  }
}

// --- comets ---

Routine LevelGeneratorN::Comets() {
  co_await WaitForSeconds(respawnTime);
  for (;;) {
    if (!(mr && mr->GameStarted) || !IsMaster()) {
      do co_await WaitForSeconds(6);
      while (!(mr && mr->GameStarted) || !IsMaster());
      co_await WaitForSeconds(respawnTime);
      continue;
    }
    if (!SpawnComets) {
      while (!SpawnComets) co_await WaitForFixedUpdate();
      co_await WaitForSeconds(1);
      co_await WaitForSeconds(respawnTime);
      continue;
    }
    spawnEnemy();
    if (CurrentStageGroupID > 0 && world().random().Range(1, 29) == 1) {
      co_await WaitForSeconds(world().random().Range(0.f, 1.f));
      spawnEnemy();
      co_await WaitForSeconds(world().random().Range(0.f, 0.45f));
      spawnEnemy();
      co_await WaitForSeconds(5);
    }
    co_await WaitForSeconds(respawnTime);
  }
}

void LevelGeneratorN::spawnEnemy() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  Random& random = world().random();
  float x = 0, y = 0;
  double start = ServerTime();
  if (!Offline()) {
    const std::vector<GameObject*> chars = Characters();
    float sumY = 0, lowX = std::numeric_limits<float>::max(), highX = std::numeric_limits<float>::lowest(), h = 0;
    for (GameObject* c : chars) {
      const Vector3 p = c->transform().position();
      sumY += p.y;
      lowX = std::min(lowX, p.x);
      highX = std::max(highX, p.x);
      h = std::max(h, p.y + 3);
    }
    float meanY = 0;
    if (chars.empty()) {
      world().log().Warning("Cant devide by 0. Are all players dead?");
      lowX = highX = 0;
    } else {
      meanY = sumY / static_cast<float>(chars.size());
    }
    x = random.Range(lowX - 1, highX + 6) + 4.5f + AddAsteroidX;
    y = std::max(meanY, h) + 4 + AddAsteroidY;
    start += 0.5;
  } else {
    if (!player) return;
    const Vector3 p = player->transform().position();
    x = random.Range(p.x - 2, p.x + 5) + 3.5f + AddAsteroidX;
    y = p.y + 4 + AddAsteroidY;
  }
  CometCreationData data{start, random.Range(1.f, 1.2f)};
  rooms->Instantiate("comet", {x, y, 0}, 0, 0, data.ToData());
}

}  // namespace zv
