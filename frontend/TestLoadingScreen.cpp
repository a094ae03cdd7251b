/*
 * Polls two keys each frame and hands the scene name to the LoadingManager, so the switch takes
 * the same route as the menus.
 */
#include "frontend/TestLoadingScreen.h"

#include "frontend/LoadingManager.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

void TestLoadingScreen::Update() {
  Input& input = Input::Of(world());
  if (input.GetKeyDown(KeyCode::PageUp)) LoadingManager::Get(world()).LoadLevelWithLoadingScreen("Main");
  if (input.GetKeyDown(KeyCode::PageDown)) LoadingManager::Get(world()).LoadLevelWithLoadingScreen("Lobby");
}

}  // namespace zv
