// zidovezi-backend: the game backend service over HTTP+JSON, and its operator commands.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "services/backend/core/BackendService.h"
#include "services/backend/core/DeletionJob.h"
#include "services/backend/core/Sql.h"
#include "services/backend/server/HttpServer.h"

using namespace zv;
using namespace zv::backend;

namespace {

const char* kUsage = R"(usage: zidovezi-backend [options]
       zidovezi-backend admin [--db DATABASE] COMMAND ...

Serves the Zidovezi game backend over HTTP+JSON (POST /Client/<Operation>, GET /health).

options:
  --bind ADDRESS       address to listen on (default 127.0.0.1)
  --port N             port, 1 to 65535 (default 8080; 0 takes any free port and names it)
  --db DATABASE        SQLite database file (default zidovezi-backend.db), or a PostgreSQL URL
                       postgres://USER[:PASSWORD]@HOST[:PORT]/DB (or postgresql://; any libpq
                       URL parameter, e.g. ?host=/run/postgresql or ?sslmode=require)
  --title DIR          title configuration folder (default: the shipped content/title)
  --outbox DIR         folder for account recovery mails (default: outbox beside the SQLite
                       file; ./outbox for PostgreSQL)
  --tls-cert FILE      serve HTTPS with this certificate (PEM) ...
  --tls-key FILE       ... and this private key (PEM)
  --threads N          workers running operations (default 32); connections are held by event
                       threads and cost no worker while idle
  --io-threads N       event threads (default: one per two cores)
  --idle-timeout S     close a kept-alive connection after S seconds without a request (default 60)
  --connections N      database connections (default: two per core, at least 4; on PostgreSQL
                       each is a server process)
  --max-board-entries N  a board with more players than this is answered from the database
                       instead of memory (default 4,000,000; each entry takes about 170 bytes)
  --platform-key-file FILE  key shared with the platform sign-in (default: $ZV_PLATFORM_KEY)
  --store-key HEX      the platform store's and ad network's Ed25519 public key (64 hex
                       characters; default: $ZV_STORE_KEY); without it receipts and ad
                       rewards are refused
  --store-prefix TEXT  prefix of the store's product ids (default com.zidovezi.)
  --no-access-log      do not write the access log
  --help               this text

admin commands (act on the database directly):
  ban PLAYFABID --reason TEXT [--hours N]   ban (indefinitely without --hours)
  unban PLAYFABID                           lift every ban of the player
  news --title TEXT --body TEXT             post a title news item
  grant PLAYFABID CODE AMOUNT               add (or with a negative amount take) currency
  grant-item PLAYFABID CATALOG ITEM         give the player an item (a dinosaur: All_Dinosaurs)
  incubator-meters PLAYFABID METERS         add metres to the egg in the player's incubator
                                            (up to its goal)
  show PLAYFABID                            print the player's account, balances and bans
  seed-board STATISTIC COUNT                add COUNT synthetic players to a board (load tests)
  delete-marked                             delete the accounts marked for deletion now
                                            (the server does it every Sunday at 00:00 UTC)
)";

struct Args {
  std::vector<std::string> items;
  size_t i = 0;
  bool More() const { return i < items.size(); }
  std::string Next() { return i < items.size() ? items[i++] : std::string(); }
};

std::string ReadKeyFile(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  std::string key;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) key.append(buf, n);
  std::fclose(f);
  while (!key.empty() && (key.back() == '\n' || key.back() == '\r')) key.pop_back();
  return key;
}

// A whole decimal number in [low, high], or nothing: "18080x" and "70000" are mistakes, not ports.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return std::nullopt;
  return value;
}

std::string DefaultOutbox(const std::string& db) {
  if (IsPostgresUrl(db)) return "outbox";
  auto slash = db.rfind('/');
  return slash == std::string::npos ? "outbox" : db.substr(0, slash) + "/outbox";
}

int Admin(Args& a, ServiceOptions options) {
  options.preloadBoards = false;
  std::string cmd = a.Next();
  while (cmd == "--db" || cmd == "--title") {
    (cmd == "--db" ? options.database : options.titleFolder) = a.Next();
    cmd = a.Next();
  }
  std::string error;
  auto service = BackendService::Open(options, error);
  if (!service) {
    std::fprintf(stderr, "zidovezi-backend admin: %s\n", error.c_str());
    return 1;
  }
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "zidovezi-backend admin %s: %s\n", cmd.c_str(), why.c_str());
    return 1;
  };
  if (cmd == "ban") {
    std::string pid = a.Next(), reason;
    std::optional<int64_t> end;
    while (a.More()) {
      std::string opt = a.Next();
      if (opt == "--reason") reason = a.Next();
      else if (opt == "--hours") end = service->Now() + static_cast<int64_t>(std::atof(a.Next().c_str()) * 3600000.0);
      else return fail("unknown option " + opt);
    }
    if (pid.empty() || reason.empty()) return fail("needs PLAYFABID and --reason");
    if (!service->Ban(pid, reason, end, error)) return fail(error);
    std::printf("banned %s until %s: %s\n", pid.c_str(), end ? FormatUtc(*end).c_str() : "Indefinite", reason.c_str());
  } else if (cmd == "unban") {
    std::string pid = a.Next();
    if (!service->Unban(pid, error)) return fail(error);
    std::printf("unbanned %s\n", pid.c_str());
  } else if (cmd == "news") {
    std::string title, body;
    while (a.More()) {
      std::string opt = a.Next();
      if (opt == "--title") title = a.Next();
      else if (opt == "--body") body = a.Next();
      else return fail("unknown option " + opt);
    }
    if (title.empty()) return fail("needs --title");
    std::string id;
    if (!service->PostNews(title, body, id, error)) return fail(error);
    std::printf("posted news %s\n", id.c_str());
  } else if (cmd == "grant") {
    std::string pid = a.Next(), code = a.Next(), amount = a.Next();
    if (amount.empty()) return fail("needs PLAYFABID CODE AMOUNT");
    int balance = 0;
    if (!service->GrantCurrency(pid, code, std::atoi(amount.c_str()), balance, error)) return fail(error);
    std::printf("%s %s balance %d\n", pid.c_str(), code.c_str(), balance);
  } else if (cmd == "grant-item") {
    std::string pid = a.Next(), catalog = a.Next(), item = a.Next();
    if (item.empty()) return fail("needs PLAYFABID CATALOG ITEM");
    if (!service->GrantItem(pid, catalog, item, error)) return fail(error);
    std::printf("%s granted %s from %s\n", pid.c_str(), item.c_str(), catalog.c_str());
  } else if (cmd == "incubator-meters") {
    std::string pid = a.Next(), meters = a.Next();
    if (meters.empty()) return fail("needs PLAYFABID METERS");
    const int now = service->AddIncubatorMetersFor(pid, std::atoi(meters.c_str()), error);
    if (now < 0) return fail(error);
    std::printf("%s incubator %d m\n", pid.c_str(), now);
  } else if (cmd == "show") {
    auto j = service->DescribePlayer(a.Next(), error);
    if (!j) return fail(error);
    std::printf("%s\n", j->dump(2).c_str());
  } else if (cmd == "seed-board") {
    std::string stat = a.Next();
    int count = std::atoi(a.Next().c_str());
    if (stat.empty() || count <= 0) return fail("needs STATISTIC COUNT");
    if (!service->SeedBoard(stat, count, error)) return fail(error);
    std::printf("seeded %d players on %s\n", count, stat.c_str());
  } else if (cmd == "delete-marked") {
    const int deleted = service->DeleteMarkedAccounts(error);
    if (deleted < 0) return fail(error);
    std::printf("deleted %d marked accounts\n", deleted);
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) a.items.push_back(argv[i]);
  ServiceOptions options;
  options.database = "zidovezi-backend.db";
  if (const char* key = std::getenv("ZV_PLATFORM_KEY")) options.platformKey = key;
  if (const char* key = std::getenv("ZV_STORE_KEY")) options.storeKey = key;
  HttpServerOptions http;
  bool accessLog = true;
  // Two per core kept the game mix's p99 lowest on PostgreSQL sharing the cores with this server;
  // more only queue inside the database.
  int connections = std::clamp(2 * UsableCores(), 4, 64);
  std::string outbox;

  if (a.More() && a.items[0] == "admin") {
    a.Next();
    return Admin(a, options);
  }
  while (a.More()) {
    std::string opt = a.Next();
    auto value = [&]() {
      if (!a.More()) {
        std::fprintf(stderr, "zidovezi-backend: %s needs a value\n", opt.c_str());
        std::exit(2);
      }
      return a.Next();
    };
    auto number = [&](int low, int high) {
      std::string text = value();
      auto n = ParseNumber(text, low, high);
      if (!n) {
        std::fprintf(stderr, "zidovezi-backend: %s takes a whole number from %d to %d, not \"%s\"\n", opt.c_str(), low, high,
                     text.c_str());
        std::exit(2);
      }
      return *n;
    };
    if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (opt == "--bind") http.bind = value();
    else if (opt == "--port") http.port = number(0, 65535);
    else if (opt == "--db") options.database = value();
    else if (opt == "--title") options.titleFolder = value();
    else if (opt == "--outbox") outbox = value();
    else if (opt == "--tls-cert") http.tlsCert = value();
    else if (opt == "--tls-key") http.tlsKey = value();
    else if (opt == "--threads") http.threads = number(1, 1024);
    else if (opt == "--io-threads") http.ioThreads = number(1, 64);
    else if (opt == "--idle-timeout") http.idleSeconds = number(1, 3600);
    else if (opt == "--connections") connections = number(1, 64);
    else if (opt == "--max-board-entries") options.maxBoardEntries = number(0, std::numeric_limits<int>::max());
    else if (opt == "--platform-key-file") options.platformKey = ReadKeyFile(value());
    else if (opt == "--store-key") options.storeKey = value();
    else if (opt == "--store-prefix") options.storeProductPrefix = value();
    else if (opt == "--no-access-log") accessLog = false;
    else {
      std::fprintf(stderr, "zidovezi-backend: unknown option %s (see --help)\n", opt.c_str());
      return 2;
    }
  }
  if (http.tlsCert.empty() != http.tlsKey.empty()) {
    std::fprintf(stderr, "zidovezi-backend: --tls-cert and --tls-key go together\n");
    return 2;
  }
  if (!options.storeKey.empty() && (options.storeKey.size() != 64 ||
                                    options.storeKey.find_first_not_of("0123456789abcdef") != std::string::npos)) {
    std::fprintf(stderr, "zidovezi-backend: --store-key takes 64 lower-case hex characters\n");
    return 2;
  }
  options.outboxFolder = outbox.empty() ? DefaultOutbox(options.database) : outbox;
  options.connections = connections;

  // Signals are taken by one thread with sigwait, so shutdown is ordinary code.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  auto service = BackendService::Open(options, error);
  if (!service) {
    std::fprintf(stderr, "zidovezi-backend: %s\n", error.c_str());
    return 1;
  }
  std::mutex logMutex;
  if (accessLog)
    http.accessLog = [&logMutex](const std::string& line) {
      std::lock_guard lock(logMutex);
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      // Each line reaches the file as it is written, so a killed server's log still shows what it served.
      std::fflush(stdout);
    };
  HttpServer server(*service, http);
  if (!server.Bind(error)) {
    std::fprintf(stderr, "zidovezi-backend: %s\n", error.c_str());
    return 1;
  }
  std::fprintf(stderr, "zidovezi-backend: serving %s://%s:%d on %s\n", server.Tls() ? "https" : "http", http.bind.c_str(),
               server.Port(), RedactedDatabase(options.database).c_str());
  std::thread serving([&] { server.Run(); });
  DeletionJob deletion(*service, [](const std::string& line) { std::fprintf(stderr, "zidovezi-backend: %s\n", line.c_str()); });
  std::fprintf(stderr, "zidovezi-backend: marked accounts are deleted next on %s UTC\n", FormatUtc(deletion.NextRun()).c_str());
  int sig = 0;
  sigwait(&signals, &sig);
  std::fprintf(stderr, "zidovezi-backend: %s, finishing the requests in flight\n", sig == SIGINT ? "interrupted" : "terminated");
  server.Stop();
  serving.join();
  std::fflush(stdout);
  std::fprintf(stderr, "zidovezi-backend: stopped\n");
  return 0;
}
