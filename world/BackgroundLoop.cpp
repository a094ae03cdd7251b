#include "world/BackgroundLoop.h"

namespace zv {

void BackgroundLoop::LoadAgain() { ++ReloadCount; }

}  // namespace zv
