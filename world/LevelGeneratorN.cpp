#include "world/LevelGeneratorN.h"

namespace zv {

void LevelGeneratorN::StartGame() { Started = true; }

}  // namespace zv
