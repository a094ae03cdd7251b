#pragma once
// The race bench: N headless game worlds in one process, each with its own data folder, device and
// display name, driven by bots through matchmaking and the lobby into the run scene, over one room
// server (embedded, or a real zidovezi-rooms). Every world is stepped at the wall clock, so room
// time and the worlds' real time agree. One report line per client at the end.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "apps/zidovezi/RaceBots.h"

namespace zv {

enum class BenchMode { Quick, Code, Private };

struct BenchOptions {
  std::string rooms;  // HOST:PORT; empty: an embedded server
  int clients = 2;    // 2..8
  BenchMode mode = BenchMode::Code;
  uint64_t seed = 1;
  double seconds = 90;
  // Faults.
  // Without killAt, this client drops out (leaves) between StartCountdown and MatchStart; with it,
  // it is killed killAt seconds after it entered the run scene: never stepped again, as a
  // crashed game, so the others hear nothing more of it until the server times it out.
  int killClient = -1;
  bool killMaster = false;  // the host is the one
  double killAt = -1;
  bool lateJoiner = false;  // the last client asks for the room only once the others are racing
  // The link between the clients and a loopback server, through a proxy: this share of the
  // datagrams dropped, each of the others delayed by delayMs (plus a tenth of it at most).
  double lossy = 0;
  double delayMs = 0;
  double lateJoinAfter = 2; // the late joiner asks this long after the others started racing
  // How long the race runs once every client has started: long enough for the bots (about
  // 2.5 units a second) to run through the first stage (100 to 150 m) into the second.
  double raceSeconds = 40;
  // Races to play to their end and back to the lobby; 0: stop raceSeconds into the first race.
  int races = 0;
  // Each client in a process of its own (the parent starts and watches them).
  bool processes = false;
  int sigkill = -1;          // with processes: this client is SIGKILLed once it has raced a while
  double sigkillAfter = 10;  // ... this many seconds into the race
  // Set for a child process: the one client it runs, and the folder it shares with the parent
  // (the room code, its status).
  int only = -1;
  std::string share;
};

struct BenchClientReport {
  int client = 0;
  RaceBotRecord record;
  double remoteErrorP95 = 0;  // world units
  int remoteSamples = 0;
  double msgsPerSecond = 0;   // movement messages sent per second of racing
  bool killed = false;
  std::string Json() const;
};

struct BenchResult {
  std::string error;  // set when the bench could not run at all
  std::vector<std::string> lines;  // the children's lines, with processes
  std::vector<BenchClientReport> clients;
  double wallSeconds = 0;
  uint64_t frames = 0;  // frames stepped, all worlds together
};

std::optional<BenchOptions> ParseBenchOptions(const std::vector<std::string>& args, std::string& error);
const char* BenchUsage();
BenchResult RunBench(const BenchOptions& options);
// The bench with every client in its own process of the program at `self`; the lines are the
// children's own (a killed child's says so).
BenchResult RunBenchProcesses(const BenchOptions& options, const std::string& self);

}  // namespace zv
