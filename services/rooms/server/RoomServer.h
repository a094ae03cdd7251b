#pragma once
// The realtime room server: ENet over UDP, rooms with actors, the master client, events with the
// room cache, buffered remote calls, networked objects, scene sync and the shared clock. One thread
// services it; tests run it in-process on a free loopback port.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace zv::rooms {

// A standalone server is lobby and rooms in one (tests, the game's embedded server). A master keeps
// the lobby and matchmaking and sends players on to its game servers, which hold the rooms.
enum class ServerRole : uint8_t { Standalone, Master, Game };

struct ServerConfig {
  ServerRole role = ServerRole::Standalone;
  std::string bind = "127.0.0.1";
  uint16_t port = 27015;               // 0 picks a free port (tests)
  std::string appVersion = "1.8.44";   // clients of another version are refused
  size_t maxClients = 4000;            // ENet allows at most 4095 peers on one host
  size_t maxRooms = 2000;
  uint8_t maxPlayersPerRoom = 16;
  size_t maxEventBytes = 4096;         // payload of one event, remote call, creation or property set
  uint32_t messagesPerSecond = 400;    // per client; a burst of two seconds' worth is tolerated
  uint32_t malformedLimit = 16;        // malformed packets before a client is disconnected
  size_t maxCachedPerRoom = 4096;      // cached events, buffered calls and objects of one room
  size_t maxCacheBytesPerRoom = 4 * 1024 * 1024;
  double tickMs = 2.0;                 // a round every tick: what came in is relayed, each client's
                                       // messages leave together in one datagram
  // A client's messages wait until this long has passed since its last datagram, so a busy
  // client gets several messages per datagram (the kernel's cost is per datagram); 0: every tick.
  double sendIntervalMs = 0;
  double helloTimeout = 5.0;           // seconds a connection may stay without saying hello
  double lobbyStatsInterval = 1.0;
  double statsInterval = 10.0;         // seconds between stats lines; 0 turns them off
  size_t socketBufferBytes = 4 * 1024 * 1024;  // UDP receive and send buffers
  uint32_t peerTimeoutMinMs = 3000;    // a silent peer is dropped after this (and at most the max)
  uint32_t peerTimeoutMaxMs = 10000;
  // Connects that have not finished ENet's handshake hold a peer slot; a flood of them must not
  // fill the host. Bounded per source address and in all (past that, a random one gives way to
  // the newcomer), and given up on quickly.
  uint32_t halfOpenPerAddress = 32;
  uint32_t halfOpenTotal = 1024;
  uint32_t halfOpenTimeoutMs = 1500;
  // New connections one source address may open: a burst, then this many a second.
  uint32_t connectBurstPerAddress = 64;
  uint32_t connectsPerSecondPerAddress = 20;
  uint64_t seed = 0;                   // random join and rejoin tokens; 0 seeds from the clock
  // --- master and game servers ---
  std::string masterHost = "127.0.0.1";  // game: where the master listens
  uint16_t masterPort = 27015;
  std::string publicHost;              // game: the address players reach it at; empty: as the master sees it
  std::string clusterKey;              // shared by a master and its game servers; empty: same machine only
  // A master and the game servers started beside it in one process: made up at start, so they
  // know each other on any address they are bound to. Never read from or written to a file.
  std::string siblingKey;
  double gameServerTimeout = 3.0;      // master: a game server silent this long is taken as gone
  double reportInterval = 0.1;         // game: a report when rooms changed, at most this often
};

// Totals since the server started; safe to read from any thread.
struct ServerCounters {
  std::atomic<uint64_t> messagesIn{0}, messagesOut{0}, bytesIn{0}, bytesOut{0};
  std::atomic<uint64_t> malformed{0}, refused{0}, flooded{0}, connects{0}, disconnects{0};
  std::atomic<uint64_t> halfOpenRefused{0}, halfOpenExpired{0}, oversized{0};
  std::atomic<uint32_t> players{0}, rooms{0};
  std::atomic<uint32_t> gameServers{0};      // master: game servers registered
  std::atomic<bool> registered{false};       // game: registered with the master
};

using ServerLog = std::function<void(std::string_view line)>;

class RoomServer {
 public:
  explicit RoomServer(ServerConfig config, ServerLog log = {});
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Binds the socket. False with a reason when the address cannot be used.
  bool Start(std::string* error = nullptr);
  uint16_t port() const;
  // One round: waits up to timeoutMs for traffic, handles everything that came, sends.
  void Service(int timeoutMs);
  // Services a round every tick until `stop` is set, then shuts down.
  void Run(const std::atomic<bool>& stop);
  // Tells every client why, lets the goodbyes go out, and closes the socket.
  void Shutdown();
  const ServerCounters& counters() const;
  double Now() const;  // server time in seconds

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A server on its own thread (tests, the load driver).
class RoomServerThread {
 public:
  explicit RoomServerThread(ServerConfig config, ServerLog log = {});
  ~RoomServerThread();
  bool Start(std::string* error = nullptr);
  void Stop();
  uint16_t port() const { return server_.port(); }
  RoomServer& server() { return server_; }

 private:
  RoomServer server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace zv::rooms
