#pragma once
// The master's picture of its game servers and their rooms, kept from what the game servers
// report. It decides where a create or join goes; the game server that holds the room has the last
// word (a room may fill between two reports). No sockets: the master server feeds it.
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "services/rooms/protocol/Messages.h"

namespace zv::rooms {

struct GameServerInfo {
  uint32_t id = 0;  // the master's connection id of its link
  std::string host;
  uint16_t port = 0;
  uint32_t capacity = 0;
  uint32_t players = 0, playersInRooms = 0;  // as last reported, plus the players sent there since
  double lastReport = 0;
};

class MasterDirectory {
 public:
  // A room is held for a player sent on to create it until the game server reports it (or this
  // long passes), so two players cannot be sent to create the same name on two servers.
  static constexpr double kReservationSeconds = 10.0;

  void AddServer(GameServerInfo server);
  // Forgets a game server and its rooms; the number of rooms it held.
  size_t RemoveServer(uint32_t id);
  bool HasServer(uint32_t id) const { return servers_.count(id) != 0; }
  const GameServerInfo* Server(uint32_t id) const;
  void Apply(uint32_t id, const GameServerReportMsg& report, double now);
  // Game servers silent for longer than `timeout`; unreported reservations past their time go.
  std::vector<uint32_t> Sweep(double now, double timeout);

  struct Placement {
    JoinError error = JoinError::None;
    const GameServerInfo* server = nullptr;
    std::string room;
  };
  // `freshName` is used when `name` is empty. A join-or-create of an existing room joins it.
  Placement Create(const std::string& name, bool joinOrCreate, const std::string& freshName, double now);
  Placement Join(const std::string& name, bool rejoin);
  Placement JoinRandom(uint8_t expectedMaxPlayers, std::mt19937_64& rng);

  bool HasRoom(const std::string& name) const { return rooms_.count(name) != 0; }
  size_t rooms() const { return rooms_.size(); }
  size_t servers() const { return servers_.size(); }
  uint32_t players() const;
  uint32_t playersInRooms() const;

 private:
  struct Listed {
    uint32_t server = 0;
    RoomEntry entry;
    double reservedUntil = 0;  // 0 once the game server has reported the room
  };
  GameServerInfo* LeastLoaded();
  Placement SendTo(Listed& room);

  std::unordered_map<uint32_t, GameServerInfo> servers_;
  std::unordered_map<std::string, Listed> rooms_;
};

}  // namespace zv::rooms
