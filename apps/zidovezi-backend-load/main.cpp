// zidovezi-backend-load: C concurrent players against a zidovezi-backend on this machine, for S
// seconds; prints requests per second and p50/p99 latency per operation.
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "services/backend/core/Json.h"

using Clock = std::chrono::steady_clock;
using zv::Json;

namespace {

const char* kUsage = R"(usage: zidovezi-backend-load [options]
  --url URL          server (default http://127.0.0.1:8080); only this machine's addresses
  --players C        concurrent players (default 64)
  --seconds S        how long (default 10)
  --mix NAME         "game": statistic updates, user-data writes and reads, inventory and
                     leaderboard reads (default); "around": only around-player board reads;
                     "cheap": inventory and user-data reads only
  --board NAME       statistic for the board operations (default weekly_record)
  --rate R           paced: R requests per second in all, spread over the players (default:
                     none, each player sends its next request as soon as the last is answered)
  --max-requests N   stop after N requests in all (default 5,000,000)
  --idle N           also hold N kept-alive connections that each made one request and then stay
                     quiet, as players between runs do; reports how many the server still holds

The server may keep its data in SQLite or PostgreSQL; the driver sees only HTTP. For a big board,
fill it before the server starts (a server reads a board from the database once):
  zidovezi-backend admin --db DATABASE seed-board weekly_record 1000000
)";

struct Op {
  const char* name;
  int weight;
};

bool LocalUrl(const std::string& url) {
  auto host = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  return host.rfind("127.", 0) == 0 || host.rfind("localhost", 0) == 0 || host.rfind("[::1]", 0) == 0;
}

// N connections that each get one answer and then stay open and quiet. The sockets are closed
// when the object goes.
class IdleConnections {
 public:
  IdleConnections(const std::string& host, int port, int count) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = limit.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &addr.sin_addr);
    const std::string request = "GET /health HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    // In batches, so the server's listen queue is never the limit.
    for (int done = 0; done < count;) {
      std::vector<int> batch;
      for (int i = 0; i < 500 && done < count; ++i, ++done) {
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        if (s < 0) {
          std::fprintf(stderr, "zidovezi-backend-load: %d idle connections opened; no more descriptors (%s)\n", done, std::strerror(errno));
          done = count;
          break;
        }
        timeval timeout{10, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::send(s, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
          ++failed;
          ::close(s);
          continue;
        }
        batch.push_back(s);
      }
      for (int s : batch) {
        char buf[1024];
        ssize_t n = ::recv(s, buf, sizeof buf, 0);
        if (n > 0 && std::strncmp(buf, "HTTP/1.1 200", 12) == 0) sockets.push_back(s);
        else {
          ++failed;
          ::close(s);
        }
      }
    }
  }
  ~IdleConnections() {
    for (int s : sockets) ::close(s);
  }
  // Connections the server has not closed: nothing to read and no hang-up.
  int StillOpen() const {
    int open = 0;
    for (int s : sockets) {
      pollfd p{s, POLLIN, 0};
      if (::poll(&p, 1, 0) == 0) ++open;
    }
    return open;
  }
  std::vector<int> sockets;
  int failed = 0;
};

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  size_t k = static_cast<size_t>(p * static_cast<double>(v.size() - 1));
  std::nth_element(v.begin(), v.begin() + static_cast<long>(k), v.end());
  return v[k];
}

}  // namespace

int main(int argc, char** argv) {
  std::string url = "http://127.0.0.1:8080", mix = "game", board = "weekly_record";
  int players = 64;
  double seconds = 10;
  long maxRequests = 5000000;
  double rate = 0;
  int idle = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--url") url = value();
    else if (a == "--players") players = std::max(1, std::atoi(value().c_str()));
    else if (a == "--seconds") seconds = std::max(0.1, std::atof(value().c_str()));
    else if (a == "--mix") mix = value();
    else if (a == "--board") board = value();
    else if (a == "--rate") rate = std::atof(value().c_str());
    else if (a == "--max-requests") maxRequests = std::atol(value().c_str());
    else if (a == "--idle") idle = std::max(0, std::atoi(value().c_str()));
    else {
      std::fputs(kUsage, a == "--help" ? stdout : stderr);
      return a == "--help" ? 0 : 2;
    }
  }
  if (!LocalUrl(url)) {
    std::fprintf(stderr, "zidovezi-backend-load: only servers on this machine (127.0.0.0/8, localhost, [::1])\n");
    return 2;
  }
  std::vector<Op> ops;
  if (mix == "game")
    ops = {{"UpdatePlayerStatistics", 20}, {"UpdateUserData", 20}, {"GetUserData", 20}, {"GetUserInventory", 20},
           {"GetLeaderboardAroundPlayer", 10}, {"GetLeaderboard", 10}};
  else if (mix == "around") ops = {{"GetLeaderboardAroundPlayer", 1}};
  else if (mix == "cheap") ops = {{"GetUserInventory", 1}, {"GetUserData", 1}};
  else {
    std::fprintf(stderr, "unknown mix %s\n", mix.c_str());
    return 2;
  }
  std::unique_ptr<IdleConnections> quiet;
  if (idle > 0) {
    auto hostStart = url.find("://") == std::string::npos ? 0 : url.find("://") + 3;
    auto hostPort = url.substr(hostStart);
    auto colon = hostPort.rfind(':');
    std::string host = colon == std::string::npos ? hostPort : hostPort.substr(0, colon);
    int port = colon == std::string::npos ? 80 : std::atoi(hostPort.c_str() + colon + 1);
    auto t0 = Clock::now();
    quiet = std::make_unique<IdleConnections>(host, port, idle);
    std::printf("zidovezi-backend-load: %zu idle connections open (%d failed) in %.1f s\n", quiet->sockets.size(), quiet->failed,
                std::chrono::duration<double>(Clock::now() - t0).count());
  }
  int totalWeight = 0;
  for (auto& o : ops) totalWeight += o.weight;

  const std::string run = std::to_string(std::chrono::system_clock::now().time_since_epoch().count() % 1000000007);
  std::atomic<long> sent{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  struct Result {
    std::map<std::string, std::vector<double>> latencies;
    std::map<std::string, long> errors;
    std::string firstError;
  };
  std::vector<Result> results(static_cast<size_t>(players));
  Clock::time_point start, end;
  std::vector<std::thread> threads;
  for (int p = 0; p < players; ++p)
    threads.emplace_back([&, p] {
      Result& r = results[static_cast<size_t>(p)];
      httplib::Client client(url);
      client.set_keep_alive(true);
      client.set_tcp_nodelay(true);
      client.set_read_timeout(10, 0);
      std::mt19937 rng(static_cast<unsigned>(p * 7919 + 1));
      auto call = [&](const std::string& op, const Json& body, const std::string& ticket, bool record) -> Json {
        httplib::Headers h;
        if (!ticket.empty()) h.emplace("X-Authorization", ticket);
        auto t0 = Clock::now();
        auto res = client.Post(("/Client/" + op).c_str(), h, body.dump(), "application/json");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (record) r.latencies[op].push_back(ms);
        if (!res || res->status != 200) {
          ++r.errors[op];
          if (r.firstError.empty()) r.firstError = op + ": " + (res ? res->body.substr(0, 200) : httplib::to_string(res.error()));
          return Json();
        }
        return Json::parse(res->body, nullptr, false);
      };
      // Many players connect at once; a refused first connection is tried again.
      std::string ticket;
      for (int attempt = 0; attempt < 10 && ticket.empty(); ++attempt) {
        Json login = call("LoginWithCustomID", {{"CustomId", "load-" + run + "-" + std::to_string(p)}, {"CreateAccount", true}}, "", false);
        ticket = login.is_object() ? login["data"].value("SessionTicket", "") : "";
        if (ticket.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
      }
      r.errors.clear();
      r.firstError.clear();
      // Everybody is on the board, so the around-player read finds a place.
      call("UpdatePlayerStatistics", {{"Statistics", {{{"StatisticName", board}, {"Value", static_cast<int>(rng() % 100000)}}}}}, ticket, false);
      ++ready;
      while (!go) std::this_thread::yield();
      int i = 0;
      // Paced players start spread over one interval, then keep to their own schedule.
      const auto interval = rate > 0 ? std::chrono::duration<double>(players / rate) : std::chrono::duration<double>(0);
      auto due = start + std::chrono::duration_cast<Clock::duration>(interval * (static_cast<double>(p) / players));
      while (Clock::now() < end && sent.fetch_add(1) < maxRequests) {
        if (rate > 0) {
          std::this_thread::sleep_until(due);
          due += std::chrono::duration_cast<Clock::duration>(interval);
        }
        int pick = static_cast<int>(rng() % static_cast<unsigned>(totalWeight));
        const Op* op = &ops[0];
        for (auto& o : ops)
          if ((pick -= o.weight) < 0) {
            op = &o;
            break;
          }
        std::string name = op->name;
        Json body = Json::object();
        if (name == "UpdatePlayerStatistics")
          body = {{"Statistics", {{{"StatisticName", board}, {"Value", static_cast<int>(rng() % 100000)}}}}};
        else if (name == "UpdateUserData")
          body = {{"Data", {{"INC1METERS", std::to_string(++i)}, {"EquippedDino", "Tricera"}}}};
        else if (name == "GetLeaderboardAroundPlayer")
          body = {{"StatisticName", board}, {"MaxResultsCount", 3}};
        else if (name == "GetLeaderboard")
          body = {{"StatisticName", board}, {"StartPosition", 0}, {"MaxResultsCount", 20}};
        call(name, body, ticket, true);
      }
    });
  while (ready < players) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  start = Clock::now();
  end = start + std::chrono::microseconds(static_cast<long>(seconds * 1e6));
  go = true;
  for (auto& t : threads) t.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

  std::map<std::string, std::vector<double>> all;
  std::map<std::string, long> errors;
  std::string firstError;
  for (auto& r : results) {
    for (auto& [op, v] : r.latencies) all[op].insert(all[op].end(), v.begin(), v.end());
    for (auto& [op, n] : r.errors) errors[op] += n;
    if (firstError.empty()) firstError = r.firstError;
  }
  long total = 0;
  std::vector<double> everything;
  std::printf("zidovezi-backend-load: %d players, %.1f s, mix %s, board %s, %s\n", players, elapsed, mix.c_str(), board.c_str(),
              rate > 0 ? ("paced at " + std::to_string(static_cast<int>(rate)) + " req/s").c_str() : "unpaced");
  std::printf("%-28s %10s %10s %9s %9s %7s\n", "operation", "requests", "req/s", "p50 ms", "p99 ms", "errors");
  for (auto& [op, v] : all) {
    total += static_cast<long>(v.size());
    everything.insert(everything.end(), v.begin(), v.end());
    std::printf("%-28s %10zu %10.0f %9.2f %9.2f %7ld\n", op.c_str(), v.size(), static_cast<double>(v.size()) / elapsed,
                Percentile(v, 0.5), Percentile(v, 0.99), errors[op]);
  }
  std::printf("%-28s %10ld %10.0f %9.2f %9.2f\n", "all", total, static_cast<double>(total) / elapsed,
              Percentile(everything, 0.5), Percentile(everything, 0.99));
  if (quiet) std::printf("idle connections held by the server at the end: %d of %zu\n", quiet->StillOpen(), quiet->sockets.size());
  if (!firstError.empty()) std::printf("first error: %s\n", firstError.c_str());
  return 0;
}
