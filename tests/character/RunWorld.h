#pragma once
// A headless run of the scene "levelStart" on the offline room service, driven by scripted input.
#include <memory>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "platform/Input.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"
#include "services/rooms/client/RoomServiceBase.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

class RunWorld {
 public:
  // `mobile`: the phone controls on the desktop (`--mobile`). `flat`: the flat test ground in place
  // of the generated level, so the rules under test meet no hazards.
  explicit RunWorld(uint64_t seed = 1, bool mobile = false, bool flat = true) : tw_(seed) {
    World& w = tw_.world();
    Input::Of(w).SetMobileControls(mobile);
    w.AddSystem<RoomService>(MakeOfflineCapableRoomService(w));
    RegisterMenuScenes(w);
    LevelStartOptions options;
    options.flatTestGround = flat;
    RegisterGameScenes(w, options);
    w.LoadSceneNow("levelStart");
  }

  World& world() { return tw_.world(); }
  TestWorld& tw() { return tw_; }
  Input& input() { return Input::Of(world()); }
  MainReferences* hub() {
    GameObject* refs = world().Find("References");
    return refs ? refs->GetComponent<MainReferences>() : nullptr;
  }
  PlayerMovement* pm() { return hub() ? hub()->playerMovement.Get() : nullptr; }
  Rigidbody2D* body() { return pm() ? pm()->GetComponent<Rigidbody2D>() : nullptr; }

  // Steps until the run is on and the character stands.
  bool StartRun() {
    return tw_.StepUntil([&] { return hub() && hub()->GameStarted && pm() && pm()->m_Grounded; }, 600);
  }
  void Frames(int n) { tw_.StepFrames(n); }
  void Tap(KeyCode key) {
    input().Press(key);
    Frames(1);
    input().Release(key);
  }

 private:
  TestWorld tw_;
};

}  // namespace zv::test
