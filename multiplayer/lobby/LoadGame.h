#pragma once
// Kept across scene loads, once per world: hears MatchStart, keeps its room name and the expected
// player count, and has the host load "levelStart" for the whole room. Only the room's current
// master client is obeyed.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "multiplayer/NetworkMessages.h"
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class ZidoveziLobby;

class LoadGame : public Component {
 public:
  static constexpr const char* kRunScene = "levelStart";

  std::string ThisRoomName;
  std::optional<net::MatchStart> lastStart;
  uint8_t ExpectedPlayers = 0;
  // The race's players (actor numbers, sorted) as the room stood at MatchStart: their places are
  // the characters' ids, so a player joining or leaving later cannot shift them.
  std::vector<int> Roster;
  int MatchStarts = 0;  // MatchStarts obeyed in this world
  Ref<ZidoveziLobby> lobby;

  void Awake() override;
  void Update() override;

 private:
  void OnMatchStart(const net::MatchStart& start);
};

}  // namespace zv
