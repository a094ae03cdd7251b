#include "frontend/LoadingManager.h"

namespace zv {

LoadingManager& LoadingManager::Get(World& world) {
  auto& slot = world.Instance<LoadingManager>();
  if (!slot) {
    World::Construction scope(world);
    GameObject* obj = world.CreateObject("LoadingManager");
    slot = obj->AddComponent<LoadingManager>();
  }
  return *slot;
}

void LoadingManager::Awake() {
  auto& slot = world().Instance<LoadingManager>();
  if (slot && slot.Get() != this) {
    world().Destroy(&gameObject());
    return;
  }
  slot = this;
  world().DontDestroyOnLoad(&gameObject());
}

void LoadingManager::LoadLevelWithLoadingScreen(std::string scene) {
  if (SwitchingScene) return;
  SwitchingScene = true;
  StartRoutine("Switch", SwitchIE(std::move(scene)));
}

Routine LoadingManager::SwitchIE(std::string scene) {
  bool other = scene != world().ActiveSceneName();
  levelToLoad = world().LoadSceneAsync(scene);
  while (levelToLoad && !levelToLoad->isDone) co_await NextFrame();
  // The real screen stays up a moment longer so the new scene can settle behind it.
  co_await WaitForSecondsRealtime(other ? 2.1 : 0.7);
  SwitchingScene = false;
}

}  // namespace zv
