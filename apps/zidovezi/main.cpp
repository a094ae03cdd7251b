// The game: reads the options, builds the world and hands it to the host.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "apps/zidovezi/GameSetup.h"
#include "apps/zidovezi/Options.h"
#include "platform/World.h"
#include "runtime/core/Version.h"
#include "runtime/render/Host.h"

using namespace zv;

int main(int argc, char** argv) {
  std::string error;
  auto parsed = ParseGameOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!parsed) {
    std::fprintf(stderr, "zidovezi: %s\n%s", error.c_str(), GameUsage());
    return 2;
  }
  const GameOptions& opt = *parsed;
  if (opt.help) {
    std::fputs(GameUsage(), stdout);
    return 0;
  }
  if (opt.version) {
    std::printf("zidovezi %s\n", kZidoveziVersion);
    return 0;
  }

  const uint64_t seed = opt.seedGiven ? opt.seed
                                      : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  int status = 0;
  {
    World world(seed);
    GameSetup setup;
    if (!SetUpGameWorld(world, opt, setup)) {
      std::fprintf(stderr, "zidovezi: %s\n", setup.error.c_str());
      return 1;
    }
    world.RegisterScene("Empty", [](World&) {});
    world.LoadSceneNow("Empty");

    HostOptions host;
    host.headless = opt.headless;
    host.frames = opt.frames > 0 ? opt.frames : (opt.headless ? 600 : 0);
    host.screenshotPath = opt.screenshot;
    host.width = opt.width;
    host.height = opt.height;
    host.mobile = opt.mobile;
    host.recordPath = opt.record;
    host.replayPath = opt.replay;
    status = RunHost(world, host);
    world.store().Save();
  }  // the world (and its audio) goes before the host library shuts SDL down
  return status;
}
