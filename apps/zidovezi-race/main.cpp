// zidovezi-race: N bot clients through matchmaking and the lobby into the race; one JSON line each.
#include <cstdio>
#include <string>
#include <vector>

#include "apps/zidovezi-race/RaceBench.h"

using namespace zv;

// Turns the command line into bench options and runs the bench here, or through one process per
// client. JSON lines go to stdout, errors and the closing summary to stderr. It exits with 2 for
// bad options, 1 for a failed bench, else 0.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(BenchUsage(), stdout);
      return 0;
    }
  std::string error;
  auto options = ParseBenchOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "zidovezi-race: %s\n%s", error.c_str(), BenchUsage());
    return 2;
  }
  // A child has only set to 0 or more, so it goes on to RunBench and starts no children of its
  // own.
  if (options->processes && options->only < 0) {
    BenchResult result = RunBenchProcesses(*options, "/proc/self/exe");
    // Printed before the error check, so lines already gathered survive a failed run.
    for (const std::string& line : result.lines) std::printf("%s\n", line.c_str());
    if (!result.error.empty()) {
      std::fprintf(stderr, "zidovezi-race: %s\n", result.error.c_str());
      return 1;
    }
    std::fprintf(stderr, "zidovezi-race: %.1f s wall, %d processes\n", result.wallSeconds, options->clients);
    return 0;
  }
  BenchResult result = RunBench(*options);
  if (!result.error.empty()) {
    std::fprintf(stderr, "zidovezi-race: %s\n", result.error.c_str());
    return 1;
  }
  for (const BenchClientReport& c : result.clients)
    if (options->only < 0 || c.client == options->only) std::printf("%s\n", c.Json().c_str());
  std::fprintf(stderr, "zidovezi-race: %.1f s wall, %llu frames\n", result.wallSeconds,
               static_cast<unsigned long long>(result.frames));
  return 0;
}
