#pragma once
// An item box or an egg spot of a level part. The master decides each one's kind and ships the
// kinds with the level packs; a box shown gives its toucher a roulette item, hides for 10 s and
// comes back; an egg spot shows an egg or nothing.
#include <cstdint>
#include <string>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/Render.h"
#include "platform/RoomService.h"

namespace zv {

class InGameNetwork;
class MainReferences;

class CreateRandomItem : public Component {
 public:
  static constexpr double kRespawnSeconds = 10;

  Ref<InGameNetwork> IG;
  Ref<MainReferences> mr;
  bool IsEgg = true;
  Ref<GameObject> Bubble;
  Ref<Animator> Anm;
  std::string EggSpawn = "EggSpawn";  // the egg template
  int PlaceInItemList = -1;
  uint8_t RandomIntG = 0;
  int ExternalTaken = -1;
  bool Completed = false;
  bool Collected = false;
  double NextRespawn = 0;

  void Awake() override;
  void Start() override;
  void OnEnable() override;
  void OnDestroy() override;
  void OnTriggerEnter2D(const Contact2D& contact) override;

  // The master's draw of a kind (box: 1 shown, others not; egg spot: 100 egg, 0 nothing).
  static uint8_t DrawKind(bool isEgg, bool race, int activeCharacters, Random& random);
  void SpawnFromExternal(uint8_t kind);
  void OnRoomEvent(const RoomEvent& e);
  Routine WaitForRespawn();
  bool Race() const;  // a race room (not the offline room of a single run)

 private:
  void PlaceEgg();
  void ShowBox(bool on);
  double ServerTime() const;
  RoomListenerId listener_ = 0;
};

}  // namespace zv
