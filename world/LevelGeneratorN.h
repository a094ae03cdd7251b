#pragma once
// Stand-in for the level generator until the world subsystem builds it: it carries only what the
// run needs now (the comet switch, the followed player, the start call).
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class LevelGeneratorN : public Component {
 public:
  bool SpawnComets = true;   // comets are spawned; the run's death switches them off
  Ref<GameObject> player;    // the local character the level is built ahead of
  bool Started = false;      // StartGame has been called

  // Begins building the level ahead of the player; here it only marks the start.
  void StartGame();
  void ToggleCometSpawnOn() { SpawnComets = true; }
};

}  // namespace zv
