#include "world/FireBehavior.h"

// The behaviour is one line in the header; this unit keeps the one-class-per-pair layout.
