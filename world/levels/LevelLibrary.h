#pragma once
// The level catalogue of a world, loaded once from content/levels/ with its part templates
// registered, and the generator's plan built from it.
#include <memory>
#include <string>

#include "platform/World.h"
#include "world/levels/LevelContent.h"
#include "world/levels/LevelPlan.h"

namespace zv {

class LevelLibrary : public WorldSystem {
 public:
  // The world's library, loaded and registered on first use. A broken catalogue is logged with its
  // file and field, and the library is then empty (the run has only its start land).
  static LevelLibrary& Of(World& world);
  // Loads from another folder (tests); replaces what was loaded.
  static LevelLibrary& Load(World& world, const std::string& levelsDir);

  const LevelCatalogue& catalogue() const { return catalogue_; }
  const LevelPlan& plan() const { return *plan_; }
  bool ok() const { return ok_; }

 private:
  LevelCatalogue catalogue_;
  std::unique_ptr<LevelPlan> plan_;
  bool ok_ = false;
};

}  // namespace zv
