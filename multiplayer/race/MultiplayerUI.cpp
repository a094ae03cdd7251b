#include "multiplayer/race/MultiplayerUI.h"

#include "platform/World.h"

namespace zv {

void MultiplayerUI::InstantiateTextMessage(std::string Message) {
  world().log().Info(Message);
  Messages.push_back(std::move(Message));
}

}  // namespace zv
