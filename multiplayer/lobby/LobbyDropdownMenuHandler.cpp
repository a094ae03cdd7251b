/*
 * Opens and closes the menu of a player row and passes the host's choice to the room service.
 * ToggleMenu closes the other menus first, then ShowOpen sets menu, label and buttons together.
 * The buttons' state is computed only at that moment, so the kick and promote methods ask for the
 * host role again when clicked.
 */
#include "multiplayer/lobby/LobbyDropdownMenuHandler.h"

#include "frontend/AudioManager.h"
#include "multiplayer/lobby/PlayerListItem.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

void LobbyDropdownMenuHandler::Start() { ShowOpen(false); }

void LobbyDropdownMenuHandler::ShowOpen(bool open) {
  if (menu) menu->SetActive(open);
  if (label) label->text.assign(1, open ? 'X' : 'V');
  auto* rooms = world().GetSystem<RoomService>();
  const bool hostOnOther = rooms && rooms->InRoom() && rooms->IsMasterClient() && row &&
                           row->player.actorNumber != rooms->LocalPlayer().actorNumber;
  if (kickButton) kickButton->SetInteractable(hostOnOther);
  if (promoteButton) promoteButton->SetInteractable(hostOnOther);
}

void LobbyDropdownMenuHandler::Close() {
  if (IsOpen()) ShowOpen(false);
}

void LobbyDropdownMenuHandler::ToggleMenu() {
  const bool open = !IsOpen();
  if (open)
    for (GameObject* other : world().FindGameObjectsWithTag(kTag))
      for (auto* handler : other->GetComponents<LobbyDropdownMenuHandler>())
        if (handler != this) handler->Close();
  ShowOpen(open);
  // A second toggle within the wait restarts the routine under the same name instead of running
  // two.
  if (layout) RestartRoutine("RefreshLayout", RefreshLayout());
}

// The group is off for 0.1 s and then arranged anew, which takes the menu's changed visibility
// into account.
Routine LobbyDropdownMenuHandler::RefreshLayout() {
  layout->SetEnabled(false);
  co_await WaitForSecondsRealtime(0.1);
  // The layout can be destroyed during the wait, so the reference is tested again.
  if (!layout) co_return;
  layout->SetEnabled(true);
  layout->Arrange();
}

// Both act on the row's actor number: two players may carry the same name.
void LobbyDropdownMenuHandler::KickPlayerByName() {
  auto* rooms = world().GetSystem<RoomService>();
  if (!rooms || !row || !rooms->IsMasterClient()) return;
  if (auto& am = world().Instance<AudioManager>()) am->Play("button01Sound");
  rooms->CloseConnection(row->player.actorNumber);
}

void LobbyDropdownMenuHandler::PromotePlayerByName() {
  auto* rooms = world().GetSystem<RoomService>();
  if (!rooms || !row || !rooms->IsMasterClient()) return;
  if (auto& am = world().Instance<AudioManager>()) am->Play("button01Sound");
  rooms->SetMasterClient(row->player.actorNumber);
}

}  // namespace zv
