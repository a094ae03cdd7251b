#include "world/MeshFilter.h"

// Plain data on an object; nothing to do per frame.
