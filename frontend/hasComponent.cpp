#include "frontend/hasComponent.h"

// Nothing to run: the class is complete in its header.
