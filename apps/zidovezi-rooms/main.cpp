// zidovezi-rooms: the realtime room server. Settings by flag or environment variable (--help).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "services/rooms/server/RoomServer.h"
#include "services/rooms/server/ServerSettings.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void OnSignal(int) { stopRequested.store(true); }

void LogLine(std::string_view line) {
  static std::mutex mutex;
  std::time_t now = std::time(nullptr);
  char stamp[32];
  std::strftime(stamp, sizeof(stamp), "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
  std::lock_guard<std::mutex> lock(mutex);
  std::fprintf(stdout, "%s %.*s\n", stamp, int(line.size()), line.data());
  std::fflush(stdout);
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
  std::signal(SIGPIPE, SIG_IGN);

  const auto& cfg = settings.config;
  zv::rooms::RoomServer server(cfg, LogLine);
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "zidovezi-rooms: %s\n", error.c_str());
    return 1;
  }
  LogLine("listening on " + cfg.bind + ":" + std::to_string(server.port()) + " (app version \"" + cfg.appVersion +
          "\", max clients " + std::to_string(cfg.maxClients) + ", rooms " + std::to_string(cfg.maxRooms) +
          ", players per room " + std::to_string(cfg.maxPlayersPerRoom) + ", event bytes " +
          std::to_string(cfg.maxEventBytes) + ", messages/s " + std::to_string(cfg.messagesPerSecond) + ")");
  server.Run(stopRequested);
  LogLine("stopped");
  return 0;
}
