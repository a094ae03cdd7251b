/*
 * Button handlers that end the online session as far as the target scene needs, then hand the
 * switch to LoadingManager. The menu path goes through a routine, so its scene request comes half
 * a real second after the disconnect.
 */
#include "frontend/LoadSceneOnClick.h"

#include "frontend/LoadingManager.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

void LoadSceneOnClick::LoadLevelByName(std::string scene) {
  if (auto* rooms = world().GetSystem<RoomService>(); rooms && rooms->InRoom()) rooms->LeaveRoom();
  LoadingManager::Get(world()).LoadLevelWithLoadingScreen(std::move(scene));
}

void LoadSceneOnClick::LoadMainMenu() {
  if (auto* rooms = world().GetSystem<RoomService>()) rooms->Disconnect();
  world().time().timeScale = 1;
  RestartRoutine("LoadMainMenu", LoadMainMenuIE());
}

Routine LoadSceneOnClick::LoadMainMenuIE() {
  co_await WaitForSecondsRealtime(0.5);
  LoadingManager::Get(world()).LoadLevelWithLoadingScreen(MainScene);
}

}  // namespace zv
