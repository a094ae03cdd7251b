#include "apps/zidovezi-race/RaceBench.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "apps/zidovezi/Options.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "platform/NetworkView.h"
#include "services/rooms/client/network/NetworkRoomService.h"
#include "tests/rooms_net/NetHarness.h"

namespace zv {

namespace {

namespace fs = std::filesystem;

// A folder for the clients' data, removed at the end.
class BenchDir {
 public:
  explicit BenchDir(uint64_t seed) {
    std::error_code ec;
    const auto base = fs::temp_directory_path(ec);
    for (int i = 0; i < 1000; ++i) {
      fs::path p = base / ("zidovezi-race-" + std::to_string(seed) + "-" + std::to_string(::getpid()) + "-" +
                           std::to_string(i));
      if (fs::create_directories(p, ec)) {
        path_ = p;
        break;
      }
    }
  }
  ~BenchDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  std::string Client(int i) const {
    fs::path p = path_ / ("client" + std::to_string(i));
    std::error_code ec;
    fs::create_directories(p, ec);
    return p.string();
  }
  bool ok() const { return !path_.empty(); }

 private:
  fs::path path_;
};

// Every character of a world by its owner's actor number, with where that world draws it.
std::map<int, Vector2> CharactersByOwner(World& w) {
  std::map<int, Vector2> out;
  GameObject* refs = w.Find("References");
  auto* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  if (!hub) return out;
  for (auto& p : hub->AllPlayerReferences)
    if (PlayerReferences* r = p.Get())
      if (auto* view = r->GetComponent<NetworkView>(); view && r->gameObject().activeInHierarchy())
        out[view->OwnerActorNr()] = r->transform().position().XY();
  return out;
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

RaceBotPlan PlanFor(const BenchOptions& o, int i, const std::shared_ptr<std::string>& code) {
  RaceBotPlan plan;
  const bool host = i == 0;
  const int racers = o.lateJoiner ? o.clients - 1 : o.clients;
  switch (o.mode) {
    case BenchMode::Quick:
      plan.entry = RaceEntry::Quick;
      // The first asks alone, so it opens the room the others find.
      plan.startAfter = host ? 0.5 : 2.0 + 0.25 * i;
      // Public rooms of five and more start by themselves.
      if (racers <= 4) plan.pressPlayAt = racers;
      break;
    case BenchMode::Code:
      plan.entry = host ? RaceEntry::Create : RaceEntry::JoinCode;
      plan.startAfter = host ? 0.5 : 2.0 + 0.25 * i;
      plan.pressPlayAt = racers;
      break;
    case BenchMode::Private:
      plan.entry = host ? RaceEntry::Create : RaceEntry::JoinCode;
      plan.startAfter = host ? 0.5 : 2.0 + 0.25 * i;
      plan.makePrivate = true;
      break;
  }
  plan.roomCode = code;
  plan.run = true;
  // Races played to their end: each bot gives up a little later than the one before (counted from
  // its arrival in the race scene), so every race ends, one after another, whatever the level.
  if (o.races > 0) plan.raceFor = 50 + 8 * i;
  plan.leaveOnCountdown = o.killAt < 0 && ((o.killMaster && host) || o.killClient == i);
  return plan;
}

// A child process: the host publishes the room code, the others read it; every client writes
// its scene, whether it races and its races for the parent.
void ShareWithParent(const BenchOptions& o, BotWorld& w, std::string& code) {
  const fs::path dir(o.share);
  const fs::path codeFile = dir / "code";
  std::error_code ec;
  if (o.only == 0) {
    if (!code.empty() && !fs::exists(codeFile, ec)) {
      const fs::path tmp = dir / "code.tmp";
      if (FILE* f = std::fopen(tmp.c_str(), "w")) {
        std::fputs(code.c_str(), f);
        std::fclose(f);
        fs::rename(tmp, codeFile, ec);
      }
    }
  } else if (code.empty()) {
    if (FILE* f = std::fopen(codeFile.c_str(), "r")) {
      char buf[64] = {};
      if (std::fgets(buf, sizeof buf, f)) code = buf;
      std::fclose(f);
    }
  }
  const RaceBotRecord r = w.driver()->Record();
  const fs::path status = dir / ("status" + std::to_string(o.only));
  const fs::path tmp = dir / ("status" + std::to_string(o.only) + ".tmp");
  if (FILE* f = std::fopen(tmp.c_str(), "w")) {
    std::fprintf(f, "%s %d %d\n", r.scene.c_str(), r.started && r.scene == "levelStart" ? 1 : 0, r.races);
    std::fclose(f);
    fs::rename(tmp, status, ec);
  }
}

}  // namespace

std::string BenchClientReport::Json() const {
  nlohmann::json j;
  j["client"] = client;
  j["room"] = record.room;
  j["actor"] = record.actor;
  j["scene"] = record.scene;
  j["expected"] = record.expected;
  j["match_starts"] = record.matchStarts;
  j["errors"] = record.errors;
  j["idle_panel"] = record.idlePanelShown;
  j["dropped"] = record.left;
  j["this_id"] = record.thisId;
  j["start_time"] = record.startTime;
  j["start_lead"] = record.startLead;
  j["killed"] = killed;
  j["spectator"] = record.spectator;
  j["started"] = record.started;
  j["characters"] = record.characters;
  j["distance"] = record.distance;
  j["stages"] = record.stages;
  j["level_digest"] = record.levelDigest;
  j["level_parts"] = record.levelParts;
  j["parts_digest"] = record.partsDigest;
  j["remote_error_p95"] = remoteErrorP95;
  j["remote_samples"] = remoteSamples;
  j["msgs_per_s"] = msgsPerSecond;
  j["deaths"] = record.deaths;
  j["cause"] = record.cause;
  j["races"] = record.races;
  j["winner"] = record.winner;
  j["place"] = record.place;
  j["bonus"] = record.bonus;
  j["disconnected_rows"] = record.disconnectedRows;
  j["spectated"] = record.spectated;
  nlohmann::json standings = nlohmann::json::array();
  for (const auto& [id, metres] : record.standings) standings.push_back({{"id", id}, {"metres", metres}});
  j["standings"] = standings;
  return j.dump();
}

const char* BenchUsage() {
  return "usage: zidovezi-race [options]\n"
         "  --rooms HOST:PORT   a running zidovezi-rooms (default: an embedded server)\n"
         "  --clients N         2..8 clients (default 2)\n"
         "  --mode M            quick, code or private (default code)\n"
         "  --seed S            seed of the clients' worlds (default 1)\n"
         "  --seconds T         longest run in real seconds (default 90)\n"
         "  --kill-client K     client K drops out between the countdown and the start\n"
         "  --kill-master       the host drops out between the countdown and the start\n"
         "  --at S              ... instead, it is killed S seconds after it entered the race scene\n"
         "                      (it stops dead, as a crashed game)\n"
         "  --late-joiner       the last client asks for the room once the others race\n"
         "  --late-join S       ... S seconds after the race started (default 2; implies --late-joiner)\n"
         "  --races N           races to play to the end and back to the lobby (default 2;\n"
         "                      0: stop --race-seconds into the first race)\n"
         "  --race-seconds S    how long the race runs once everyone started (default 40; implies --races 0)\n"
         "  --loss P            drop this share (0..0.5) of the datagrams, through a proxy in front\n"
         "                      of a server on 127.0.0.1\n"
         "  --delay MS          ... and delay each of the others by MS milliseconds each way\n"
         "  --lossy P           --loss P with 20-30 ms of delay\n"
         "  --processes         every client in a process of its own\n"
         "  --sigkill K         with --processes: SIGKILL client K during the race\n"
         "  --sigkill-after S   ... S seconds after it started racing (default 10)\n"
         "Prints one JSON line per client.\n";
}

std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& args, std::string& error) {
  BenchOptions o;
  o.races = 2;
  bool secondsGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) { return TakeOptionValue(args, i, out, error); };
    auto number = [&](auto& out, double lo, double hi) {
      std::string v;
      if (!value(v)) return false;
      char* end = nullptr;
      const double d = std::strtod(v.c_str(), &end);
      if (v.empty() || *end || d < lo || d > hi) {
        std::ostringstream range;
        range << lo << ".." << hi;
        error = a + ": " + v + " is not a number in " + range.str();
        return false;
      }
      out = static_cast<std::remove_reference_t<decltype(out)>>(d);
      return true;
    };
    std::string v;
    if (a == "--rooms") {
      if (!value(o.rooms)) return std::nullopt;
    } else if (a == "--clients") {
      if (!number(o.clients, 2, 8)) return std::nullopt;
    } else if (a == "--mode") {
      if (!value(v)) return std::nullopt;
      if (v == "quick") o.mode = BenchMode::Quick;
      else if (v == "code") o.mode = BenchMode::Code;
      else if (v == "private") o.mode = BenchMode::Private;
      else {
        error = "--mode: quick, code or private, got " + v;
        return std::nullopt;
      }
    } else if (a == "--seed") {
      if (!number(o.seed, 0, 1e18)) return std::nullopt;
    } else if (a == "--seconds") {
      if (!number(o.seconds, 1, 3600)) return std::nullopt;
      secondsGiven = true;
    } else if (a == "--kill-client") {
      if (!number(o.killClient, 0, 7)) return std::nullopt;
    } else if (a == "--kill-master") {
      o.killMaster = true;
    } else if (a == "--late-joiner") {
      o.lateJoiner = true;
    } else if (a == "--late-join") {
      o.lateJoiner = true;
      if (!number(o.lateJoinAfter, 0, 60)) return std::nullopt;
    } else if (a == "--race-seconds") {
      if (!number(o.raceSeconds, 0, 600)) return std::nullopt;
      o.races = 0;
    } else if (a == "--races") {
      if (!number(o.races, 0, 20)) return std::nullopt;
    } else if (a == "--processes") {
      o.processes = true;
    } else if (a == "--sigkill") {
      if (!number(o.sigkill, 0, 7)) return std::nullopt;
    } else if (a == "--sigkill-after") {
      if (!number(o.sigkillAfter, 0, 600)) return std::nullopt;
    } else if (a == "--client-index") {
      if (!number(o.only, 0, 7)) return std::nullopt;
    } else if (a == "--share") {
      if (!value(o.share)) return std::nullopt;
    } else if (a == "--lossy") {
      if (!number(o.lossy, 0, 0.5)) return std::nullopt;
      if (o.delayMs == 0) o.delayMs = 20;
    } else if (a == "--loss") {
      if (!number(o.lossy, 0, 0.5)) return std::nullopt;
    } else if (a == "--delay") {
      if (!number(o.delayMs, 0, 2000)) return std::nullopt;
    } else if (a == "--at") {
      if (!number(o.killAt, 0, 3600)) return std::nullopt;
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  // Races run until the bots fall behind the zone: minutes, not seconds.
  if (o.races > 0 && !secondsGiven) o.seconds = 120.0 * o.races;
  if (o.sigkill >= 0 && !o.processes) {
    error = "--sigkill needs --processes";
    return std::nullopt;
  }
  if (o.killClient >= o.clients) {
    error = "--kill-client: there are only " + std::to_string(o.clients) + " clients";
    return std::nullopt;
  }
  if (o.killAt >= 0 && o.killClient < 0 && !o.killMaster) {
    error = "--at needs --kill-client or --kill-master";
    return std::nullopt;
  }
  return o;
}

BenchResult RunBench(const BenchOptions& o) {
  BenchResult result;
  EmbeddedRoomServer embedded;
  GameOptions game;
  game.headless = true;
  game.rooms = o.rooms;
  if (game.rooms.empty()) {
    std::string why;
    if (!embedded.Start(&why)) {
      result.error = "cannot start the room server: " + why;
      return result;
    }
    game.rooms = embedded.Address();
  }
  std::unique_ptr<rooms::test::LossyProxy> proxy;
  if ((o.lossy > 0 || o.delayMs > 0) && o.only < 0) {
    auto address = ParseRoomsAddress(game.rooms);
    if (!address || (address->host != "127.0.0.1" && address->host != "localhost")) {
      result.error = "--loss and --delay need a room server on 127.0.0.1";
      return result;
    }
    const double delay = o.delayMs / 1000;
    const double jitter = o.delayMs == 20 ? 0.01 : delay / 10;
    proxy = std::make_unique<rooms::test::LossyProxy>(address->port, o.lossy, delay, jitter, o.seed);
    game.rooms = "127.0.0.1:" + std::to_string(proxy->port());
  }
  BenchDir dir(o.seed);
  if (!dir.ok()) {
    result.error = "cannot make a data folder";
    return result;
  }

  auto code = std::make_shared<std::string>();
  std::vector<std::unique_ptr<BotWorld>> worlds(size_t(o.clients));
  auto start = [&](int i) {
    GameOptions g = game;
    g.dataDir = dir.Client(i);
    worlds[size_t(i)] = std::make_unique<BotWorld>(g, o.seed * 100 + uint64_t(i), "Racer " + std::to_string(i + 1),
                                                   PlanFor(o, i, code));
    if (!worlds[size_t(i)]->ok()) result.error = "client " + std::to_string(i) + ": " + worlds[size_t(i)]->error();
  };
  const int late = o.lateJoiner && o.only < 0 ? o.clients - 1 : -1;
  // A child process runs one client; the parent starts a late one when it is time.
  auto mine = [&](int i) { return o.only < 0 || i == o.only; };
  const int victim = o.killAt < 0 ? -1 : o.killMaster ? 0 : o.killClient;
  bool killed = false;
  double victimInRace = -1;  // when the victim entered the race scene
  for (int i = 0; i < o.clients; ++i)
    if (i != late && mine(i)) start(i);
  if (!result.error.empty()) return result;

  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto last = begin;
  double settledSince = -1, raceSince = -1;
  // Remote error: every 0.1 s, the distance between where each world draws another player's
  // character and where that player's own world has it, while that character is alive.
  std::vector<std::vector<double>> remoteErrors(size_t(o.clients));
  double nextSample = 0, nextShare = 0;
  for (;;) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - begin).count();
    const double dt = std::chrono::duration<double>(now - last).count();
    last = now;
    for (size_t i = 0; i < worlds.size(); ++i)
      if (worlds[i] && !(killed && int(i) == victim)) {
        worlds[i]->Step(std::min(dt, 0.1));
        ++result.frames;
      }
    if (elapsed > o.seconds) break;
    if (victim >= 0 && !killed && worlds[size_t(victim)] &&
        worlds[size_t(victim)]->driver()->Record().scene == "levelStart") {
      if (victimInRace < 0) victimInRace = elapsed;
      killed = elapsed - victimInRace >= o.killAt;
    }
    auto gone = [&](size_t i) { return worlds[i]->driver()->Record().left || (killed && int(i) == victim); };

    if (settledSince >= 0 && elapsed >= nextSample) {
      nextSample = elapsed + 0.1;
      std::map<int, Vector2> own;
      std::vector<std::map<int, Vector2>> drawn(worlds.size());
      for (size_t i = 0; i < worlds.size(); ++i) {
        if (!worlds[i] || gone(i)) continue;
        drawn[i] = CharactersByOwner(worlds[i]->world());
        const RaceBotRecord record = worlds[i]->driver()->Record();
        // A character counts while it runs: once dead its owner stops telling where it is.
        if (record.deaths > 0) continue;
        if (auto it = drawn[i].find(record.actor); it != drawn[i].end()) own[record.actor] = it->second;
      }
      for (size_t i = 0; i < worlds.size(); ++i)
        for (const auto& [actor, at] : drawn[i]) {
          if (!worlds[i] || gone(i)) continue;
          auto truth = own.find(actor);
          if (truth == own.end() || actor == worlds[i]->driver()->Record().actor) continue;
          const float dx = at.x - truth->second.x, dy = at.y - truth->second.y;
          remoteErrors[i].push_back(std::sqrt(dx * dx + dy * dy));
        }
    }

    // Done once every client still in the race has been in the run scene for a while (long
    // enough for a second MatchStart to show up, if one were sent).
    // The race runs for raceSeconds once every client still in it has started.
    bool allRacing = true, allStarted = true;
    if (o.only >= 0 && elapsed >= nextShare && worlds[size_t(o.only)]) {
      nextShare = elapsed + 0.25;
      ShareWithParent(o, *worlds[size_t(o.only)], *code);
    }
    for (int i = 0; i < o.clients; ++i) {
      if (i == late || !mine(i)) continue;
      RaceBotRecord r = worlds[size_t(i)]->driver()->Record();
      if (gone(size_t(i))) continue;
      if (r.scene != "levelStart") allRacing = false;
      if (!r.started) allStarted = false;
    }
    if (allRacing && allStarted && late >= 0 && !worlds[size_t(late)]) {
      if (raceSince < 0) raceSince = elapsed;
      if (elapsed - raceSince >= o.lateJoinAfter) start(late);
    }
    const bool lateDone = late < 0 || (worlds[size_t(late)] && worlds[size_t(late)]->driver()->Record().started);
    if (o.races > 0) {
      if (allRacing && allStarted && settledSince < 0) settledSince = elapsed;
      // Done once every client still here has played its races and is back in the lobby.
      bool done = true;
      for (int i = 0; i < o.clients; ++i) {
        auto& w = worlds[size_t(i)];
        if (!mine(i)) continue;
        if (!w) {
          done = false;
          continue;
        }
        RaceBotRecord r = w->driver()->Record();
        if (!gone(size_t(i)) && (r.races < o.races || r.scene != "Lobby")) done = false;
      }
      if (done) break;
    } else if (allRacing && allStarted && o.mode != BenchMode::Private) {
      if (settledSince < 0) settledSince = elapsed;
      if (elapsed - settledSince > o.raceSeconds && lateDone) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
  }
  result.wallSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
  for (int i = 0; i < o.clients; ++i) {
    BenchClientReport report;
    report.client = i;
    if (worlds[size_t(i)]) report.record = worlds[size_t(i)]->driver()->Record();
    report.remoteErrorP95 = Percentile(remoteErrors[size_t(i)], 0.95);
    report.remoteSamples = int(remoteErrors[size_t(i)].size());
    report.killed = killed && i == victim;
    if (worlds[size_t(i)]) {
      const double raced = settledSince >= 0 ? result.wallSeconds - settledSince : 0;
      report.msgsPerSecond = raced > 0 ? report.record.messagesSent / raced : 0;
    }
    result.clients.push_back(std::move(report));
  }
  worlds.clear();  // the clients go before their link and their server
  proxy.reset();
  return result;
}

namespace {

// The status a child last wrote: its scene, whether it races, its races.
struct ChildStatus {
  std::string scene;
  bool racing = false;
  int races = 0;
};

ChildStatus ReadStatus(const fs::path& file) {
  ChildStatus st;
  if (FILE* f = std::fopen(file.c_str(), "r")) {
    char scene[64] = {};
    int racing = 0, races = 0;
    if (std::fscanf(f, "%63s %d %d", scene, &racing, &races) == 3) st = {scene, racing != 0, races};
    std::fclose(f);
  }
  return st;
}

std::vector<std::string> ChildArgs(const BenchOptions& o, const std::string& self, const std::string& rooms, int i,
                                   const std::string& share) {
  const char* modes[] = {"quick", "code", "private"};
  std::vector<std::string> a{self, "--rooms", rooms, "--clients", std::to_string(o.clients), "--mode",
                             modes[int(o.mode)], "--seed", std::to_string(o.seed), "--seconds",
                             std::to_string(o.seconds + 20), "--client-index", std::to_string(i), "--share", share};
  if (o.races > 0) {
    a.insert(a.end(), {"--races", std::to_string(o.races)});
  } else {
    a.insert(a.end(), {"--race-seconds", std::to_string(o.raceSeconds)});
  }
  if (o.killMaster) a.push_back("--kill-master");
  if (o.killClient >= 0) a.insert(a.end(), {"--kill-client", std::to_string(o.killClient)});
  if (o.lateJoiner) a.insert(a.end(), {"--late-join", std::to_string(o.lateJoinAfter)});
  return a;
}

pid_t Spawn(const std::vector<std::string>& args, const fs::path& out) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

BenchResult RunBenchProcesses(const BenchOptions& o, const std::string& self) {
  BenchResult result;
  EmbeddedRoomServer embedded;
  std::string rooms = o.rooms;
  if (rooms.empty()) {
    std::string why;
    if (!embedded.Start(&why)) {
      result.error = "cannot start the room server: " + why;
      return result;
    }
    rooms = embedded.Address();
  }
  std::unique_ptr<rooms::test::LossyProxy> proxy;
  if (o.lossy > 0 || o.delayMs > 0) {
    auto address = ParseRoomsAddress(rooms);
    if (!address || (address->host != "127.0.0.1" && address->host != "localhost")) {
      result.error = "--loss and --delay need a room server on 127.0.0.1";
      return result;
    }
    const double delay = o.delayMs / 1000;
    proxy = std::make_unique<rooms::test::LossyProxy>(address->port, o.lossy, delay, delay / 10, o.seed);
    rooms = "127.0.0.1:" + std::to_string(proxy->port());
  }
  BenchDir dir(o.seed);
  if (!dir.ok()) {
    result.error = "cannot make a data folder";
    return result;
  }
  const std::string share = dir.Client(99);
  using Clock = std::chrono::steady_clock;
  const auto begin = Clock::now();
  auto since = [&] { return std::chrono::duration<double>(Clock::now() - begin).count(); };
  const int late = o.lateJoiner ? o.clients - 1 : -1;
  std::vector<pid_t> pids(size_t(o.clients), 0);
  std::vector<bool> killed(size_t(o.clients), false), running(size_t(o.clients), false);
  auto out = [&](int i) { return fs::path(share) / ("out" + std::to_string(i)); };
  auto start = [&](int i) {
    pids[size_t(i)] = Spawn(ChildArgs(o, self, rooms, i, share), out(i));
    running[size_t(i)] = pids[size_t(i)] > 0;
    if (!running[size_t(i)]) result.error = "cannot start client " + std::to_string(i);
  };
  for (int i = 0; i < o.clients; ++i)
    if (i != late) start(i);
  double racingSince = -1, killRacingSince = -1;
  while (result.error.empty()) {
    bool any = false;
    for (int i = 0; i < o.clients; ++i) {
      if (!running[size_t(i)]) continue;
      int status = 0;
      if (waitpid(pids[size_t(i)], &status, WNOHANG) == pids[size_t(i)])
        running[size_t(i)] = false;
      else
        any = true;
    }
    if (!any && (late < 0 || pids[size_t(late)] != 0)) break;
    // The late joiner comes once the others race; the SIGKILL falls a while into the race.
    bool allRacing = true;
    for (int i = 0; i < o.clients; ++i)
      if (i != late && running[size_t(i)] && !ReadStatus(fs::path(share) / ("status" + std::to_string(i))).racing)
        allRacing = false;
    if (allRacing && racingSince < 0) racingSince = since();
    if (late >= 0 && pids[size_t(late)] == 0 && racingSince >= 0 && since() - racingSince >= o.lateJoinAfter) start(late);
    if (o.sigkill >= 0 && !killed[size_t(o.sigkill)] && running[size_t(o.sigkill)]) {
      const bool racing = ReadStatus(fs::path(share) / ("status" + std::to_string(o.sigkill))).racing;
      if (racing && killRacingSince < 0) killRacingSince = since();
      if (killRacingSince >= 0 && since() - killRacingSince >= o.sigkillAfter) {
        ::kill(pids[size_t(o.sigkill)], SIGKILL);
        killed[size_t(o.sigkill)] = true;
      }
    }
    if (since() > o.seconds + 60) {
      for (int i = 0; i < o.clients; ++i)
        if (running[size_t(i)]) ::kill(pids[size_t(i)], SIGKILL);
      result.error = "the clients did not finish in time";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (int i = 0; i < o.clients; ++i)
    if (running[size_t(i)]) {
      int status = 0;
      waitpid(pids[size_t(i)], &status, 0);
    }
  result.wallSeconds = since();
  for (int i = 0; i < o.clients; ++i) {
    std::string line;
    if (FILE* f = std::fopen(out(i).c_str(), "r")) {
      char buf[1 << 16];
      while (std::fgets(buf, sizeof buf, f))
        if (buf[0] == '{') line = buf;
      std::fclose(f);
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (killed[size_t(i)] || line.empty()) {
      nlohmann::json j;
      j["client"] = i;
      j["killed"] = bool(killed[size_t(i)]);
      if (!killed[size_t(i)]) j["error"] = "no report";
      line = j.dump();
    }
    result.lines.push_back(line);
  }
  proxy.reset();
  return result;
}

}  // namespace zv
