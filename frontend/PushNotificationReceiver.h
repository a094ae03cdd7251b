#pragma once
// Placeholder for received push notifications; the game subscribes to none.
#include "platform/GameObject.h"

namespace zv {

class PushNotificationReceiver : public Component {};

}  // namespace zv
