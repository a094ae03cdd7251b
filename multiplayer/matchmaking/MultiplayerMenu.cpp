#include "multiplayer/matchmaking/MultiplayerMenu.h"

#include <cctype>

#include "frontend/LoadingManager.h"
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

void MultiplayerMenu::Prepare() {
  if (RoomService* rooms = world().GetSystem<RoomService>()) rooms->SetOfflineMode(false);
  LoadingManager::Get(world()).RC = true;
}

void MultiplayerMenu::RunAction(int i) {
  if (!multiplayer) return;
  switch (i) {
    case 1: multiplayer->QuickMatch(); break;
    case 2: multiplayer->CreateRoom(); break;
    case 3:
      if (joinCode.empty()) return;
      multiplayer->LastJoined = joinCode;
      multiplayer->CountFailed = 0;
      multiplayer->JoinRoomWithCode(joinCode);
      break;
    default: return;
  }
  StartRoutine("MaxWait", MaxWait(i));
}

void MultiplayerMenu::Quickplay() {
  Prepare();
  RunAction(1);
}

void MultiplayerMenu::CreateRoom() {
  Prepare();
  RunAction(2);
}

void MultiplayerMenu::JoinRoom() {
  Prepare();
  if (joinCode.empty()) return;
  // The window has done its part; a failure shows on the panel behind it.
  ShowJoinWithCodeWindow(false);
  RunAction(3);
}

void MultiplayerMenu::OnChangeCode(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  joinCode = std::move(text);
  if (codeField && codeField->text() != joinCode) codeField->SetTextWithoutNotify(joinCode);
  if (joinButton) joinButton->SetInteractable(joinCode.size() > 4);
}

void MultiplayerMenu::ShowJoinWithCodeWindow(bool show) {
  if (joinWindow) joinWindow->SetActive(show);
}

Routine MultiplayerMenu::MaxWait(int i) {
  if (JustOnce) {
    LoadingManager::Get(world()).RC = false;
    co_return;
  }
  Started = true;
  co_await WaitForSecondsRealtime(kRetrySeconds);
  JustOnce = true;
  Started = false;
  // The first request still runs or has brought the player into a room: nothing to retry. A
  // request that failed or timed out is repeated once (a create under a new code).
  if (!multiplayer || multiplayer->Busy()) co_return;
  Prepare();
  RunAction(i);
}

}  // namespace zv
