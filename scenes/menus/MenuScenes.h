#pragma once
// The menu scenes and the objects every scene keeps: the hub "Main" with its play menu, windows
// and settings, the honest placeholder scenes "StoryMode", "shop" and "Lobby", and the templates
// of the loading screen ("LoadingManager") and the settings window ("Settings").
#include "platform/World.h"

namespace zv {

// Registers the scenes "Main", "Lobby", "StoryMode", "shop" and the templates "LoadingManager" and
// "Settings". The program calls it once per world, next to RegisterGameScenes, and loads "Main".
void RegisterMenuScenes(World& world);

// The objects kept across scene loads (loading manager, audio manager, settings, screen-mode
// keys), made once per world; every menu scene calls it, so any of them can open first.
void EnsurePersistentObjects(World& world);

}  // namespace zv
