#include "frontend/PushNotificationReceiver.h"

// Nothing to run: the class is complete in its header.
