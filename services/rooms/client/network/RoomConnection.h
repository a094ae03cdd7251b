#pragma once
// One client connection to the room server: ENet, the hello, decoding of what the server sends,
// the ping exchange behind the shared clock and round-trip time. It never blocks: Service() takes
// what has arrived and hands it to a listener, Flush() sends what is queued. No world, no game
// types, so the network room service, the tests and the load driver all use it.
#include <chrono>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "services/rooms/protocol/Messages.h"

struct _ENetHost;
struct _ENetPeer;

namespace zv::rooms {

class ConnectionListener {
 public:
  virtual ~ConnectionListener() = default;
  virtual void OnWelcome(const WelcomeMsg&) {}
  // The connection ended: refused or dropped by the server (code and reason), lost (Timeout), or
  // never established (wasConnected false).
  virtual void OnClosed(RefuseCode code, const std::string& reason, bool wasConnected) {}
  virtual void OnLobbyStats(const LobbyStatsMsg&) {}
  virtual void OnJoinFailed(const JoinFailedMsg&) {}
  virtual void OnJoined(const JoinedMsg&) {}
  virtual void OnJoinComplete() {}
  virtual void OnPlayerJoined(const PlayerInfo&) {}
  virtual void OnPlayerLeft(const PlayerLeftMsg&) {}
  virtual void OnMasterChanged(ActorNumber) {}
  virtual void OnRoomProps(const RoomPropsChangedMsg&) {}
  virtual void OnPlayerProps(const PlayerPropsChangedMsg&) {}
  virtual void OnNickname(const NicknameMsg&) {}
  virtual void OnEvent(EventInMsg& event, bool reliable) {}
  virtual void OnSceneLoad(const std::string& scene) {}
  virtual void OnLeftRoom(LeaveReason) {}
  virtual void OnOpError(const OpErrorMsg&) {}
  // The master sends this client on to the game server that holds (or will hold) its room.
  virtual void OnGoToGameServer(const GoToGameServerMsg&) {}
  // A packet from the server that did not decode (counted and dropped).
  virtual void OnMalformed(std::span<const uint8_t> packet) {}
};

class RoomConnection {
 public:
  enum class Status { Idle, Connecting, AwaitingWelcome, Connected, Closing };

  RoomConnection();
  ~RoomConnection();
  RoomConnection(const RoomConnection&) = delete;
  RoomConnection& operator=(const RoomConnection&) = delete;

  // Starts connecting; the hello goes out once the transport is up. False if the address is bad.
  bool Connect(const std::string& host, uint16_t port, HelloMsg hello, std::string* error = nullptr);
  // Ends the connection politely; the server hears of it at once or by time-out.
  void Close();
  Status status() const { return status_; }
  bool connected() const { return status_ == Status::Connected; }

  // Receives and dispatches everything that has arrived, sends pings when due, and sends what is
  // queued. Never waits.
  void Service(ConnectionListener& listener);
  void Flush();
  bool Send(const std::vector<uint8_t>& packet, bool reliable = true);

  // The shared clock: server seconds, estimated from the ping with the shortest round trip.
  double ServerTime() const;
  bool HasClock() const { return clockSamples_ > 0; }
  // Smoothed round trip of the pings, in ms.
  int RoundTripMs() const { return static_cast<int>(rttMs_ + 0.5); }
  // Reliable commands the transport had to send again.
  uint32_t ResentReliable() const;
  uint64_t malformed() const { return malformed_; }
  static double LocalTime();

 private:
  void Dispatch(std::span<const uint8_t> packet, bool reliable, ConnectionListener& listener);
  void SendPing();
  void OnPong(const PongMsg& m);
  void Destroy();

  _ENetHost* host_ = nullptr;
  _ENetPeer* peer_ = nullptr;
  Status status_ = Status::Idle;
  HelloMsg hello_;
  double closeDeadline_ = 0;
  double nextPing_ = 0;
  int burstPings_ = 0;
  struct Sample {
    double rtt, offset;
  };
  std::deque<Sample> samples_;
  double offset_ = 0;
  int clockSamples_ = 0;
  double rttMs_ = 0;
  uint64_t malformed_ = 0;
};

}  // namespace zv::rooms
