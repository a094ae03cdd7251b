// zidovezi-rooms-load: many racing clients against a room server. N clients in rooms of 8, each
// sending a MovementState-sized unreliable event to the others 40 times a second plus an occasional
// reliable one, for S seconds. Prints the message rates, the relay latency (p50, p99, max) and the
// server's CPU and resident memory. By default it starts the server program itself on a free port.
#include <enet/enet.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/rooms/client/network/EnetSetup.h"
#include "services/rooms/protocol/Messages.h"

extern char** environ;

namespace {

using namespace zv::rooms;
using Clock = std::chrono::steady_clock;

double Now() {
  static const auto epoch = Clock::now();
  return std::chrono::duration<double>(Clock::now() - epoch).count();
}

struct Options {
  int clients = 800;
  double seconds = 10;
  double rate = 40;
  int roomSize = 8;
  int threads = 4;
  double reliableEvery = 1.0;  // seconds between the reliable events of one client
  std::string host = "127.0.0.1";
  std::string prefix = "L";
  std::string sendIntervalMs;  // the started server's least time between two datagrams to a client
  std::string tickMs;          // the started server's tick, when not its default    // room names: prefix and room number (drivers side by side use their own)
  uint16_t port = 0;           // 0: start the server
  pid_t serverPid = 0;
  std::string serverBin = ZV_ROOMS_SERVER_BIN;
  std::vector<int> sweep;
  // Client threads sleep this long between polls instead of waiting on their socket: on loopback a
  // waiting thread is woken by the server's send, and the server pays for the wake-up.
  int pollSleepUs = 500;
  int servers = 1;            // server processes started side by side; room r goes to server r % servers
  std::vector<uint16_t> ports;  // of the servers in use
  std::string serverCpus, driverCpus;  // CPU lists ("0,1", "2-7") to pin the started server and the driver to
  // A master with this many game servers in the one started process; its clients follow the
  // master's hop to the game server of their room. 0: each process holds its rooms itself.
  int gameServers = 0;
};

// A CPU list as taskset takes it: "0,1" or "2-7,9". False when it names no CPU or cannot be read.
bool ParseCpuList(const std::string& text, cpu_set_t& set) {
  CPU_ZERO(&set);
  std::stringstream in(text);
  std::string item;
  int count = 0;
  while (std::getline(in, item, ',')) {
    int lo = 0, hi = 0;
    char dash = 0;
    std::istringstream one(item);
    if (!(one >> lo)) return false;
    hi = lo;
    if (one >> dash && (dash != '-' || !(one >> hi))) return false;
    if (lo < 0 || hi < lo || hi >= CPU_SETSIZE) return false;
    for (int cpu = lo; cpu <= hi; ++cpu, ++count) CPU_SET(cpu, &set);
  }
  return count > 0;
}

bool Pin(pid_t pid, const std::string& cpus) {
  cpu_set_t set;
  if (!ParseCpuList(cpus, set) || sched_setaffinity(pid, sizeof(set), &set) != 0) {
    std::fprintf(stderr, "cannot pin %s to CPUs %s\n", pid ? std::to_string(pid).c_str() : "the driver", cpus.c_str());
    return false;
  }
  return true;
}

struct Client {
  ENetPeer* peer = nullptr;
  int index = 0;
  int server = 0;
  std::vector<uint8_t> hop;  // the join to ask of the game server the master sent this client to
  uint16_t gamePort = 0;
  enum { Connecting, Hello, Joining, InRoom, Failed } state = Connecting;
  double nextSend = 0;
  double nextReliable = 0;
};

struct ThreadResult {
  uint64_t sent = 0, received = 0, reliableSent = 0;
  std::vector<std::vector<uint32_t>> latencyUs;  // per server
  std::map<uint16_t, std::vector<uint32_t>> gameLatencyUs;  // per game server port, behind a master
  std::map<uint16_t, int> gameClients;
  int inRoom = 0, failed = 0;
};

// A MovementState-like payload: [double sent time, 4 floats, vec3, byte, bool, 3 ints].
std::vector<uint8_t> MovementPayload(double t) {
  zv::RoomValue::Array a{zv::RoomValue(t), zv::RoomValue(2.5f), zv::RoomValue(0.0f), zv::RoomValue(12.0f),
                         zv::RoomValue(1.5f), zv::RoomValue(zv::Vector3{0.04f, 0, 0}), zv::RoomValue(uint8_t(20)),
                         zv::RoomValue(true), zv::RoomValue(int32_t(16)), zv::RoomValue(int32_t(30)),
                         zv::RoomValue(int32_t(0))};
  return zv::EncodeRoomValue(a);
}

// The first element of a payload written above, read without decoding the rest.
bool SentTime(const std::vector<uint8_t>& p, double& t) {
  if (p.size() < 15 || p[0] != uint8_t(zv::RoomValueType::Array) || p[5] != uint8_t(zv::RoomValueType::Double))
    return false;
  std::memcpy(&t, p.data() + 6, 8);
  return true;
}

// The next send time after `now` on the client's own phase. A client that fell behind (or waited
// for the measurement to start) skips the slots it missed instead of sending them in a burst, and
// keeps its phase: were it moved to `now`, every client would send at the same instant.
double NextSlot(double slot, double interval, double now) {
  slot += interval;
  if (slot <= now) slot += (std::floor((now - slot) / interval) + 1) * interval;
  return slot;
}

void Send(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool reliable) {
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (enet_peer_send(peer, reliable ? kReliableChannel : kUnreliableChannel, p) != 0) enet_packet_destroy(p);
}

void RunThread(const Options& o, int first, int count, std::atomic<int>& ready, std::atomic<bool>& measuring,
               std::atomic<bool>& stop, ThreadResult& out) {
  ENetHost* host = enet_host_create(nullptr, size_t(count) * (o.gameServers > 0 ? 2 : 1), kChannelCount, 0, 0);
  if (!host) {
    std::fprintf(stderr, "cannot create a client host\n");
    return;
  }
  enet_socket_set_option(host->socket, ENET_SOCKOPT_RCVBUF, 4 * 1024 * 1024);
  enet_socket_set_option(host->socket, ENET_SOCKOPT_SNDBUF, 4 * 1024 * 1024);
  ENetAddress addr;
  enet_address_set_host(&addr, o.host.c_str());
  std::vector<Client> clients(static_cast<size_t>(count));
  std::mt19937 rng(uint32_t(first + 1));
  std::uniform_real_distribution<double> phase(0, 1);
  // Behind a master a client stays there only until it is sent on, but one master takes at most
  // 4,000 at once: each thread keeps a share of that on the way in, as players arrive over time.
  const int onMasterAtOnce = o.gameServers > 0 ? std::max(8, 3000 / std::max(1, o.threads)) : count;
  int connected = 0;
  auto connectNext = [&] {
    Client& c = clients[size_t(connected)];
    c.index = first + connected;
    c.server = (first + connected) / o.roomSize % int(o.ports.size());
    addr.port = o.ports[size_t(c.server)];
    c.peer = enet_host_connect(host, &addr, kChannelCount, 0);
    c.peer->data = &c;
    enet_peer_timeout(c.peer, 0, 5000, 15000);
    if (++connected % 50 == 0) enet_host_service(host, nullptr, 0);  // spread the handshakes a little
  };
  while (connected < std::min(count, onMasterAtOnce)) connectNext();
  out.latencyUs.resize(o.ports.size());
  for (auto& l : out.latencyUs) l.reserve(size_t(o.seconds * o.rate * 8 * count) / o.ports.size());
  const double interval = 1.0 / o.rate;
  bool counted = false;
  while (!stop.load(std::memory_order_relaxed)) {
    ENetEvent ev;
    int r = enet_host_service(host, &ev, o.pollSleepUs > 0 ? 0 : 1);
    while (r > 0) {
      auto* c = static_cast<Client*>(ev.peer->data);
      if (!c) {  // the master's connection of a client that went on to its game server
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        r = enet_host_check_events(host, &ev);
        continue;
      }
      if (ev.type == ENET_EVENT_TYPE_CONNECT) {
        HelloMsg hello{kProtocolVersion, "1.8.44", std::to_string(c->index), ""};
        Send(ev.peer, Encode(hello), true);
        c->state = Client::Hello;
      } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        std::span<const uint8_t> p(ev.packet->data, ev.packet->dataLength);
        auto type = PeekType(p);
        if (type == MsgType::Welcome && !c->hop.empty()) {
          Send(ev.peer, c->hop, true);
        } else if (type == MsgType::GoToGameServer) {
          // The master sends the client on: it connects there and asks again, as the room client does.
          GoToGameServerMsg go;
          if (Decode(p, go) && Client::Joining == c->state) {
            CreateRoomMsg join;
            join.name = go.roomName;
            join.options.maxPlayers = uint8_t(o.roomSize);
            join.options.playerTtlMs = 5000;
            c->hop = Encode(join, MsgType::JoinOrCreate);
            c->gamePort = go.port;
            ENetAddress game;
            enet_address_set_host(&game, go.host.empty() ? o.host.c_str() : go.host.c_str());
            game.port = go.port;
            enet_peer_disconnect_later(ev.peer, 0);
            ev.peer->data = nullptr;
            c->peer = enet_host_connect(host, &game, kChannelCount, 0);
            c->peer->data = c;
            enet_peer_timeout(c->peer, 0, 5000, 15000);
            if (connected < count) connectNext();
          }
        } else if (type == MsgType::Welcome) {
          CreateRoomMsg join;
          join.name = o.prefix;
          join.name += std::to_string(c->index / o.roomSize);
          join.options.maxPlayers = uint8_t(o.roomSize);
          join.options.playerTtlMs = 5000;
          Send(ev.peer, Encode(join, MsgType::JoinOrCreate), true);
          c->state = Client::Joining;
        } else if (type == MsgType::Joined) {
          c->state = Client::InRoom;
          c->nextSend = Now() + interval * phase(rng);
          c->nextReliable = Now() + o.reliableEvery * phase(rng);
          ready.fetch_add(1);
        } else if (type == MsgType::JoinFailed || type == MsgType::Refused) {
          c->state = Client::Failed;
          ++out.failed;
        } else if (type == MsgType::EventIn && measuring.load(std::memory_order_relaxed)) {
          EventInMsg m;
          double t;
          if (Decode(p, m) && SentTime(m.payload, t)) {
            ++out.received;
            const auto us = uint32_t(std::max(0.0, (Now() - t) * 1e6));
            if (c->gamePort)
              out.gameLatencyUs[c->gamePort].push_back(us);
            else
              out.latencyUs[size_t(c->server)].push_back(us);
          }
        }
        enet_packet_destroy(ev.packet);
      } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
        if (c->state != Client::Failed) ++out.failed;
        c->state = Client::Failed;
      }
      r = enet_host_check_events(host, &ev);
    }
    double now = Now();
    if (measuring.load(std::memory_order_relaxed)) {
      for (auto& c : clients) {
        if (c.state != Client::InRoom || now < c.nextSend) continue;
        RaiseEventMsg m;
        m.code = 1;
        m.payload = MovementPayload(now);
        Send(c.peer, Encode(m), false);
        ++out.sent;
        c.nextSend = NextSlot(c.nextSend, interval, now);
        if (now >= c.nextReliable) {
          RaiseEventMsg item;
          item.code = 8;
          item.payload = MovementPayload(now);
          Send(c.peer, Encode(item), true);
          ++out.sent;
          ++out.reliableSent;
          c.nextReliable = NextSlot(c.nextReliable, o.reliableEvery, now);
        }
      }
    }
    enet_host_flush(host);
    if (!counted && measuring) counted = true;
    if (o.pollSleepUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(o.pollSleepUs));
  }
  for (auto& c : clients) {
    if (c.state == Client::InRoom) ++out.inRoom;
    if (c.state == Client::InRoom && c.gamePort) ++out.gameClients[c.gamePort];
  }
  for (auto& c : clients)
    if (c.peer) enet_peer_disconnect_now(c.peer, 0);
  enet_host_flush(host);
  enet_host_destroy(host);
}

struct ProcSample {
  double cpuSeconds = 0;
  double rssMb = 0;
};

ProcSample SampleProcess(pid_t pid) {
  ProcSample s;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close != std::string::npos) {
    std::istringstream in(text.substr(close + 2));
    std::string field;
    std::vector<std::string> f;
    while (in >> field) f.push_back(field);
    if (f.size() > 13) s.cpuSeconds = (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
  }
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) s.rssMb = std::stod(line.substr(6)) / 1024.0;
  return s;
}

// CPU seconds of one thread of a process.
double ThreadCpuSeconds(pid_t pid, pid_t tid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream in(text.substr(close + 2));
  std::vector<std::string> f;
  std::string field;
  while (in >> field) f.push_back(field);
  return f.size() > 13 ? (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK)) : 0;
}

// Datagrams the kernel dropped because a socket's receive buffer was full (all sockets).
long UdpReceiveBufferDrops() {
  std::ifstream snmp("/proc/net/snmp");
  std::string header, values;
  while (std::getline(snmp, header) && std::getline(snmp, values))
    if (header.rfind("Udp:", 0) == 0) {
      std::istringstream h(header), v(values);
      std::string name, value;
      while (h >> name && v >> value)
        if (name == "RcvbufErrors") return std::stol(value);
    }
  return 0;
}

uint16_t FreePort() {
  ENetAddress a{ENET_HOST_ANY, 0};
  enet_address_set_host(&a, "127.0.0.1");
  ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
  enet_socket_bind(s, &a);
  ENetAddress bound;
  enet_socket_get_address(s, &bound);
  enet_socket_destroy(s);
  return bound.port;
}

// Starts one server program on a free port, pinned to `cpus` when given. 0 when it cannot start.
pid_t StartServer(const Options& o, uint16_t port, int clients, const std::string& cpus) {
  std::string portText = std::to_string(port);
  std::string maxClients = std::to_string(std::min(clients + 16, 4000));
  std::string rooms = std::to_string(clients / o.roomSize + 16);
  std::vector<std::string> args = {o.serverBin, "--port", portText, "--max-clients", maxClients, "--max-rooms", rooms,
                                   "--stats-interval", "0",
                                   // every client comes from this one address
                                   "--connect-burst", maxClients, "--connects-per-second", "100000",
                                   "--half-open-per-address", "4096", "--half-open-total", "4096",
                                   "--game-servers", std::to_string(o.gameServers)};
  if (!o.tickMs.empty()) {
    args.push_back("--tick-ms");
    args.push_back(o.tickMs);
  }
  if (!o.sendIntervalMs.empty()) {
    args.push_back("--send-interval-ms");
    args.push_back(o.sendIntervalMs);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "cannot start %s\n", o.serverBin.c_str());
    return 0;
  }
  // Its threads start after this, so they all inherit the CPUs.
  if (!cpus.empty()) Pin(pid, cpus);
  return pid;
}

// The n-th CPU of a list, as a list of one; the whole list when it has no n-th.
std::string NthCpu(const std::string& cpus, int n) {
  cpu_set_t set;
  if (cpus.empty() || !ParseCpuList(cpus, set) || CPU_COUNT(&set) <= n) return cpus;
  for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set) && seen++ == n) return std::to_string(cpu);
  return cpus;
}

double Percentile(const std::vector<uint32_t>& sorted, double p) {
  return sorted.empty() ? 0.0 : sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))] / 1000.0;
}

int RunOnce(Options o) {
  struct Server {
    pid_t pid = 0;
    int clients = 0;
    ProcSample before, after;
    std::vector<uint32_t> latencyUs;
  };
  std::vector<Server> servers;
  std::vector<pid_t> spawned;
  if (o.port == 0) {
    // One process per CPU of --server-cpus when there are as many, else all of them on that list.
    for (int k = 0; k < o.servers; ++k) {
      uint16_t port = FreePort();
      pid_t pid = StartServer(o, port, (o.clients + o.servers - 1) / o.servers,
                              o.servers > 1 ? NthCpu(o.serverCpus, k) : o.serverCpus);
      if (!pid) break;
      spawned.push_back(pid);
      o.ports.push_back(port);
      servers.emplace_back().pid = pid;
    }
    if (int(servers.size()) < o.servers) {
      for (pid_t pid : spawned) kill(pid, SIGTERM);
      for (pid_t pid : spawned) waitpid(pid, nullptr, 0);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  } else {
    o.ports = {o.port};
    servers.emplace_back().pid = o.serverPid;
  }
  for (int room = 0; room * o.roomSize < o.clients; ++room)
    servers[size_t(room) % servers.size()].clients += std::min(o.roomSize, o.clients - room * o.roomSize);
  std::atomic<int> ready{0};
  std::atomic<bool> measuring{false}, stop{false};
  int threads = std::max(1, std::min(o.threads, o.clients));
  std::vector<ThreadResult> results(static_cast<size_t>(threads));
  std::vector<std::thread> pool;
  int per = (o.clients + threads - 1) / threads;
  // Whole rooms per thread, so a room's clients share a host.
  per = (per + o.roomSize - 1) / o.roomSize * o.roomSize;
  for (int t = 0, first = 0; t < threads && first < o.clients; ++t, first += per)
    pool.emplace_back(RunThread, std::cref(o), first, std::min(per, o.clients - first), std::ref(ready), std::ref(measuring),
                      std::ref(stop), std::ref(results[size_t(t)]));
  double deadline = Now() + 30;
  while (ready.load() < o.clients && Now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  int joined = ready.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the joins settle
  for (auto& s : servers)
    if (s.pid) s.before = SampleProcess(s.pid);
  // Behind a master its main thread is the master; the game servers are the process's other threads.
  const double masterBefore = o.gameServers > 0 && servers[0].pid ? ThreadCpuSeconds(servers[0].pid, servers[0].pid) : 0;
  long dropsBefore = UdpReceiveBufferDrops();
  // The driver's own CPU: when it runs out, the latency is its own.
  ProcSample driverBefore = SampleProcess(getpid());
  double start = Now();
  measuring = true;
  std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
  measuring = false;
  double elapsed = Now() - start;
  for (auto& s : servers)
    if (s.pid) s.after = SampleProcess(s.pid);
  const double masterAfter = o.gameServers > 0 && servers[0].pid ? ThreadCpuSeconds(servers[0].pid, servers[0].pid) : 0;
  long drops = UdpReceiveBufferDrops() - dropsBefore;
  ProcSample driverAfter = SampleProcess(getpid());
  stop = true;
  for (auto& t : pool) t.join();

  uint64_t sent = 0, received = 0;
  int failed = 0;
  std::vector<uint32_t> lat;
  std::map<uint16_t, std::vector<uint32_t>> gameLat;
  std::map<uint16_t, int> gameClients;
  for (auto& r : results) {
    for (auto& [port, l] : r.gameLatencyUs) {
      gameLat[port].insert(gameLat[port].end(), l.begin(), l.end());
      lat.insert(lat.end(), l.begin(), l.end());
    }
    for (auto& [port, n] : r.gameClients) gameClients[port] += n;
    sent += r.sent;
    received += r.received;
    failed += r.failed;
    for (size_t k = 0; k < r.latencyUs.size(); ++k) {
      servers[k].latencyUs.insert(servers[k].latencyUs.end(), r.latencyUs[k].begin(), r.latencyUs[k].end());
      lat.insert(lat.end(), r.latencyUs[k].begin(), r.latencyUs[k].end());
    }
  }
  std::sort(lat.begin(), lat.end());
  double cpu = 0, rss = 0;
  for (auto& s : servers) {
    cpu += (s.after.cpuSeconds - s.before.cpuSeconds) / elapsed * 100.0;
    rss += s.after.rssMb;
  }
  std::printf(
      "clients=%d joined=%d failed=%d rooms=%d servers=%zu seconds=%.1f sent/s=%.0f received/s=%.0f p50=%.2fms "
      "p99=%.2fms max=%.2fms udp_drops=%ld server_cpu=%.0f%% server_rss=%.1fMB cpu_per_client=%.3f%% "
      "rss_per_client=%.1fKB driver_cpu=%.0f%%\n",
      o.clients, joined, failed, (o.clients + o.roomSize - 1) / o.roomSize, servers.size(), elapsed,
      double(sent) / elapsed, double(received) / elapsed, Percentile(lat, 0.5), Percentile(lat, 0.99),
      lat.empty() ? 0.0 : lat.back() / 1000.0, drops, cpu, rss, cpu / std::max(1, o.clients),
      rss * 1024.0 / std::max(1, o.clients), (driverAfter.cpuSeconds - driverBefore.cpuSeconds) / elapsed * 100.0);
  if (o.gameServers > 0) {
    const double masterCpu = (masterAfter - masterBefore) / elapsed * 100.0;
    const double gamesCpu = cpu - masterCpu;
    std::printf("  master pid=%d cpu=%.0f%%\n  game_servers=%zu cpu=%.0f%% cpu_per_client=%.3f%% rss_per_client=%.1fKB\n",
                int(servers[0].pid), masterCpu, gameLat.size(), gamesCpu, gamesCpu / std::max(1, o.clients),
                rss * 1024.0 / std::max(1, o.clients));
    for (auto& [port, l] : gameLat) {
      std::sort(l.begin(), l.end());
      std::printf("  game port=%u clients=%d received/s=%.0f p50=%.2fms p99=%.2fms max=%.2fms\n", unsigned(port),
                  gameClients[port], double(l.size()) / elapsed, Percentile(l, 0.5), Percentile(l, 0.99),
                  l.empty() ? 0.0 : l.back() / 1000.0);
    }
  }
  if (servers.size() > 1) {
    for (size_t k = 0; k < servers.size(); ++k) {
      auto& s = servers[k];
      std::sort(s.latencyUs.begin(), s.latencyUs.end());
      double c = (s.after.cpuSeconds - s.before.cpuSeconds) / elapsed * 100.0;
      std::printf("  server=%zu pid=%d clients=%d p50=%.2fms p99=%.2fms max=%.2fms cpu=%.0f%% rss=%.1fMB "
                  "cpu_per_client=%.3f%% rss_per_client=%.1fKB\n",
                  k, int(s.pid), s.clients, Percentile(s.latencyUs, 0.5), Percentile(s.latencyUs, 0.99),
                  s.latencyUs.empty() ? 0.0 : s.latencyUs.back() / 1000.0, c, s.after.rssMb,
                  c / std::max(1, s.clients), s.after.rssMb * 1024.0 / std::max(1, s.clients));
    }
  }
  std::fflush(stdout);
  for (pid_t pid : spawned) kill(pid, SIGTERM);
  for (pid_t pid : spawned) waitpid(pid, nullptr, 0);
  return 0;
}

void Usage() {
  std::puts(
      "Usage: zidovezi-rooms-load [options]\n"
      "  --clients N        racing clients (default 800), in rooms of --room-size (default 8)\n"
      "  --seconds S        measured seconds (default 10)\n"
      "  --rate R           unreliable events per second per client (default 40)\n"
      "  --threads T        client threads (default 4)\n"
      "  --rooms HOST:PORT  use a running server instead of starting one (--server-pid PID for its CPU)\n"
      "  --server-bin PATH  the server program to start\n"
      "  --prefix P         room name prefix (default L)\n"
      "  --tick-ms T        tick of the started server\n"
      "  --send-interval-ms I  least time between two datagrams to one client on the started server\n"
      "  --server-cpus L    pin the started server to these CPUs (as taskset: 0,1 or 0-1)\n"
      "  --driver-cpus L    pin the driver's own threads to these CPUs\n"
      "  --servers K        start K server processes, one per CPU of --server-cpus, rooms spread over\n"
      "                     them in turn; a line per server follows the total\n"
      "  --game-servers G   the started process is a master with G game servers (threads); clients\n"
      "                     follow the master's hop; lines for the master and each game server follow\n"
      "  --poll-sleep-us U  client threads sleep U us between polls instead of waiting on the socket\n"
      "                     (default 500; 0 waits, and on loopback the server pays for waking them)\n"
      "  --sweep N,N,...    one run per client count, each against a fresh server");
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  zv::rooms::InitEnet();
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--clients") o.clients = std::stoi(next());
    else if (a == "--seconds") o.seconds = std::stod(next());
    else if (a == "--rate") o.rate = std::stod(next());
    else if (a == "--room-size") o.roomSize = std::stoi(next());
    else if (a == "--threads") o.threads = std::stoi(next());
    else if (a == "--server-bin") o.serverBin = next();
    else if (a == "--prefix") o.prefix = next();
    else if (a == "--tick-ms") o.tickMs = next();
    else if (a == "--send-interval-ms") o.sendIntervalMs = next();
    else if (a == "--server-pid") o.serverPid = std::stoi(next());
    else if (a == "--server-cpus") o.serverCpus = next();
    else if (a == "--driver-cpus") o.driverCpus = next();
    else if (a == "--servers") o.servers = std::max(1, std::stoi(next()));
    else if (a == "--game-servers") o.gameServers = std::max(0, std::stoi(next()));
    else if (a == "--poll-sleep-us") o.pollSleepUs = std::max(0, std::stoi(next()));
    else if (a == "--rooms") {
      std::string v = next();
      auto colon = v.rfind(':');
      o.host = v.substr(0, colon);
      o.port = uint16_t(std::stoi(v.substr(colon + 1)));
    } else if (a == "--sweep") {
      std::stringstream in(next());
      std::string n;
      while (std::getline(in, n, ',')) o.sweep.push_back(std::stoi(n));
    } else {
      Usage();
      return a == "--help" ? 0 : 2;
    }
  }
  if (!o.driverCpus.empty() && !Pin(0, o.driverCpus)) return 2;
  if (o.sweep.empty()) return RunOnce(o);
  for (int n : o.sweep) {
    Options run = o;
    run.clients = n;
    RunOnce(run);
  }
  enet_deinitialize();
  return 0;
}
