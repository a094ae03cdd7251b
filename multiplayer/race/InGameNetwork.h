#pragma once
// Stand-in for the race object until the multiplayer subsystem builds match start and race
// control. It carries the single-player path only: the run starts at once at the local time in
// the offline room "Main", and the own character is created through the room service with its
// creation data. Network matches (waiting, countdown, spectators) are not built here.
#include <string>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;
class RoomService;

class InGameNetwork : public Component {
 public:
  bool IsMultiplayer = false;
  int ExpectedPlayers = 0;
  bool JustSpectator = false;
  double GameStartTimeR = 0;  // room-service seconds; 0 until known
  bool GameStarted = false;
  bool stop = false;
  bool AlreadySpawned = false;
  int AlreadySent = 0;
  std::vector<int> PlayingPlayerIDs;
  float GlobalAdditionalInputDelay = 0.05f;
  float StartLocalTimeInRoom = 0;
  std::string ToSpawn = "Player";  // the networked character template
  Ref<MainReferences> mr;
  Ref<GameObject> SpawnedCharacter;
  // The item boxes and egg spots of the level in the order they were built (their index is the
  // box's id in events), and the moving platforms a bomb can land on.
  std::vector<Ref<GameObject>> AllItems;
  std::vector<Ref<GameObject>> ParentMovingPlatforms;

  void Awake() override;
  void Start() override;

  // Called every frame by the hub while a started offline run has no start time yet.
  void MasterClientGameStart();
  void GameStartTimeF(double time);
  void CountPlaying(int ID);
  double GetWaitTime() const;

 private:
  RoomService* Rooms() const;
  Routine SpawnIE();
};

}  // namespace zv
