// zidovezi-rooms: the realtime room server. Settings by flag or environment variable (--help).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "services/rooms/server/RoomServer.h"
#include "services/rooms/server/ServerSettings.h"

namespace {

// Runs a room server until SIGINT or SIGTERM, either alone, in a role given by the settings, or as
// a master with game servers on their own threads in the same process. main reads the settings,
// starts the master, then copies its configuration for each game server, so the master's real port
// has to be known first. The signal handler sets this flag, which is handed to Run on the main
// thread; once Run returns, the game servers are stopped.
std::atomic<bool> stopRequested{false};

extern "C" void OnSignal(int) { stopRequested.store(true); }

void LogLine(std::string_view line) {
  static std::mutex mutex;
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  std::lock_guard<std::mutex> lock(mutex);
  // The length is passed because a string_view need not end in a zero byte.
  std::fprintf(stdout, "%s %.*s\n", stamp, int(line.size()), line.data());
  std::fflush(stdout);
}

// The key a master and the game servers beside it know each other by: 32 random bytes, in hex.
std::string NewSiblingKey() {
  std::random_device random;
  std::string key;
  for (int i = 0; i < 8; ++i) {
    char part[9];
    // Zero padding keeps each part at eight digits: 0x2a becomes 0000002a, so the key is always 64
    // characters long.
    std::snprintf(part, sizeof(part), "%08x", unsigned(random()));
    key += part;
  }
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto settings = zv::rooms::ParseServerSettings(args, [](const std::string& name) -> std::optional<std::string> {
    if (const char* v = std::getenv(name.c_str())) return std::string(v);
    return std::nullopt;
  });
  if (settings.showHelp) {
    std::fputs(zv::rooms::ServerUsage().c_str(), stdout);
    return 0;
  }
  if (!settings.error.empty()) {
    std::fprintf(stderr, "zidovezi-rooms: %s\n\n%s", settings.error.c_str(), zv::rooms::ServerUsage().c_str());
    return 2;
  }

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A write to a connection the peer has closed then fails with an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  auto& cfg = settings.config;
  const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  // A given role means no game servers here, and a negative count means one per core: on 4 cores,
  // -1 starts 4. An unknown core count, reported as 0, was raised to 1 above.
  const int gameServers = settings.roleGiven ? 0 : (settings.gameServers < 0 ? cores : settings.gameServers);
  if (gameServers > 0) {
    cfg.role = zv::rooms::ServerRole::Master;
    cfg.siblingKey = NewSiblingKey();
  }
  const char* roleName = cfg.role == zv::rooms::ServerRole::Master ? "master "
                         : cfg.role == zv::rooms::ServerRole::Game ? "game server "
                                                                   : "";
  zv::rooms::RoomServer server(cfg, [&](std::string_view line) {
    LogLine(gameServers > 0 ? "master: " + std::string(line) : std::string(line));
  });
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "zidovezi-rooms: %s\n", error.c_str());
    return 1;
  }
  LogLine(std::string(roleName) + "listening on " + cfg.bind + ":" + std::to_string(server.port()) + " (app version \"" +
          cfg.appVersion + "\", max clients " + std::to_string(cfg.maxClients) + ", rooms " + std::to_string(cfg.maxRooms) +
          ", players per room " + std::to_string(cfg.maxPlayersPerRoom) + ", event bytes " +
          std::to_string(cfg.maxEventBytes) + ", messages/s " + std::to_string(cfg.messagesPerSecond) + ")");
  if (cfg.role == zv::rooms::ServerRole::Game)
    LogLine("game server of the master at " + cfg.masterHost + ":" + std::to_string(cfg.masterPort));

  // The game servers beside the master, one per core by default, each on its own thread and port.
  std::vector<std::unique_ptr<zv::rooms::RoomServerThread>> games;
  if (gameServers > 0 && cfg.publicHost.empty() && cfg.bind == "0.0.0.0")
    LogLine("warning: the game servers tell players to reach them at 127.0.0.1; set --public-host for other machines");
  for (int i = 0; i < gameServers; ++i) {
    zv::rooms::ServerConfig game = cfg;
    game.role = zv::rooms::ServerRole::Game;
    // Ports follow the master's: with 5000, the first two game servers get 5001 and 5002. 0 stays
    // 0, so the system picks.
    game.port = cfg.port == 0 ? 0 : uint16_t(cfg.port + 1 + i);
    game.masterHost = cfg.bind == "0.0.0.0" ? "127.0.0.1" : cfg.bind;
    // The port the master really bound, as cfg.port may be 0.
    game.masterPort = server.port();
    // Each game server gets its own seed from a given one: 7 makes 8, 9 and so on. 0 is passed on
    // as it is.
    game.seed = cfg.seed ? cfg.seed + uint64_t(i) + 1 : 0;
    const std::string prefix = "game " + std::to_string(i + 1) + ": ";
    auto start = [&](const zv::rooms::ServerConfig& config) {
      // The prefix is captured by copy because the callback outlives this turn of the loop.
      auto thread = std::make_unique<zv::rooms::RoomServerThread>(config, [prefix](std::string_view line) {
        LogLine(prefix + std::string(line));
      });
      error.clear();
      return thread->Start(&error) ? std::move(thread) : nullptr;
    };
    auto thread = start(game);
    if (!thread && game.port != 0) {
      // The next port is taken: any free one will do, as players learn it from the master.
      LogLine("game server " + std::to_string(i + 1) + ": " + error + "; taking a free port");
      game.port = 0;
      thread = start(game);
    }
    if (!thread) {
      std::fprintf(stderr, "zidovezi-rooms: game server %d: %s\n", i + 1, error.c_str());
      return 1;
    }
    LogLine("game server " + std::to_string(i + 1) + " listening on " + cfg.bind + ":" + std::to_string(thread->port()));
    games.push_back(std::move(thread));
  }
  server.Run(stopRequested);
  for (auto& g : games) g->Stop();
  LogLine("stopped");
  return 0;
}
