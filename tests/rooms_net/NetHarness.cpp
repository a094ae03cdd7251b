/*
 * Runs room servers on threads of the test process, drives client probes against them and can put
 * a delaying, dropping UDP proxy in between. A probe sends encoded messages, and its callbacks
 * turn what comes back into log lines and a few fields. Tests step their probes through PumpUntil
 * and then look at those fields. Server log lines cross threads under a mutex; the proxy runs its
 * own thread and shares only atomics with the test while it runs.
 */
#include "tests/rooms_net/NetHarness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <queue>
#include <random>
#include <thread>

namespace zv::rooms::test {

// --- server ---

ServerConfig ServerFixture::Defaults() {
  ServerConfig c;
  c.port = 0;
  c.statsInterval = 0;
  c.lobbyStatsInterval = 0.05;
  c.seed = 7;
  return c;
}

// The lock lets the log callback append while a test reads the lines. A failed start throws from
// the constructor, so ~ServerFixture does not run and only the members are destroyed.
ServerFixture::ServerFixture(ServerConfig config) {
  thread_ = std::make_unique<RoomServerThread>(std::move(config), [this](std::string_view line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(line);
  });
  std::string error;
  if (!thread_->Start(&error)) throw std::runtime_error("room server did not start: " + error);
}

ServerFixture::~ServerFixture() { thread_->Stop(); }

// Returns a copy made under the lock, so a caller can walk the lines while the server goes on
// logging.
std::vector<std::string> ServerFixture::LogLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool ServerFixture::LogContains(const std::string& fragment) const {
  for (auto& l : LogLines())
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

// The master comes first because each game server needs its port. Seeds differ but repeat from run
// to run: with seed 7 the master keeps 7 and the game servers get 8, 9, 10.
ClusterFixture::ClusterFixture(size_t gameServers, ServerConfig config) {
  ServerConfig master = config;
  master.role = ServerRole::Master;
  master_ = std::make_unique<ServerFixture>(master);
  for (size_t i = 0; i < gameServers; ++i) {
    ServerConfig game = config;
    game.role = ServerRole::Game;
    game.masterPort = master_->port();
    game.seed = config.seed + i + 1;
    games_.push_back(std::make_unique<ServerFixture>(game));
  }
  // Registration crosses threads: waited for in wall time, generously, as a loaded machine is slow.
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (master_->server().counters().gameServers.load() < gameServers) {
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("game servers did not register");
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// --- probe ---

Probe::Probe(uint16_t port, std::string nickname, std::string appVersion) {
  // Does not wait for the handshake: welcomed turns true only in OnWelcome, so pump the probe
  // before using it.
  conn_.Connect("127.0.0.1", port, HelloMsg{kProtocolVersion, std::move(appVersion), std::move(nickname), ""});
}

// Matches at the start of a line only, and "event 2" also counts "event 20 from 1"; end the prefix
// with a space to tell them apart.
size_t Probe::Count(const std::string& prefix) const {
  size_t n = 0;
  for (auto& l : log)
    if (l.rfind(prefix, 0) == 0) ++n;
  return n;
}

bool Probe::Has(const std::string& line) const {
  for (auto& l : log)
    if (l == line) return true;
  return false;
}

void Probe::Create(const std::string& name, WireRoomOptions options, PropertyList props) {
  conn_.Send(Encode(CreateRoomMsg{name, options, std::move(props)}));
}

void Probe::Join(const std::string& name, uint64_t token) { conn_.Send(Encode(JoinRoomMsg{name, token})); }

void Probe::Raise(uint8_t code, const RoomValue& payload, ReceiverGroup to, EventCaching cache, bool reliable) {
  RaiseEventMsg m;
  m.code = code;
  m.receivers = to;
  m.caching = cache;
  // A null payload is not encoded at all, so the message keeps its default payload.
  if (!payload.IsNull()) m.payload = EncodeRoomValue(payload);
  conn_.Send(Encode(m), reliable);
}

void Probe::OnWelcome(const WelcomeMsg&) {
  welcomed = true;
  log.push_back("welcome");
}
// welcomed keeps its value here, so a lost connection shows in closed, not there.
void Probe::OnClosed(RefuseCode code, const std::string& reason, bool) {
  closed = true;
  inRoom = false;
  closeReason = reason;
  log.push_back("closed " + reason);
}
void Probe::OnLobbyStats(const LobbyStatsMsg& m) {
  lobby = m;
  log.push_back("lobby");
}
void Probe::OnJoinFailed(const JoinFailedMsg& m) { log.push_back("failed " + m.message); }
void Probe::OnJoined(const JoinedMsg& m) {
  // Kept whole because OnRoomProps later patches its options. Its master stays the one at joining;
  // the probe's own master field follows changes.
  joined = m;
  inRoom = true;
  master = m.master;
  log.push_back("joined " + m.roomName + " actor=" + std::to_string(m.actor) + " master=" + std::to_string(m.master));
}
void Probe::OnJoinComplete() { log.push_back("complete"); }
void Probe::OnGoToGameServer(const GoToGameServerMsg& m) {
  log.push_back("go to " + m.host + ":" + std::to_string(m.port) + " " + m.roomName);
}
void Probe::OnPlayerJoined(const PlayerInfo& p) { log.push_back("entered " + std::to_string(p.actor)); }
void Probe::OnPlayerLeft(const PlayerLeftMsg& m) {
  log.push_back(std::string(m.inactive ? "inactive " : "left ") + std::to_string(m.actor));
}
void Probe::OnMasterChanged(ActorNumber a) {
  master = a;
  log.push_back("master " + std::to_string(a));
}
void Probe::OnRoomProps(const RoomPropsChangedMsg& m) {
  joined.options.open = m.open;
  joined.options.visible = m.visible;
  joined.options.maxPlayers = m.maxPlayers;
  log.push_back("roomprops");
}
void Probe::OnPlayerProps(const PlayerPropsChangedMsg& m) { log.push_back("playerprops " + std::to_string(m.actor)); }
void Probe::OnEvent(EventInMsg& e, bool) {
  std::string line = "event " + std::to_string(e.code) + " from " + std::to_string(e.sender);
  if (!e.payload.empty()) {
    auto v = DecodeRoomValue(e.payload);
    // Ints({5}) raised with code 2 by actor 1 logs "event 2 from 1 #5". A payload that does not
    // decode, or does not start with an int32, just lacks the suffix; the event is stored either
    // way.
    if (v.ok())
      if (auto* a = v.value.AsArray(); a && !a->empty())
        if (auto* i = (*a)[0].Get<int32_t>()) line += " #" + std::to_string(*i);
  }
  log.push_back(line);
  events.push_back(e);
}
void Probe::OnSceneLoad(const std::string& scene) { log.push_back("scene " + scene); }
void Probe::OnLeftRoom(LeaveReason) {
  inRoom = false;
  log.push_back("leftroom");
}
void Probe::OnOpError(const OpErrorMsg& m) {
  errors.push_back(m);
  log.push_back("error " + m.message);
}

// Services the probes before testing, so the condition sees what just arrived. The list may be
// empty if the condition does its own servicing. The condition runs once per pass and may have
// side effects, such as sending.
bool PumpUntil(std::initializer_list<Probe*> probes, const std::function<bool()>& condition, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    for (auto* p : probes) p->Service();
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  // One last pass after the deadline, so a thread that slept past it still gets to see what
  // arrived meanwhile.
  for (auto* p : probes) p->Service();
  return condition();
}

void PumpFor(std::initializer_list<Probe*> probes, double seconds) {
  PumpUntil(probes, [] { return false; }, seconds);
}

RoomValue Ints(std::initializer_list<int32_t> values) {
  RoomValue::Array a;
  for (int32_t v : values) a.emplace_back(v);
  return a;
}

// Returns -1 for every payload without a leading int32, so tests should not send -1 as a real
// value.
int32_t FirstInt(const EventInMsg& e) {
  auto v = DecodeRoomValue(e.payload);
  if (!v.ok() || !v.value.AsArray() || v.value.AsArray()->empty()) return -1;
  auto* i = (*v.value.AsArray())[0].Get<int32_t>();
  return i ? *i : -1;
}

// --- lossy proxy ---

struct LossyProxy::Impl {
  int listenFd = -1;
  sockaddr_in server{};
  // Atomic because SetDropRate writes it from the test's thread while Run reads it. delay, jitter
  // and rng need no lock: they are set before the thread starts and then used only there.
  std::atomic<double> drop{0};
  double delay, jitter;
  std::mt19937_64 rng;
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> droppedCount{0}, forwardedCount{0};
  std::thread thread;

  struct Client {
    sockaddr_in addr;
    int upstreamFd;
  };
  std::map<uint64_t, Client> byAddr;   // client address -> its upstream socket
  std::map<int, uint64_t> byFd;
  struct Pending {
    double at;
    uint64_t seq;
    int fd;
    sockaddr_in to;
    std::vector<uint8_t> bytes;
    // With std::greater the earliest datagram is on top, and equal times leave in order of
    // arrival. Jitter can still reorder: with 80 ms delay and 4 ms jitter, one arriving at 0 ms
    // and drawing 0.9 leaves at 83.6, one arriving at 1 ms and drawing 0.1 at 81.4.
    bool operator>(const Pending& o) const { return at != o.at ? at > o.at : seq > o.seq; }
  };
  std::priority_queue<Pending, std::vector<Pending>, std::greater<Pending>> queue;
  uint64_t seq = 0;

  static double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  }
  // The address sits above the 16 port bits, so two clients on one host get different keys.
  static uint64_t Key(const sockaddr_in& a) { return (uint64_t(a.sin_addr.s_addr) << 16) | ntohs(a.sin_port); }

  // Both directions pass through here, so loss and delay apply each way: at a rate of 0.10 a
  // datagram and its answer both survive with 0.9 * 0.9 = 0.81, and an 80 ms delay adds at least
  // 160 ms to a round trip.
  void Schedule(int fd, const sockaddr_in& to, const uint8_t* data, size_t n) {
    std::uniform_real_distribution<double> u(0, 1);
    if (u(rng) < drop) {
      ++droppedCount;
      return;
    }
    double at = Now() + delay + jitter * u(rng);
    // The bytes are copied because Run reuses its buffer for the next datagram.
    queue.push({at, seq++, fd, to, std::vector<uint8_t>(data, data + n)});
  }

  void Run() {
    std::vector<uint8_t> buf(65536);
    while (!stop) {
      std::vector<pollfd> fds;
      fds.push_back({listenFd, POLLIN, 0});
      for (auto& [fd, key] : byFd) fds.push_back({fd, POLLIN, 0});
      // The 1 ms timeout keeps the loop turning without traffic, so queued datagrams leave on time
      // and stop is noticed.
      poll(fds.data(), fds.size(), 1);
      for (auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        sockaddr_in from{};
        socklen_t len = sizeof(from);
        ssize_t n = recvfrom(p.fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        if (p.fd == listenFd) {
          auto key = Key(from);
          auto it = byAddr.find(key);
          if (it == byAddr.end()) {
            // Each client gets its own upstream socket: the server sees a separate source port per
            // client, and the socket a reply arrives on tells whose it is.
            int up = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in any{};
            any.sin_family = AF_INET;
            any.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(up, reinterpret_cast<sockaddr*>(&any), sizeof(any));
            it = byAddr.emplace(key, Client{from, up}).first;
            byFd[up] = key;
          }
          Schedule(it->second.upstreamFd, server, buf.data(), size_t(n));
        } else {
          auto& client = byAddr[byFd[p.fd]];
          // Replies leave from the listening socket, so the client sees them come from the address
          // it sent to.
          Schedule(listenFd, client.addr, buf.data(), size_t(n));
        }
      }
      double now = Now();
      while (!queue.empty() && queue.top().at <= now) {
        // d refers into the queue, so the pop must come after its last use.
        const auto& d = queue.top();
        sendto(d.fd, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof(d.to));
        ++forwardedCount;
        queue.pop();
      }
    }
  }
};

LossyProxy::LossyProxy(uint16_t serverPort, double dropRate, double delaySeconds, double jitterSeconds, uint64_t seed)
    : impl_(std::make_unique<Impl>()) {
  impl_->drop = dropRate;
  impl_->delay = delaySeconds;
  impl_->jitter = jitterSeconds;
  impl_->rng.seed(seed);
  impl_->server.sin_family = AF_INET;
  impl_->server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  impl_->server.sin_port = htons(serverPort);
  impl_->listenFd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  // Port 0 let the system choose; this reads back the chosen port for clients to connect to.
  getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, since Run uses the socket and the settings above without a lock.
  impl_->thread = std::thread([this] { impl_->Run(); });
}

LossyProxy::~LossyProxy() {
  impl_->stop = true;
  // Joined before any socket is closed, as Run polls and sends on them until it returns. Datagrams
  // still queued are discarded.
  impl_->thread.join();
  close(impl_->listenFd);
  for (auto& [key, c] : impl_->byAddr) close(c.upstreamFd);
}

// Applies to datagrams arriving from now on; those already queued are still sent.
void LossyProxy::SetDropRate(double rate) { impl_->drop = rate; }
uint64_t LossyProxy::dropped() const { return impl_->droppedCount; }
uint64_t LossyProxy::forwarded() const { return impl_->forwardedCount; }

}  // namespace zv::rooms::test
