#pragma once
// Builds a game world: the device store, the application services, physics layers, audio, the room
// service and the backend client, then the scenes. The program, the headless bot and tests share it.
#include <memory>
#include <string>

#include "apps/zidovezi/Options.h"
#include "platform/World.h"

namespace zv {

struct GameSetup {
  std::string dataDir;  // the device store's folder, resolved
  std::string error;    // why the set-up failed, when it did
};

// Fills the world from the options. False (with `setup.error`) when a needed piece cannot be made,
// e.g. a malformed --rooms address or a data folder that cannot be written.
bool SetUpGameWorld(World& world, const GameOptions& options, GameSetup& setup);

}  // namespace zv
