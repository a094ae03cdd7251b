/*
 * Decides which game server a create or join goes to, from two maps: the servers by id and the
 * rooms by name, where a room carries the id of its server. Apply refreshes both from reports;
 * Create, Join and JoinRandom read them and end in SendTo, which counts the player at once and
 * returns the server to go to. A created room starts as a reservation, which its server's report
 * turns into a listed room and which Sweep drops if no report comes in time. Nothing here locks,
 * so the calls must come from one thread.
 */
#include "services/rooms/server/MasterDirectory.h"

#include <limits>

namespace zv::rooms {

namespace {
MasterDirectory::Placement Refused(JoinError e) {
  MasterDirectory::Placement p;
  p.error = e;
  return p;
}
}  // namespace

void MasterDirectory::AddServer(GameServerInfo server) {
  const uint32_t id = server.id;
  servers_[id] = std::move(server);
}

size_t MasterDirectory::RemoveServer(uint32_t id) {
  if (!servers_.erase(id)) return 0;
  // Reservations carry the server's id as well, so they go too and are part of the number
  // returned.
  return std::erase_if(rooms_, [id](const auto& kv) { return kv.second.server == id; });
}

const GameServerInfo* MasterDirectory::Server(uint32_t id) const {
  auto it = servers_.find(id);
  return it == servers_.end() ? nullptr : &it->second;
}

void MasterDirectory::Apply(uint32_t id, const GameServerReportMsg& report, double now) {
  auto s = servers_.find(id);
  if (s == servers_.end()) return;
  s->second.players = report.players;
  s->second.playersInRooms = report.playersInRooms;
  s->second.lastReport = now;
  // Closings are applied before changes, so a name closed and created again between two reports
  // ends up listed.
  for (const auto& name : report.closed) {
    auto it = rooms_.find(name);
    if (it != rooms_.end() && it->second.server == id) rooms_.erase(it);
  }
  for (const auto& e : report.changed) {
    auto [it, fresh] = rooms_.try_emplace(e.name);
    // A name another server holds stays with it: the first one keeps the room.
    if (!fresh && it->second.server != id) continue;
    it->second.server = id;
    it->second.entry = e;
    // Zero ends the reservation: from here on JoinRandom may pick the room and Join checks its
    // open flag and size.
    it->second.reservedUntil = 0;
  }
}

std::vector<uint32_t> MasterDirectory::Sweep(double now, double timeout) {
  // A reservation made at 100 with the 10 second hold goes at the first sweep from 110 on.
  // Reported rooms hold zero here and stay.
  std::erase_if(rooms_, [now](const auto& kv) { return kv.second.reservedUntil != 0 && kv.second.reservedUntil <= now; });
  std::vector<uint32_t> silent;
  for (auto& [id, s] : servers_)
    if (now - s.lastReport > timeout) silent.push_back(id);
  return silent;
}

GameServerInfo* MasterDirectory::LeastLoaded() {
  GameServerInfo* best = nullptr;
  double bestLoad = std::numeric_limits<double>::max();
  for (auto& [id, s] : servers_) {
    // Skipping a capacity of zero also keeps the division below from dividing by zero.
    if (s.capacity == 0 || s.players >= s.capacity) continue;
    double load = double(s.players) / s.capacity;
    // 50 of 100 and 100 of 200 both give 0.5; the lower id then wins, so the choice does not hang
    // on the hash map's order.
    if (load < bestLoad || (load == bestLoad && best && id < best->id)) {
      best = &s;
      bestLoad = load;
    }
  }
  return best;
}

MasterDirectory::Placement MasterDirectory::SendTo(Listed& room) {
  auto s = servers_.find(room.server);
  if (s == servers_.end()) return Refused(JoinError::GameDoesNotExist);
  // Counted at once, so a burst of joins between two reports neither overfills a room nor piles
  // onto one server; the next report has the true figures.
  ++s->second.players;
  if (room.entry.players < 255) ++room.entry.players;
  Placement p;
  p.server = &s->second;
  p.room = room.entry.name;
  return p;
}

MasterDirectory::Placement MasterDirectory::Create(const std::string& name, bool joinOrCreate,
                                                   const std::string& freshName, double now) {
  const std::string& roomName = name.empty() ? freshName : name;
  if (auto it = rooms_.find(roomName); it != rooms_.end()) {
    if (joinOrCreate) return SendTo(it->second);
    return Refused(JoinError::GameAlreadyExists);
  }
  // The server is chosen before the room is inserted, so a refusal leaves no reserved name behind.
  GameServerInfo* server = LeastLoaded();
  if (!server) return Refused(JoinError::TooManyRooms);
  Listed& room = rooms_[roomName];
  room.server = server->id;
  room.entry.name = roomName;
  room.reservedUntil = now + kReservationSeconds;
  return SendTo(room);
}

MasterDirectory::Placement MasterDirectory::Join(const std::string& name, bool rejoin) {
  auto it = rooms_.find(name);
  if (it == rooms_.end()) return Refused(JoinError::GameDoesNotExist);
  // A reserved room's entry holds a name and a count but not the options yet, so the open and full
  // checks below wait for the report.
  const RoomEntry& e = it->second.entry;
  // A rejoining player has a slot kept; the game server checks its token.
  if (!rejoin && it->second.reservedUntil == 0) {
    if (!e.open) return Refused(JoinError::GameClosed);
    if (e.maxPlayers != 0 && e.players >= e.maxPlayers) return Refused(JoinError::GameFull);
  }
  return SendTo(it->second);
}

MasterDirectory::Placement MasterDirectory::JoinRandom(uint8_t expectedMaxPlayers, std::mt19937_64& rng) {
  std::vector<Listed*> candidates;
  for (auto& [name, room] : rooms_) {
    const RoomEntry& e = room.entry;
    if (room.reservedUntil != 0 || !e.open || !e.visible) continue;
    if (expectedMaxPlayers != 0 && e.maxPlayers != expectedMaxPlayers) continue;
    if (e.players >= e.maxPlayers) continue;
    candidates.push_back(&room);
  }
  if (candidates.empty()) return Refused(JoinError::NoMatchFound);
  return SendTo(*candidates[rng() % candidates.size()]);
}

uint32_t MasterDirectory::players() const {
  uint32_t n = 0;
  for (auto& [id, s] : servers_) n += s.players;
  return n;
}

uint32_t MasterDirectory::playersInRooms() const {
  uint32_t n = 0;
  for (auto& [id, s] : servers_) n += s.playersInRooms;
  return n;
}

}  // namespace zv::rooms
