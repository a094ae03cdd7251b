#pragma once
// Builds the endless level of the run scene: appends level parts ahead of the players, changes the
// biome after a random stage length, keeps only the parts near the players active and launches
// comets at a rate that rises with the distance. In a race only the master client chooses; it sends
// its parts in packs (room event 7, cached for later joiners) and every other client rebuilds the
// same level from them in the same order. Offline the client is its own master.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"
#include "world/levels/LevelPlan.h"

namespace zv {

class MainReferences;
class ScoreManager;
class LevelPlan;
class Emerald;

// An emerald event (code 26) waiting for the spawner it is meant for.
struct EmeraldData {
  RoomEvent event;
  int SpawnerIDR = -1;
};

// Another player's pickup (code 25) waiting for its emerald: a late joiner gets the cached pickups
// before it has built their parts, and an emerald takes one only once it has its kind.
struct TakenEmeraldData {
  double respawnTime = 0;
  int ID = -1;
};

class LevelGeneratorN : public Component {
 public:
  Ref<MainReferences> mr;
  Ref<ScoreManager> sc;
  Ref<GameObject> levelPart_Start;  // the start land; its first child's first child is the first end
  Ref<GameObject> player;           // the own character, set by its set-up

  int CurrentStageGroupID = 0;
  int StageToSpawnNow = -1;
  float CurrentLengthAwait = 0;
  Vector3 lastEndPosition;
  Vector3 BeginningEndPos;
  std::vector<Ref<GameObject>> AllTileObjects;
  float MaxDeleteDistance = 20;
  Vector3 lastActive;
  int lastActiveN = 0;
  bool SpawnComets = true;
  float respawnTime = 15;
  float meterX = 0;
  float AddAsteroidX = 0, AddAsteroidY = 0;
  std::vector<Ref<GameObject>> AllEmeraldSpawner;  // index = the spawner's id
  std::vector<bool> EmeraldsReceived;              // per spawner; the spawners register themselves
  std::vector<Ref<Emerald>> AllEmeralds;          // in the order their parts were built; index = `ID`
  std::vector<uint8_t> AllItemsToSpawn;            // item box kinds, chosen by the master
  std::vector<uint8_t> TilesToSend;
  std::vector<std::vector<uint8_t>> TilePack;
  std::vector<uint8_t> TilePacksAdded;
  std::vector<EmeraldData> MissingEmeralds;
  std::vector<TakenEmeraldData> MissingTakenEmeralds;
  double StillExecuting = 0;
  double LastPackSent = 0;
  int LastStageTouched = -1, LastStageTouchedGroup = 0;
  bool Started = false;

  // Hands an emerald event to its spawner; set by the first emerald spawner.
  std::function<void(GameObject& spawner, const RoomEvent& event)> DeliverEmeralds;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

  // Master only: the first pack (20 parts offline, 35 in a race), rarities, and the pack sent.
  void StartGame();
  // Chooses and places one part ahead (master side).
  void SpawnLevelPart();
  // Places the part of catalogue index `index` at `spawnPosition`; with `CreateBytes` its index
  // joins the pack being built. Null when the index names no part.
  GameObject* SpawnLevelPart(int index, Vector3 spawnPosition, bool CreateBytes);
  int CheckLevelPartStage(const GameObject& levelPart);
  void CheckLevelPartStage(const GameObject& levelPart, int& Group, int& Stage);
  void ClearLevel();
  void ToggleCometSpawnOn() { SpawnComets = true; }
  void spawnEnemy();
  // Master only: draws the kinds of the emeralds that have none yet (clients take the master's).
  void AskRarenessAgain();
  // Master of a race that has started: sends the kinds of every spawner nobody has shared yet,
  // switched-off parts included, so every client knows the whole level's emeralds.
  void ShareEmeraldKinds();

  const LevelPlan& plan() const;
  // Blends the biome of `before` into `part` when the two differ.
  void BlendAfter(const GameObject& before, GameObject& part);

  // The routines.
  Routine CheckForLevelParts();
  Routine CheckForMissingEmeralds();
  Routine SpawnTilesFromMaster(float lengthAwait, int group, int stage);
  Routine Comets();

 private:
  void OnRoomEvent(const RoomEvent& e);
  void ReceivePack(const RoomEvent& e);
  void SendPack();
  uint8_t NextPackId() const;
  // Whether a pack id is among the latest built (ids wrap after 255).
  bool PackBuilt(uint8_t id) const;
  void MarkPackBuilt(uint8_t id);
  void StartPack();
  void TurnOffBehind();
  // Destroys the switched-off parts that no living character can reach again.
  void ReleaseBehindZone();
  static constexpr size_t kPackIdWindow = 128;
  int lastPackId_ = -1;       // the last pack id started (master) or built, -1 before the first
  size_t packsHandled_ = 0;   // the kept packs before this index were built or skipped
  RoomService* Rooms() const;
  bool IsMaster() const;
  bool Offline() const;
  double ServerTime() const;
  GameObject* Rear() const;
  GameObject* Lead() const;
  std::vector<GameObject*> Characters() const;
  RoomListenerId listener_ = 0;
  size_t releasedBefore_ = 0;  // the parts before this index have been released
};

}  // namespace zv
