/*
 * Keeps one level library per world: Of returns the existing one or loads the default folder, and
 * Load fills or replaces it, leaving an empty catalogue on failure.
 */
#include "world/levels/LevelLibrary.h"

#include "platform/Content.h"
#include "world/levels/LevelPartBuilder.h"

namespace zv {

LevelLibrary& LevelLibrary::Of(World& world) {
  if (auto* lib = world.GetSystem<LevelLibrary>()) return *lib;
  return Load(world, ContentDir() + "/levels");
}

LevelLibrary& LevelLibrary::Load(World& world, const std::string& levelsDir) {
  LevelLibrary* lib = world.GetSystem<LevelLibrary>();
  if (!lib) lib = world.AddSystem(std::make_unique<LevelLibrary>());
  std::string error;
  auto cat = LoadLevelCatalogue(levelsDir, error);
  lib->ok_ = static_cast<bool>(cat);
  if (cat) {
    lib->catalogue_ = std::move(*cat);
  } else {
    world.log().Error("The level catalogue could not be loaded: " + error);
    lib->catalogue_ = {};
  }
  // Built after catalogue_ is set, and also for an empty one, so plan() has an object to return.
  lib->plan_ = std::make_unique<LevelPlan>(lib->catalogue_, world.log());
  RegisterLevelTemplates(world, lib->catalogue_);
  return *lib;
}

}  // namespace zv
