// "levelStart" entered as a race in a joined offline room: the way the race tests (and the outfit
// tests that look at a race's characters) set up a world without a room server.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/LoadGame.h"
#include "platform/RoomService.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"
#include "tests/testkit/TestWorld.h"

namespace zv::test {

// The world's room service (added by the caller) joins an offline room; the race of `expected`
// players with the roster frozen at the match start `roster` then loads, on flat test ground.
// `beforeLoad` runs just before the scene loads (to put outfits on the device, say).
inline void EnterOfflineRace(TestWorld& tw, int expected, std::vector<int> roster,
                             const std::function<void()>& beforeLoad = {}) {
  World& w = tw.world();
  RoomService& rooms = *w.GetSystem<RoomService>();
  rooms.SetOfflineMode(true);
  rooms.JoinOrCreateRoom("R", RoomOptions{});
  tw.StepFrames(1);
  RegisterMenuScenes(w);
  LevelStartOptions options;
  options.flatTestGround = true;
  RegisterGameScenes(w, options);
  LoadingManager::Get(w).IsMultiplayer = true;
  auto* load = w.CreateObject("LoadGame")->AddComponent<LoadGame>();
  load->ExpectedPlayers = uint8_t(expected);
  load->Roster = std::move(roster);
  if (beforeLoad) beforeLoad();
  w.LoadSceneNow("levelStart");
}

}  // namespace zv::test
