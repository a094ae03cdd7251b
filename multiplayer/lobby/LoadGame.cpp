/*
 * Turns the room's MatchStart event into a scene change. The listener set up in Awake checks
 * sender and payload before OnMatchStart records the match and its roster. From there the roles
 * part: the master client loads the level through the room service, while the others show the
 * loading screen.
 */
#include "multiplayer/lobby/LoadGame.h"

#include <algorithm>

#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/ZidoveziLobby.h"
#include "platform/World.h"

namespace zv {

void LoadGame::Awake() {
  // An instance that does not get the claim registers no listener, so one event is not handled
  // twice.
  if (!world().ClaimSingleton(this)) return;
  RoomService* rooms = world().GetSystem<RoomService>();
  if (!rooms) return;
  rooms->AddEventListener(this, [this](const RoomEvent& e) {
    if (e.code != net::MatchStart::Code) return;
    RoomService* r = world().GetSystem<RoomService>();
    const RoomInfo* room = r ? r->CurrentRoom() : nullptr;
    if (!room || e.sender != room->masterClientId) {
      world().log().Warning("MatchStart from actor " + std::to_string(e.sender) + ", who is not the host: ignored");
      return;
    }
    auto start = net::MatchStart::FromPayload(e.content);
    if (!start) {
      world().log().Warning("Malformed MatchStart from actor " + std::to_string(e.sender));
      return;
    }
    OnMatchStart(*start);
  });
}

void LoadGame::Update() {
  // Searches only while the reference is empty and the lobby scene is active.
  if (!lobby && world().ActiveSceneName() == "Lobby")
    if (GameObject* o = world().Find(ZidoveziLobby::kObjectName)) lobby = o->GetComponent<ZidoveziLobby>();
}

void LoadGame::OnMatchStart(const net::MatchStart& start) {
  lastStart = start;
  ThisRoomName = start.roomName;
  ExpectedPlayers = start.playerCount;
  ++MatchStarts;
  Roster.clear();
  if (RoomService* r = world().GetSystem<RoomService>())
    for (const RoomPlayer& p : r->PlayerList())
      if (!p.isInactive) Roster.push_back(p.actorNumber);
  // Sorting makes places independent of the service's order: active actors 5 and 2 become {2, 5},
  // so actor 5 has place 1.
  std::sort(Roster.begin(), Roster.end());
  world().log().Info("MatchStart: room " + start.roomName + ", " + std::to_string(start.playerCount) + " players");
  LoadingManager& lm = LoadingManager::Get(world());
  lm.IsMultiplayer = true;
  RoomService* rooms = world().GetSystem<RoomService>();
  if (rooms && rooms->IsMasterClient()) {
    lm.RC = true;
    rooms->LoadLevel(kRunScene);
  } else {
    if (lobby) lobby->ShowMessage("Starting Game...", false);
    lm.ActivateLoadingScreen();
  }
}

}  // namespace zv
