#pragma once
// Placeholder on the hub for phone notifications; there are none to send on these platforms.
#include "platform/GameObject.h"

namespace zv {

class Notificator : public Component {};

}  // namespace zv
