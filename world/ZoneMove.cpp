#include "world/ZoneMove.h"

namespace zv {

void ZoneMove::Start() { StartPos = transform().position(); }

}  // namespace zv
