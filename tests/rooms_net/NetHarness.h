#pragma once
// Test support for the room server: an in-process server on a free loopback port, headless probe
// clients that record what they receive in order, a pump loop, and a lossy UDP proxy.
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "services/rooms/client/network/RoomConnection.h"
#include "services/rooms/server/RoomServer.h"

namespace zv::rooms::test {

// A server on its own thread; its log lines are kept.
class ServerFixture {
 public:
  explicit ServerFixture(ServerConfig config = Defaults());
  ~ServerFixture();
  static ServerConfig Defaults();
  uint16_t port() const { return thread_->port(); }
  RoomServer& server() { return thread_->server(); }
  std::vector<std::string> LogLines() const;
  bool LogContains(const std::string& fragment) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::unique_ptr<RoomServerThread> thread_;
};

// A master and its game servers, each on its own thread; ready once every game server has
// registered with the master.
class ClusterFixture {
 public:
  explicit ClusterFixture(size_t gameServers, ServerConfig config = ServerFixture::Defaults());
  uint16_t port() const { return master_->port(); }
  ServerFixture& master() { return *master_; }
  ServerFixture& game(size_t i) { return *games_.at(i); }

 private:
  std::unique_ptr<ServerFixture> master_;
  std::vector<std::unique_ptr<ServerFixture>> games_;
};

// A client that records every message it gets, in order.
class Probe : public ConnectionListener {
 public:
  Probe(uint16_t port, std::string nickname = "probe", std::string appVersion = "1.8.44");
  RoomConnection& conn() { return conn_; }
  void Service() { conn_.Service(*this); }

  // The record: one line per message, e.g. "joined ROOM actor=2 master=1", "event 7 from 1".
  std::vector<std::string> log;
  std::vector<EventInMsg> events;
  std::vector<OpErrorMsg> errors;
  JoinedMsg joined;
  LobbyStatsMsg lobby;
  bool welcomed = false, closed = false, inRoom = false;
  std::string closeReason;
  ActorNumber master = 0;

  size_t Count(const std::string& prefix) const;
  bool Has(const std::string& line) const;
  std::vector<std::string> Since(size_t index) const { return {log.begin() + long(index), log.end()}; }

  // Convenience senders.
  void Create(const std::string& name, WireRoomOptions options = {}, PropertyList props = {});
  void Join(const std::string& name, uint64_t token = 0);
  void Raise(uint8_t code, const RoomValue& payload, ReceiverGroup to = ReceiverGroup::Others,
             EventCaching cache = EventCaching::DoNotCache, bool reliable = true);

  void OnWelcome(const WelcomeMsg&) override;
  void OnClosed(RefuseCode code, const std::string& reason, bool wasConnected) override;
  void OnLobbyStats(const LobbyStatsMsg&) override;
  void OnJoinFailed(const JoinFailedMsg&) override;
  void OnJoined(const JoinedMsg&) override;
  void OnJoinComplete() override;
  void OnPlayerJoined(const PlayerInfo&) override;
  void OnPlayerLeft(const PlayerLeftMsg&) override;
  void OnMasterChanged(ActorNumber) override;
  void OnRoomProps(const RoomPropsChangedMsg&) override;
  void OnPlayerProps(const PlayerPropsChangedMsg&) override;
  void OnEvent(EventInMsg& event, bool reliable) override;
  void OnSceneLoad(const std::string& scene) override;
  void OnLeftRoom(LeaveReason) override;
  void OnOpError(const OpErrorMsg&) override;
  void OnGoToGameServer(const GoToGameServerMsg&) override;

 private:
  RoomConnection conn_;
};

// Services the probes until the condition holds; false after `seconds`.
bool PumpUntil(std::initializer_list<Probe*> probes, const std::function<bool()>& condition, double seconds = 3.0);
// Services the probes for a while (to show that something does NOT arrive).
void PumpFor(std::initializer_list<Probe*> probes, double seconds);

// A UDP proxy between clients and the server that drops and delays datagrams by a seeded schedule.
class LossyProxy {
 public:
  LossyProxy(uint16_t serverPort, double dropRate, double delaySeconds, double jitterSeconds, uint64_t seed);
  ~LossyProxy();
  uint16_t port() const { return port_; }
  // Loss can be switched on once the connections are up, so a test spends its time on what it tests.
  void SetDropRate(double rate);
  uint64_t dropped() const;
  uint64_t forwarded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
};

// Payload helpers.
RoomValue Ints(std::initializer_list<int32_t> values);
int32_t FirstInt(const EventInMsg& e);

}  // namespace zv::rooms::test
