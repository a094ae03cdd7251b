#pragma once
// The way into a race: the hub's multiplayer panel (with the matchmaking controller on
// "_ZidoveziMultiplayer" and the join-failed panel) and the "Lobby" scene with its row template.
#include "platform/GameObject.h"
#include "platform/Math.h"
#include "platform/World.h"

namespace zv {

// Builds the hidden multiplayer panel under the hub's canvas and the controller object; returns
// the panel (the play menu shows it).
GameObject* BuildMultiplayerPanel(World& w, Transform* root);
void BuildLobby(World& w);
// The template "PlayerListItem" (one row of the lobby's list).
void RegisterLobbyTemplates(World& world);

// Shared with the other menu scenes (MenuScenes.cpp).
void MenuBackdrop(World& w, Vector3 cameraAt);
void ClickSounds(World& w, GameObject& root);

}  // namespace zv
