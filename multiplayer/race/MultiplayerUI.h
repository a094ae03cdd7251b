#pragma once
// Stand-in for the match interface until the multiplayer subsystem builds it: the held item, the
// end-of-match flag, the count of living players and the floating messages, kept as plain state
// (messages are logged and listed, with no drawing yet).
#include <string>
#include <vector>

#include "platform/GameObject.h"

namespace zv {

class MultiplayerUI : public Component {
 public:
  bool GameEnded = false;
  int CurrentItem = -1;  // item won and not yet used; -1 none
  int PlayersAlive = 0;
  int ActivePlayers = 0;
  bool LocalPlayerDied = false;
  std::vector<std::string> Messages;  // floating messages shown so far

  void ItemReset() { CurrentItem = -1; }
  void GameEnd() { LocalPlayerDied = true; }
  void InstantiateTextMessage(std::string Message);
};

}  // namespace zv
