#pragma once
// The owner of one row of emeralds in a level part. It registers the row with the level
// generator, which numbers the emeralds of the match, and once the match has started the master
// client sends the kinds it drew for the row (room event 26) so that every client shows the same.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/RoomService.h"

namespace zv {

class Emerald;
class MainReferences;

class EmeraldSpawner : public Component {
 public:
  Ref<MainReferences> mr;
  std::vector<Ref<Emerald>> EmeraldScript;  // one entry per direct child, in child order
  bool ShouldSpawn = true;
  bool EmeraldsSent = false;
  bool EmeraldsReceived = false;
  int SpawnerID = -1;

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;

  // Room event 26, straight from the room or handed over by the generator's buffer.
  void OnEmeraldKinds(const RoomEvent& e);

  // Master: sends the kinds of this row to everybody (room event 26) once they are drawn and the
  // match has started; false while not (yet) or when they were sent already.
  bool SendKinds();

  Routine CheckEmeralds();

 private:
  bool IsMaster() const;
  RoomListenerId listener_ = 0;
};

}  // namespace zv
